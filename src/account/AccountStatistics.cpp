/*
 * Counts finished meditations into a record of sessions, minutes and day streaks. Each count is
 * made twice by the same function: on the record in memory, for the screen, and on the record read
 * from the file under its lock. The file's result comes back through a shared slot and replaces
 * the one in memory if no newer count has begun. Counts stop at the limits of their integer types.
 */
#include "AccountStatistics.h"

#include "account/model/AccountLog.h"
#include "account/AccountFiles.h"
#include "platform/storage/IDataDirectory.h"
#include "platform/system/ITaskRunner.h"
#include "protocol/JsonRead.h"

#include <limits>

namespace dz {

namespace {

template<typename Int>
Int addClamped(Int a, Int b)
{
    // The limit is compared before adding, because signed overflow is undefined. With 32 bits, a =
    // 2147483647 and b = 1, the bound is 2147483646, so the result stays at 2147483647.
    if (b > 0 && a > std::numeric_limits<Int>::max() - b)
        return std::numeric_limits<Int>::max();
    if (b < 0 && a < std::numeric_limits<Int>::min() - b)
        return std::numeric_limits<Int>::min();
    return a + b;
}

QString fileName()
{
    return QString::fromLatin1(AUTH_ACHIEVEMENTS_FILENAME);
}

// The stored record; none when the bytes cannot be read as one.
std::optional<Achievements> parseAchievements(const QByteArray &bytes)
{
    const auto tree = jsonread::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!tree)
        return std::nullopt;
    // Valid JSON that is no object, such as null, counts as a new record rather than as a read
    // error.
    return tree->is_object() ? Achievements::fromJson(*tree) : Achievements{};
}

QDate calendarDate(const QDateTime &utc, const std::optional<QTimeZone> &zone)
{
    return (zone ? utc.toTimeZone(*zone) : utc.toLocalTime()).date();
}

// One finished meditation of `minutes`, counted at `nowUtc`.
void countSession(Achievements &a, qint64 minutes, const QDateTime &nowUtc, const std::optional<QTimeZone> &zone)
{
    const QDate today = calendarDate(nowUtc, zone);
    const QDate yesterday = today.addDays(-1);
    const QDate last = calendarDate(QDateTime::fromSecsSinceEpoch(a.LastSessionTimestamp, QTimeZone::utc()), zone);

    // After four days in a row, a session on the fifth turns 4 into 5 and keeps 4 as the last
    // streak. A second session that day leaves 5 in both. A gap, a last session dated in the
    // future or a new record (timestamp 0, so 1970) starts again at 1.
    if (last == yesterday) {
        a.LastDayStreak = a.NewDayStreak;
        a.NewDayStreak = addClamped<qint32>(a.NewDayStreak, 1);
    } else if (last == today) {
        a.LastDayStreak = a.NewDayStreak;
    } else {
        a.LastDayStreak = 0;
        a.NewDayStreak = 1;
    }
    // A record is only set when the streak passes it; otherwise both stay as they were.
    if (a.NewLongestStreak < a.NewDayStreak) {
        // A streak that reaches 5 over a record of 4 stores 4 as the last record and 5 as the new
        // one.
        a.LastLongestStreak = a.NewDayStreak - 1;
        a.NewLongestStreak = a.NewDayStreak;
    }
    a.LastSessions = a.NewSessions;
    a.NewSessions = addClamped<qint32>(a.NewSessions, 1);
    // Negative totals from a stored record are lifted to zero before they are counted on.
    if (a.LastMindfulMinutes < 0)
        a.LastMindfulMinutes = 0;
    if (a.NewMindfulMinutes < 0)
        a.NewMindfulMinutes = 0;
    a.LastMindfulMinutes = a.NewMindfulMinutes;
    a.NewMindfulMinutes = addClamped<qint64>(a.NewMindfulMinutes, minutes);
    a.LastSessionTimestamp = nowUtc.toSecsSinceEpoch();
}

} // namespace

AccountStatistics::AccountStatistics(IDataDirectory *dataDir, ITaskRunner *tasks)
    : m_dataDir(dataDir), m_tasks(tasks), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{ }

AccountStatistics::~AccountStatistics()
{
    *m_alive = false;
}

void AccountStatistics::LoadAchievementsFromDisk()
{
    m_achievements = dz::Achievements{};
    if (!m_dataDir || !m_dataDir->exists(fileName()))
        return;
    const auto bytes = m_dataDir->readBytes(fileName());
    const auto stored = bytes ? parseAchievements(*bytes) : std::nullopt;
    if (stored)
        m_achievements = *stored;
    else
        qCCritical(lcAccount) << "could not read" << AUTH_ACHIEVEMENTS_FILENAME << "- statistics start at zero";
}

void AccountStatistics::UpdateAchievements(qint64 minutes, Done done)
{
    const QDateTime nowUtc = m_clock().toUTC();
    // The moment and zone are fixed here and used for both counts, so a file update that runs
    // after midnight still counts the same day.
    const std::optional<QTimeZone> zone = m_zone;
    // In memory at once: the completion screen shows the new values right away.
    countSession(m_achievements, minutes, nowUtc, zone);
    const quint64 count = ++m_counts;
    IDataDirectory *dir = m_dataDir;
    if (!dir) {
        if (done)
            done(false, false);
        return;
    }
    // The task fills this slot and the completion reads it; it stays empty when the file was not
    // saved.
    auto stored = std::make_shared<std::optional<dz::Achievements>>();
    ITaskRunner &tasks = m_tasks ? *m_tasks : m_inline;
    tasks.post(
        [dir, minutes, nowUtc, zone, stored] {
            std::optional<dz::Achievements> counted;
            const bool saved = dir->updateLocked(fileName(), [&](const std::optional<QByteArray> &current) {
                std::optional<dz::Achievements> record = current ? parseAchievements(*current) : dz::Achievements{};
                if (!record) {
                    // An unreadable file does not stop the count: a new record with this session
                    // in it takes its place.
                    qCCritical(lcAccount) << "could not read" << AUTH_ACHIEVEMENTS_FILENAME << "- counting from zero";
                    record = dz::Achievements{};
                }
                countSession(*record, minutes, nowUtc, zone);
                counted = record;
                return std::optional<QByteArray>(record->toCompactJson());
            });
            if (saved)
                *stored = counted;
        },
        [this, alive = m_alive, count, stored, done = std::move(done)] {
            // The owner may be destroyed while the task runs. The flag is shared and outlives it,
            // so it is tested before any member is touched; `done` is then not called.
            if (!*alive)
                return;
            if (!*stored) {
                qCCritical(lcAccount) << "could not write" << AUTH_ACHIEVEMENTS_FILENAME
                                      << "- the statistics of this run are kept in memory only";
                if (done)
                    done(false, false);
                return;
            }
            // Only the latest count's result replaces the record: an earlier one would
            // take back a count already shown.
            const bool changed = count == m_counts && m_achievements != **stored;
            if (changed)
                m_achievements = **stored;
            // If a second count starts before the first is written, the first arrives with count 1
            // while m_counts is 2: it reports saved, but not changed.
            if (done)
                done(true, changed);
        },
        dir->filePath(fileName()));
}

} // namespace dz
