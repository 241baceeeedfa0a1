#pragma once
#include "ContentAddresses.h"
#include "HostedTrack.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace simdjson::dom {
class element;
}

namespace dz {

// A background music track; always kept on the device once downloaded.
class Background : public HostedTrack {
public:
    static inline const QString REMOTE_PATH = QStringLiteral("backgrounds");
    static inline const QString REMOTE_IMAGE_PATH = QStringLiteral("music");
    static inline const QString LOCAL_IMAGE_PATH = QStringLiteral("backgrounds/images");
    static inline const QString LOCAL_AUDIO_PATH = QStringLiteral("backgrounds/audio");
    static inline const QString IMAGE_FILE_TYPE = QStringLiteral(".jpg");
    static inline const QString AUDIO_FILE_TYPE = QStringLiteral(".mp3");

    QString id;
    QString fileName; // stem of its picture (".jpg") and its audio (".mp3")

    static Background fromJson(const nlohmann::json &object);
    static Background fromDom(const simdjson::dom::element &object); // the same, from simdjson's DOM
    nlohmann::json toJson() const;
    QString TitleKey() const; // "BKG_NAME_" + id

    QString ImageUrl(const ContentAddresses &addresses) const;
    std::optional<QString> CachedImagePath(const ContentAddresses &addresses) const;
    QString AudioUrl(const ContentAddresses &addresses) const;
    std::optional<QString> CachedAudioPath(const ContentAddresses &addresses) const;

    // The same with the attached host's addresses; empty without a host or for a refused name.
    QString ImageUrl() const;
    QString CachedImagePath() const;

    QString AudioUrl() const override;
    QString CachedAudioPath() const override;
    QCoro::Task<QString> GetAudioUrl() override;
    bool ShouldCache() const override { return true; }
    bool ToggleCacheState() override { return true; }
    QString TrackId() const override { return id; }
};

} // namespace dz
