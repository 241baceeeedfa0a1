#pragma once
#include "platform/system/IWallClock.h"

// A calendar clock that stands still until a test moves it, in a fixed time zone
// (UTC unless set).
class FakeWallClock : public dz::IWallClock {
public:
    QDateTime nowUtc() const override { return now; }
    QTimeZone timeZone() const override { return zone; }

    // "2027-03-10T09:30:00" read as local time in the zone named.
    void setLocal(const QString &isoLocal, const QByteArray &zoneId = "UTC");
    void advanceSeconds(qint64 seconds) { now = now.addSecs(seconds); }

    QDateTime now = QDateTime(QDate(2027, 1, 1), QTime(12, 0), Qt::UTC);
    QTimeZone zone = QTimeZone::utc();
};
