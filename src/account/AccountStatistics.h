#pragma once
#include "account/model/Achievements.h"

#include <QDateTime>
#include <QTimeZone>
#include <functional>
#include <optional>

namespace dz {

class IDataDirectory;

// The meditation statistics of the device: read once at start, counted up after
// every finished meditation and written back at once. They never leave the device.
class AccountStatistics {
public:
    using Clock = std::function<QDateTime()>;

    explicit AccountStatistics(IDataDirectory *dataDir);

    const dz::Achievements &Achievements() const { return m_achievements; }

    // A missing, unreadable or null file gives a new record (all zero).
    void LoadAchievementsFromDisk();
    // Counts one finished meditation of `minutes` and writes the file.
    void UpdateAchievements(qint64 minutes);

    // The clock (UTC now) and the time zone whose calendar dates the day streak
    // counts in; the device's own by default.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setTimeZone(std::optional<QTimeZone> zone) { m_zone = std::move(zone); }

private:
    void SaveAchievementsToDisk();
    QDateTime toCalendarTime(const QDateTime &utc) const;

    IDataDirectory *m_dataDir;
    dz::Achievements m_achievements;
    Clock m_clock;
    std::optional<QTimeZone> m_zone;
};

} // namespace dz
