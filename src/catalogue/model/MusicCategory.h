#pragma once
#include <QString>
#include <nlohmann/json.hpp>

namespace simdjson::dom {
class element;
}

namespace dz {

// A filter of the music list.
struct MusicCategory {
    // The filter id that marks sleep music.
    static inline const QString SLEEP = QStringLiteral("SLEEP");

    QString id;

    static MusicCategory fromJson(const nlohmann::json &object);
    static MusicCategory fromDom(const simdjson::dom::element &object); // the same, from simdjson's DOM
    nlohmann::json toJson() const;
    QString TitleKey() const; // "CAT_MUSIC_" + id
};

} // namespace dz
