#pragma once
#include "ContentAddresses.h"
#include "HostedTrack.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace simdjson::dom {
class element;
}

namespace dz::jsonread {
class TextPool;
}

namespace dz {

// A meditation or an unguided music piece of the catalogue.
class Meditation : public HostedTrack {
public:
    static inline const QString REMOTE_PATH = QStringLiteral("meditations");
    static inline const QString REMOTE_UNGUIDED_PATH = QStringLiteral("backgrounds");
    static inline const QString REMOTE_BACKGROUND_PATH = QStringLiteral("backgrounds");
    static inline const QString LOCAL_IMAGE_PATH = QStringLiteral("meditations/images");
    static inline const QString LOCAL_AUDIO_PATH = QStringLiteral("meditations/audio");
    static inline const QString LOCAL_UNGUIDED_PATH = QStringLiteral("backgrounds/audio");
    static inline const QString LOCAL_BACKGROUND_PATH = QStringLiteral("meditations/backgrounds");
    static inline const QString LOCAL_BANNER_PATH = QStringLiteral("meditations/banners");
    static inline const QString IMAGE_FILE_TYPE = QStringLiteral(".jpg");
    static inline const QString AUDIO_FILE_TYPE = QStringLiteral(".mp3");
    static inline const QString UNGUIDED_CATEGORY = QStringLiteral("UNGUIDED");
    static inline const QString MUSIC_CATEGORY = QStringLiteral("MUSIC");

    QString id;
    QList<QString> categories;
    QList<qint64> categoriesOrder; // entry i is the position in categories[i]
    QString fileName; // stem of its picture (".jpg") and audio (".mp3")
    QString background; // player background picture, extension included
    std::optional<QString> largeCategory;
    std::optional<QString> secondLargeCategory;
    qint32 largeCategoryOrder = 0;
    qint32 secondLargeCategoryOrder = 0;
    QString defaultBackgroundAudio;
    QList<QString> musicCategories;
    qint32 minutes = 0;
    qint64 addedTimestamp = 0; // UTC seconds since 1970-01-01

    static Meditation fromJson(const nlohmann::json &object);
    // The same, from simdjson's DOM, into a new record in place; repeated values are
    // taken from the pool when one is given.
    static void fromDom(const simdjson::dom::element &object, jsonread::TextPool *pool, Meditation &into);
    nlohmann::json toJson() const;

    QString NameKey() const; // "MED_NAME_" + id
    QString DescriptionKey() const; // "MED_DESC_" + id

    // Music without a voice: large category "UNGUIDED" or category "MUSIC".
    bool IsUnguided() const;
    qint32 GetLargeCategoryOrder(const QString &largeCategoryId) const;

    QString ImageUrl(const ContentAddresses &addresses) const;
    std::optional<QString> CachedImagePath(const ContentAddresses &addresses) const;
    QString AudioUrl(const ContentAddresses &addresses) const;
    std::optional<QString> CachedAudioPath(const ContentAddresses &addresses) const;
    QString BackgroundImageUrl(const ContentAddresses &addresses) const;
    std::optional<QString> CachedBackgroundImagePath(const ContentAddresses &addresses) const;
    QString BannerUrl(const ContentAddresses &addresses) const;
    std::optional<QString> CachedBannerPath(const ContentAddresses &addresses) const;

    // The same with the attached host's addresses; empty without a host or for a refused name.
    QString ImageUrl() const;
    QString CachedImagePath() const;
    QString BackgroundImageUrl() const;
    QString CachedBackgroundImagePath() const;
    QString BannerUrl() const;
    QString CachedBannerPath() const;

    QString AudioUrl() const override;
    QString CachedAudioPath() const override;
    // Unguided: AudioUrl at once; guided: the server's address, or empty.
    QCoro::Task<QString> GetAudioUrl() override;
    bool ShouldCache() const override;
    bool ToggleCacheState() override;
    QString TrackId() const override { return id; }
};

} // namespace dz
