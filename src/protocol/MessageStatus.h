#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace dz {

// Outcome of a server request, as the server states it in a Message.
// Held as a 32-bit integer: a value outside the three members stays as sent.
enum class MessageStatus : qint32 { ok = 0, error = 1, notauthorized = 2 };

// Reads "status" as a number (0, 1, 2, …) or as a member name; std::nullopt
// when the value is neither (an unknown name, a fraction, a list …).
std::optional<MessageStatus> messageStatusFromJson(const nlohmann::json &value);

QString messageStatusName(MessageStatus status);

} // namespace dz
