#pragma once
#include "platform/system/IWallClock.h"

namespace dz {

// The system clock and the system time zone (TZ, else /etc/localtime).
class SystemWallClock : public IWallClock {
public:
    QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc(); }
    QTimeZone timeZone() const override { return QTimeZone::systemTimeZone(); }
};

} // namespace dz
