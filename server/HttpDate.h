#pragma once
#include <QByteArray>
#include <QDateTime>
#include <optional>

namespace dz::server::httpdate {

// "Sun, 06 Nov 1994 08:49:37 GMT"
QByteArray format(const QDateTime &time);
// The preferred form above, the obsolete RFC 850 form and the asctime form; nullopt otherwise.
std::optional<QDateTime> parse(const QByteArray &text);

} // namespace dz::server::httpdate
