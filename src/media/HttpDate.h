#pragma once
#include <QDateTime>
#include <QString>

namespace dz {

// The IMF-fixdate form of an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), written by hand so
// that neither the device's language nor its time zone changes a byte of it.
QString toHttpDate(const QDateTime &time);

} // namespace dz
