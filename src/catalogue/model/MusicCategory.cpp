/*
 * Converts music filter records, which consist of an id alone, between JSON and memory, and forms
 * the key of their title. Both readers share one template; a new field belongs there and in
 * toJson().
 */
#include "MusicCategory.h"
#include "SimdRead.h"
#include "protocol/JsonRead.h"
#include "TextKeys.h"

namespace dz {

namespace {
// One field list for both readers of JSON.
template<typename Object>
MusicCategory readMusicCategory(const Object &object)
{
    MusicCategory c;
    jsonread::read(object, "id", c.id);
    return c;
}
} // namespace

MusicCategory MusicCategory::fromJson(const nlohmann::json &object)
{
    return readMusicCategory(object);
}

MusicCategory MusicCategory::fromDom(const simdjson::dom::element &object)
{
    return readMusicCategory(jsonread::SimdObject(object));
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
