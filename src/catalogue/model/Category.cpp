#include "Category.h"
#include "protocol/JsonRead.h"
#include "TextKeys.h"

namespace dz {

Category Category::fromJson(const nlohmann::json &object)
{
    Category c;
    jsonread::read(object, "id", c.id);
    jsonread::read(object, "order", c.order);
    jsonread::read(object, "showOnHome", c.showOnHome);
    return c;
}

nlohmann::json Category::toJson() const
{
    return {{"id", jsonread::toStd(id)}, {"order", order}, {"showOnHome", showOnHome}};
}

QString Category::TitleKey() const
{
    return textkeys::CATEGORY + id;
}

} // namespace dz
