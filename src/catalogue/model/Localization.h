#pragma once
#include <QString>
#include <nlohmann/json.hpp>

namespace simdjson::dom {
class element;
}

namespace dz {

// One text shown to the user, by key. English is the only language.
struct Localization {
    QString id;
    QString english;

    static Localization fromJson(const nlohmann::json &object);
    static Localization fromDom(const simdjson::dom::element &object); // the same, from simdjson's DOM
    nlohmann::json toJson() const;
    // The text in `language`: the English text whatever is asked for.
    const QString &GetValue(const QString &language) const { return english; }
};

} // namespace dz
