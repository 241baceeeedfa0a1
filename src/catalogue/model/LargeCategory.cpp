/*
 * Converts large category records between JSON and their fields, and forms the title key, picture
 * address and cache path from them. Both readers share one template, while toJson() repeats the
 * field names and must be changed with it.
 */
#include "LargeCategory.h"
#include "SimdRead.h"
#include "protocol/JsonRead.h"
#include "TextKeys.h"

namespace dz {

namespace {
// One field list for both readers of JSON.
template<typename Object>
LargeCategory readLargeCategory(const Object &object)
{
    LargeCategory c;
    jsonread::read(object, "id", c.id);
    jsonread::read(object, "order", c.order);
    jsonread::read(object, "fileName", c.fileName);
    return c;
}
} // namespace

LargeCategory LargeCategory::fromJson(const nlohmann::json &object)
{
    return readLargeCategory(object);
}

LargeCategory LargeCategory::fromDom(const simdjson::dom::element &object)
{
    return readLargeCategory(jsonread::SimdObject(object));
}

nlohmann::json LargeCategory::toJson() const
{
    return {{"id", jsonread::toStd(id)}, {"order", order}, {"fileName", jsonread::toStd(fileName)}};
}

QString LargeCategory::TitleKey() const
{
    return textkeys::LARGE_CATEGORY + id;
}

QString LargeCategory::ImageUrl(const ContentAddresses &addresses) const
{
    return addresses.baseImageUrl + REMOTE_PATH + QLatin1Char('/') + fileName;
}

// The suffix is empty because fileName already has its extension. A name that is not a plain file
// name gives nullopt, whereas ImageUrl() does no such check.
std::optional<QString> LargeCategory::CachedImagePath(const ContentAddresses &addresses) const
{
    return content::cachePath(addresses, LOCAL_IMAGE_PATH, fileName, QString(), "LargeCategory", id, "tile picture");
}

} // namespace dz
