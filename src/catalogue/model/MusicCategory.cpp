#include "MusicCategory.h"
#include "protocol/JsonRead.h"
#include "TextKeys.h"

namespace dz {

MusicCategory MusicCategory::fromJson(const nlohmann::json &object)
{
    MusicCategory c;
    jsonread::read(object, "id", c.id);
    return c;
}

nlohmann::json MusicCategory::toJson() const
{
    return {{"id", jsonread::toStd(id)}};
}

QString MusicCategory::TitleKey() const
{
    return textkeys::MUSIC_CATEGORY + id;
}

} // namespace dz
