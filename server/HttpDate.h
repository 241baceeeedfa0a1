#pragma once
#include <QByteArray>
#include <QDateTime>
#include <optional>

namespace dz::server::httpdate {

// "Sun, 06 Nov 1994 08:49:37 GMT"
QByteArray format(const QDateTime &time);
QByteArray format(qint64 secondsSinceEpoch);
// The preferred form above, the obsolete RFC 850 form and the asctime form; nullopt otherwise.
std::optional<QDateTime> parse(const QByteArray &text);
// As parse(), in seconds since 1970-01-01 UTC.
std::optional<qint64> parseSeconds(const QByteArray &text);

} // namespace dz::server::httpdate
