/*
 * Converts a Message to and from JSON, passing each listed error to ValidationError and the status
 * to messageStatusFromJson. fromBody turns raw bytes into a JSON tree and leaves the fields to
 * fromJson.
 */
#include "Message.h"

#include "protocol/JsonRead.h"

namespace dz {

Message Message::fromJson(const nlohmann::json &object)
{
    Message m;
    jsonread::read(object, "message", m.message);
    jsonread::readList(object, "errors", m.errors);
    if (const auto *s = jsonread::field(object, "status"))
        m.status = messageStatusFromJson(*s).value_or(MessageStatus::error);
    return m;
}

std::optional<Message> Message::fromBody(const QByteArray &body)
{
    const auto tree = jsonread::parse(std::string_view(body.constData(), std::size_t(body.size())));
    if (!tree || !tree->is_object())
        return std::nullopt;
    return fromJson(*tree);
}

nlohmann::json Message::toJson() const
{
    nlohmann::json out = nlohmann::json::object();
    out["message"] = jsonread::toStd(message);
    // An unset list leaves "errors" out altogether, while a set but empty one is written as [].
    if (errors) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto &e : *errors)
            list.push_back(e.toJson());
        out["errors"] = std::move(list);
    }
    // Written as a number, so a status outside the named members survives the round trip.
    out["status"] = qint32(status);
    return out;
}

QString Message::GetErrorString() const
{
    QString text;
    if (!errors)
        return text;
    for (const auto &e : *errors)
        text += e.message + QLatin1Char('\n');
    return text;
}

} // namespace dz
