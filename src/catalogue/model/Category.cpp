/*
 * Converts category records between JSON and their fields. Both fromJson() and fromDom() go
 * through one template, so a field added there is read from either kind of tree; toJson() names
 * the fields again and has to be kept in step.
 */
#include "Category.h"
#include "SimdRead.h"
#include "protocol/JsonRead.h"
#include "TextKeys.h"

namespace dz {

namespace {
// One field list for both readers of JSON.
template<typename Object>
Category readCategory(const Object &object)
{
    Category c;
    jsonread::read(object, "id", c.id);
    jsonread::read(object, "order", c.order);
    jsonread::read(object, "showOnHome", c.showOnHome);
    return c;
}
} // namespace

Category Category::fromJson(const nlohmann::json &object)
{
    return readCategory(object);
}

Category Category::fromDom(const simdjson::dom::element &object)
{
    return readCategory(jsonread::SimdObject(object));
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
