#include "LargeCategory.h"
#include "protocol/JsonRead.h"
#include "TextKeys.h"

namespace dz {

LargeCategory LargeCategory::fromJson(const nlohmann::json &object)
{
    LargeCategory c;
    jsonread::read(object, "id", c.id);
    jsonread::read(object, "order", c.order);
    jsonread::read(object, "fileName", c.fileName);
    return c;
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

std::optional<QString> LargeCategory::CachedImagePath(const ContentAddresses &addresses) const
{
    return content::cachePath(addresses, LOCAL_IMAGE_PATH, fileName, QString(), "LargeCategory", id, "tile picture");
}

} // namespace dz
