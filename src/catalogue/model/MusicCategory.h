#pragma once
#include <QString>
#include <nlohmann/json.hpp>

namespace dz {

// A filter of the music list.
struct MusicCategory {
    // The filter id that marks sleep music.
    static inline const QString SLEEP = QStringLiteral("SLEEP");

    QString id;

    static MusicCategory fromJson(const nlohmann::json &object);
    nlohmann::json toJson() const;
    QString TitleKey() const; // "CAT_MUSIC_" + id
};

} // namespace dz
