/*
 * Builds the reply object that carries a status, a text and optional field errors, and looks up
 * members of JSON objects without regard to letter case.
 */
#include "WireJson.h"

#include <algorithm>
#include <cctype>

namespace dz::server::wire {

nlohmann::json message(Status status, const QString &text, const QList<FieldError> &errors)
{
    nlohmann::json reply = nlohmann::json::object();
    reply["message"] = text.toStdString();
    if (!errors.isEmpty()) {
        nlohmann::json list = nlohmann::json::array();
        for (const FieldError &e : errors)
            list.push_back({{"field", e.field.toStdString()}, {"message", e.message.toStdString()}});
        reply["errors"] = std::move(list);
    }
    reply["status"] = int(status);
    return reply;
}

const nlohmann::json *member(const nlohmann::json &object, std::string_view key)
{
    // Anything but an object has no members, so null, arrays and plain values give a null pointer.
    if (!object.is_object())
        return nullptr;
    if (auto it = object.find(key); it != object.end())
        return &*it;
    // The parser keeps keys in sorted order, so with "NAME" and "Name" both present and "name"
    // asked for, "NAME" is found, as capitals sort first.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string &name = it.key();
        if (name.size() == key.size()
            && std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               }))
            return &*it;
    }
    return nullptr;
}

QString stringMember(const nlohmann::json &object, std::string_view key)
{
    const nlohmann::json *value = member(object, key);
    // A missing member and one of another type both give a null string.
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

} // namespace dz::server::wire
