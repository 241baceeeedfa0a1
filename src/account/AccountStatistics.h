#pragma once
#include "account/model/Achievements.h"
#include "platform/system/InlineTaskRunner.h"

#include <QDateTime>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>

namespace dz {

class IDataDirectory;
class ITaskRunner;

// The meditation statistics of the device: read once at start, counted up after
// every finished meditation and written back at once. They never leave the device.
// The app and the command line count into the same file, so every count is made
// on the file as it is at that moment, under its lock.
class AccountStatistics {
public:
    using Clock = std::function<QDateTime()>;

    // `tasks` runs the locked file update away from the main loop; none: at once.
    AccountStatistics(IDataDirectory *dataDir, ITaskRunner *tasks);
    ~AccountStatistics();

    const dz::Achievements &Achievements() const { return m_achievements; }

    // A missing, unreadable or null file gives a new record (all zero).
    void LoadAchievementsFromDisk();
    // Counts one finished meditation of `minutes`: at once in memory, then into
    // the file as another process may have left it; the record then becomes what
    // the file holds. `done` comes on the main loop when the file has it (saved) or
    // could not be locked, read or written (the count is then kept in memory only),
    // and says whether the record changed from what was counted in memory.
    using Done = std::function<void(bool saved, bool changed)>;
    void UpdateAchievements(qint64 minutes, Done done);

    // The clock (UTC now) and the time zone whose calendar dates the day streak
    // counts in; the device's own by default.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setTimeZone(std::optional<QTimeZone> zone) { m_zone = std::move(zone); }

private:
    IDataDirectory *m_dataDir;
    ITaskRunner *m_tasks;
    InlineTaskRunner m_inline;
    dz::Achievements m_achievements;
    Clock m_clock;
    std::optional<QTimeZone> m_zone;
    // Only the latest count's file result replaces the record in memory.
    quint64 m_counts = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace dz
