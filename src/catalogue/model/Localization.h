#pragma once
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

namespace simdjson::dom {
class element;
}

namespace dz::jsonread {
class TextPool;
}

namespace dz {

// One text shown to the user, by key. English is the only language. Both are kept
// as the catalogue's UTF-8: of thousands of texts only the few on screen are ever
// made QStrings.
struct Localization {
    QByteArray id;
    QByteArray english;

    static Localization fromJson(const nlohmann::json &object);
    // The same, from simdjson's DOM, into a new record in place; its texts are made by
    // the pool when one is given.
    static void fromDom(const simdjson::dom::element &object, jsonread::TextPool *pool, Localization &into);
    nlohmann::json toJson() const;
    // The text in `language`: the English text whatever is asked for.
    QString GetValue(const QString &language) const;
};

} // namespace dz
