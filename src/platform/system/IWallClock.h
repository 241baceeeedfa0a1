#pragma once
#include <QDateTime>
#include <QTimeZone>

namespace dz {

// The calendar clock: the current moment (UTC) and the device's time zone.
// Tests pass a fixed one so that dates, 20:00 local and daylight-saving changes
// are exact.
class IWallClock {
public:
    virtual ~IWallClock() = default;
    virtual QDateTime nowUtc() const = 0;
    virtual QTimeZone timeZone() const = 0;

    QDateTime nowLocal() const { return nowUtc().toTimeZone(timeZone()); }
};

} // namespace dz
