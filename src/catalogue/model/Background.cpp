/*
 * Reads and writes a background's record and derives from its id and file name the title key, the
 * download addresses and the cache paths. The address and path methods come in two forms: one is
 * given the addresses, the other goes through withAddresses to use those of the attached host.
 */
#include "Background.h"
#include "SimdRead.h"
#include "protocol/JsonRead.h"
#include "TextKeys.h"

namespace dz {

namespace {
// One field list for both readers of JSON.
template<typename Object>
Background readBackground(const Object &object)
{
    Background b;
    jsonread::read(object, "id", b.id);
    jsonread::read(object, "fileName", b.fileName);
    return b;
}
} // namespace

Background Background::fromJson(const nlohmann::json &object)
{
    return readBackground(object);
}

Background Background::fromDom(const simdjson::dom::element &object)
{
    return readBackground(jsonread::SimdObject(object));
}

nlohmann::json Background::toJson() const
{
    return {{"id", jsonread::toStd(id)}, {"fileName", jsonread::toStd(fileName)}};
}

QString Background::TitleKey() const
{
    return textkeys::BACKGROUND_NAME + id;
}

QString Background::ImageUrl(const ContentAddresses &addresses) const
{
    // No separator is added after the base address, so it has to bring its own: the stem "rain"
    // gives baseImageUrl followed by "music/rain.jpg".
    return addresses.baseImageUrl + REMOTE_IMAGE_PATH + QLatin1Char('/') + fileName + IMAGE_FILE_TYPE;
}

std::optional<QString> Background::CachedImagePath(const ContentAddresses &addresses) const
{
    return content::cachePath(addresses, LOCAL_IMAGE_PATH, fileName, IMAGE_FILE_TYPE, "Background", id, "picture");
}

QString Background::AudioUrl(const ContentAddresses &addresses) const
{
    return addresses.baseAudioUrl + REMOTE_PATH + QLatin1Char('/') + fileName + AUDIO_FILE_TYPE;
}

std::optional<QString> Background::CachedAudioPath(const ContentAddresses &addresses) const
{
    // Shares its stem with the picture; the folder and the extension keep the two files apart.
    return content::cachePath(addresses, LOCAL_AUDIO_PATH, fileName, AUDIO_FILE_TYPE, "Background", id, "audio");
}

QString Background::ImageUrl() const
{
    return withAddresses([this](const ContentAddresses &a) { return ImageUrl(a); });
}

QString Background::CachedImagePath() const
{
    return withAddresses([this](const ContentAddresses &a) { return CachedImagePath(a); });
}

QString Background::AudioUrl() const
{
    return withAddresses([this](const ContentAddresses &a) { return AudioUrl(a); });
}

QString Background::CachedAudioPath() const
{
    return withAddresses([this](const ContentAddresses &a) { return CachedAudioPath(a); });
}

QCoro::Task<QString> Background::GetAudioUrl()
{
    // Nothing is awaited: the address is put together at once, as in AudioUrl.
    co_return AudioUrl();
}

} // namespace dz
