/*
 * Turns a JSON status into a MessageStatus and a MessageStatus into text. Both integers and whole
 * floats are range-checked before the cast, and strings are matched against messageStatusName, so
 * the two functions share one spelling.
 */
#include "MessageStatus.h"

#include <cmath>
#include <limits>

namespace dz {

std::optional<MessageStatus> messageStatusFromJson(const nlohmann::json &value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            // Compared while still unsigned: cast unchecked, 4294967296 would wrap to 0 and read
            // as ok.
            if (u > std::uint64_t(std::numeric_limits<qint32>::max()))
                return std::nullopt;
            return MessageStatus(qint32(u));
        }
        const auto i = value.get<std::int64_t>();
        if (i < std::numeric_limits<qint32>::min() || i > std::numeric_limits<qint32>::max())
            return std::nullopt;
        return MessageStatus(qint32(i));
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 1.0 passes and means error; 1.5 fails the first test, as does NaN, which is unequal to
        // itself, and infinity fails the range test.
        if (std::trunc(d) != d || d < std::numeric_limits<qint32>::min() || d > std::numeric_limits<qint32>::max())
            return std::nullopt;
        return MessageStatus(qint32(d));
    }
    if (value.is_string()) {
        const QString name = QString::fromStdString(value.get<std::string>());
        for (MessageStatus s : {MessageStatus::ok, MessageStatus::error, MessageStatus::notauthorized})
            if (name.compare(messageStatusName(s), Qt::CaseInsensitive) == 0)
                return s;
    }
    return std::nullopt;
}

QString messageStatusName(MessageStatus status)
{
    switch (status) {
    case MessageStatus::ok:
        return QStringLiteral("ok");
    case MessageStatus::error:
        return QStringLiteral("error");
    case MessageStatus::notauthorized:
        return QStringLiteral("notauthorized");
    }
    // Reached for values outside the members: 7 gives "7".
    return QString::number(qint32(status));
}

} // namespace dz
