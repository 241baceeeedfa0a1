/*
 * Reads and writes meditation records, derives their text keys, addresses and cache paths, and
 * handles their audio and offline state. The address functions that take a ContentAddresses do the
 * work; their namesakes without arguments pass them the attached host's addresses through
 * withAddresses(). IsUnguided() picks the audio folder, both remote and cached, and decides
 * whether GetAudioUrl() asks the server. The offline list belongs to the host and is reached by
 * id, so the record itself holds no cache state.
 */
#include "Meditation.h"
#include "SimdRead.h"
#include "protocol/JsonRead.h"
#include "TextKeys.h"

namespace dz {

namespace {
// Waits for the server's address without touching the record. Both parameters are taken by value,
// so the coroutine frame holds them, and the shared pointer keeps the host alive until the answer
// comes.
QCoro::Task<QString> askServer(std::shared_ptr<ITrackHost> host, QString id)
{
    // Made apart from the co_await: g++ 12 can destroy its temporaries twice.
    QCoro::Task<QString> url = host->GetMeditationUrl(std::move(id));
    co_return co_await std::move(url);
}
} // namespace

namespace {
// One field list for both readers of JSON. What many meditations repeat (their
// categories, pictures, music) is read shared.
template<typename Object>
void readMeditation(const Object &object, Meditation &m)
{
    jsonread::read(object, "id", m.id);
    jsonread::readShared(object, "categories", m.categories);
    jsonread::read(object, "categoriesOrder", m.categoriesOrder);
    jsonread::read(object, "fileName", m.fileName);
    jsonread::readShared(object, "background", m.background);
    jsonread::readShared(object, "largeCategory", m.largeCategory);
    jsonread::readShared(object, "secondLargeCategory", m.secondLargeCategory);
    jsonread::read(object, "largeCategoryOrder", m.largeCategoryOrder);
    jsonread::read(object, "secondLargeCategoryOrder", m.secondLargeCategoryOrder);
    jsonread::readShared(object, "defaultBackgroundAudio", m.defaultBackgroundAudio);
    jsonread::readShared(object, "musicCategories", m.musicCategories);
    jsonread::read(object, "minutes", m.minutes);
    jsonread::read(object, "addedTimestamp", m.addedTimestamp);
}
} // namespace

Meditation Meditation::fromJson(const nlohmann::json &object)
{
    Meditation m;
    readMeditation(object, m);
    return m;
}

void Meditation::fromDom(const simdjson::dom::element &object, jsonread::TextPool *pool, Meditation &into)
{
    readMeditation(jsonread::SimdObject(object, pool), into);
}

nlohmann::json Meditation::toJson() const
{
    // Started as an array so that a meditation without positions writes [] and not null.
    nlohmann::json orders = nlohmann::json::array();
    for (qint64 o : categoriesOrder)
        orders.push_back(std::int64_t(o));
    return {
        {"id", jsonread::toStd(id)},
        {"categories", jsonread::stringArray(categories)},
        {"categoriesOrder", std::move(orders)},
        {"fileName", jsonread::toStd(fileName)},
        {"background", jsonread::toStd(background)},
        {"largeCategory", jsonread::orNull(largeCategory)},
        {"secondLargeCategory", jsonread::orNull(secondLargeCategory)},
        {"largeCategoryOrder", largeCategoryOrder},
        {"secondLargeCategoryOrder", secondLargeCategoryOrder},
        {"defaultBackgroundAudio", jsonread::toStd(defaultBackgroundAudio)},
        {"musicCategories", jsonread::stringArray(musicCategories)},
        {"minutes", minutes},
        {"addedTimestamp", std::int64_t(addedTimestamp)},
    };
}

QString Meditation::NameKey() const
{
    return textkeys::MEDITATION_NAME + id;
}

QString Meditation::DescriptionKey() const
{
    return textkeys::MEDITATION_DESCRIPTION + id;
}

// Without a large category the category list still decides. The second large category plays no
// part.
bool Meditation::IsUnguided() const
{
    return (largeCategory && *largeCategory == UNGUIDED_CATEGORY) || categories.contains(MUSIC_CATEGORY);
}

// The first large category is tried before the second, so it wins if both are the same. With "A"
// at 4 and "B" at 2, asking for "B" gives 2. The 0 for a category the meditation is not in looks
// the same as a real position 0.
qint32 Meditation::GetLargeCategoryOrder(const QString &largeCategoryId) const
{
    if (largeCategory && *largeCategory == largeCategoryId)
        return largeCategoryOrder;
    if (secondLargeCategory && *secondLargeCategory == largeCategoryId)
        return secondLargeCategoryOrder;
    return 0;
}

QString Meditation::ImageUrl(const ContentAddresses &addresses) const
{
    return addresses.baseImageUrl + REMOTE_PATH + QLatin1Char('/') + fileName + IMAGE_FILE_TYPE;
}

std::optional<QString> Meditation::CachedImagePath(const ContentAddresses &addresses) const
{
    return content::cachePath(addresses, LOCAL_IMAGE_PATH, fileName, IMAGE_FILE_TYPE, "Meditation", id, "picture");
}

// With fileName "rain", an unguided piece gives baseAudioUrl + "backgrounds/rain.mp3" and a guided
// one baseAudioUrl + "meditations/rain.mp3".
QString Meditation::AudioUrl(const ContentAddresses &addresses) const
{
    return addresses.baseAudioUrl + (IsUnguided() ? REMOTE_UNGUIDED_PATH : REMOTE_PATH) + QLatin1Char('/') + fileName +
        AUDIO_FILE_TYPE;
}

// The folder follows IsUnguided(), so a change of the record's categories can move the path away
// from a file cached earlier.
std::optional<QString> Meditation::CachedAudioPath(const ContentAddresses &addresses) const
{
    return content::cachePath(addresses, IsUnguided() ? LOCAL_UNGUIDED_PATH : LOCAL_AUDIO_PATH, fileName,
                              AUDIO_FILE_TYPE, "Meditation", id, "audio");
}

QString Meditation::BackgroundImageUrl(const ContentAddresses &addresses) const
{
    return addresses.baseImageUrl + REMOTE_BACKGROUND_PATH + QLatin1Char('/') + background;
}

// The background name brings its own extension, hence the empty suffix.
std::optional<QString> Meditation::CachedBackgroundImagePath(const ContentAddresses &addresses) const
{
    return content::cachePath(addresses, LOCAL_BACKGROUND_PATH, background, QString(), "Meditation", id,
                              "background picture");
}

// The base address already ends in the banner folder, so the name follows it directly.
QString Meditation::BannerUrl(const ContentAddresses &addresses) const
{
    return addresses.baseBannerUrl + fileName + IMAGE_FILE_TYPE;
}

std::optional<QString> Meditation::CachedBannerPath(const ContentAddresses &addresses) const
{
    return content::cachePath(addresses, LOCAL_BANNER_PATH, fileName, IMAGE_FILE_TYPE, "Meditation", id, "banner");
}

QString Meditation::ImageUrl() const
{
    // The argument picks the overload that takes addresses; without it the lambda would call this
    // same function again.
    return withAddresses([this](const ContentAddresses &a) { return ImageUrl(a); });
}

QString Meditation::CachedImagePath() const
{
    return withAddresses([this](const ContentAddresses &a) { return CachedImagePath(a); });
}

QString Meditation::BackgroundImageUrl() const
{
    return withAddresses([this](const ContentAddresses &a) { return BackgroundImageUrl(a); });
}

QString Meditation::CachedBackgroundImagePath() const
{
    return withAddresses([this](const ContentAddresses &a) { return CachedBackgroundImagePath(a); });
}

QString Meditation::BannerUrl() const
{
    return withAddresses([this](const ContentAddresses &a) { return BannerUrl(a); });
}

QString Meditation::CachedBannerPath() const
{
    return withAddresses([this](const ContentAddresses &a) { return CachedBannerPath(a); });
}

QString Meditation::AudioUrl() const
{
    return withAddresses([this](const ContentAddresses &a) { return AudioUrl(a); });
}

QString Meditation::CachedAudioPath() const
{
    return withAddresses([this](const ContentAddresses &a) { return CachedAudioPath(a); });
}

QCoro::Task<QString> Meditation::GetAudioUrl()
{
    if (IsUnguided() || !m_host) {
        const QString url = AudioUrl();
        // The lambda takes the address as a parameter, which is copied into the coroutine frame. A
        // capture would live in the lambda object, which is gone after this statement while the
        // task may still have to run.
        return [](QString u) -> QCoro::Task<QString> { co_return u; }(url);
    }
    // The record may be replaced while the server answers: the task keeps only copies.
    return askServer(m_host, id);
}

bool Meditation::ShouldCache() const
{
    return m_host && m_host->ShouldCacheMeditation(id);
}

// Returns the state asked for: true when the id was added, false when it was removed or there is
// no host to keep the list.
bool Meditation::ToggleCacheState()
{
    if (!m_host)
        return false;
    if (ShouldCache()) {
        m_host->RemoveMeditationFromCacheList(id);
        return false;
    }
    m_host->AddMeditationToCacheList(id);
    return true;
}

} // namespace dz
