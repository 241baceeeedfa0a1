/*
 * Sets the clock from a local time and its zone, keeping the instant in UTC.
 */
#include "FakeWallClock.h"

void FakeWallClock::setLocal(const QString &isoLocal, const QByteArray &zoneId)
{
    zone = QTimeZone(zoneId);
    Q_ASSERT(zone.isValid());
    const QDateTime local = QDateTime::fromString(isoLocal, Qt::ISODate);
    now = QDateTime(local.date(), local.time(), zone).toUTC();
}
