#pragma once
#include "MessageStatus.h"
#include "ValidationError.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace dz {

// The server's status reply.
struct Message {
    QString message;
    std::optional<QList<ValidationError>> errors;
    MessageStatus status = MessageStatus::ok; // absent "status" means ok

    // Reads a Message from a JSON object. A "status" that is neither a number nor a
    // member name is read as error, never as ok.
    static Message fromJson(const nlohmann::json &object);
    // As fromJson, but std::nullopt when the value is not a JSON object (text that is
    // no JSON, or the JSON null): such a body fails the operation that reads it.
    static std::optional<Message> fromBody(const QByteArray &body);
    nlohmann::json toJson() const;

    bool isOk() const { return status == MessageStatus::ok; }
    // The texts of the errors, each followed by "\n"; empty without errors.
    QString GetErrorString() const;
};

} // namespace dz
