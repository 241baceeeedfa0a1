#include "AccountStatistics.h"

#include "account/model/AccountLog.h"
#include "account/AccountFiles.h"
#include "platform/IDataDirectory.h"
#include "protocol/JsonRead.h"

#include <limits>

namespace dz {

namespace {

template<typename Int>
Int addClamped(Int a, Int b)
{
    if (b > 0 && a > std::numeric_limits<Int>::max() - b)
        return std::numeric_limits<Int>::max();
    if (b < 0 && a < std::numeric_limits<Int>::min() - b)
        return std::numeric_limits<Int>::min();
    return a + b;
}

} // namespace

AccountStatistics::AccountStatistics(IDataDirectory *dataDir)
    : m_dataDir(dataDir), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

void AccountStatistics::LoadAchievementsFromDisk()
{
    m_achievements = dz::Achievements{};
    const QString file = QString::fromLatin1(AUTH_ACHIEVEMENTS_FILENAME);
    if (!m_dataDir || !m_dataDir->exists(file))
        return;
    const auto bytes = m_dataDir->readBytes(file);
    const auto tree = bytes ? jsonread::parse(std::string_view(bytes->constData(), std::size_t(bytes->size())))
                            : std::nullopt;
    if (tree && tree->is_object())
        m_achievements = dz::Achievements::fromJson(*tree);
    else if (!tree)
        qCCritical(lcAccount) << "could not read" << AUTH_ACHIEVEMENTS_FILENAME << "- statistics start at zero";
}

void AccountStatistics::SaveAchievementsToDisk()
{
    if (!m_dataDir
        || !m_dataDir->writeBytes(QString::fromLatin1(AUTH_ACHIEVEMENTS_FILENAME), m_achievements.toCompactJson()))
        qCCritical(lcAccount) << "could not write" << AUTH_ACHIEVEMENTS_FILENAME
                              << "- the statistics of this run are kept in memory only";
}

QDateTime AccountStatistics::toCalendarTime(const QDateTime &utc) const
{
    return m_zone ? utc.toTimeZone(*m_zone) : utc.toLocalTime();
}

void AccountStatistics::UpdateAchievements(qint64 minutes)
{
    const QDateTime nowUtc = m_clock().toUTC();
    const QDate today = toCalendarTime(nowUtc).date();
    const QDate yesterday = today.addDays(-1);
    const QDate last = toCalendarTime(QDateTime::fromSecsSinceEpoch(m_achievements.LastSessionTimestamp, QTimeZone::utc())).date();

    auto &a = m_achievements;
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
        a.LastLongestStreak = a.NewDayStreak - 1;
        a.NewLongestStreak = a.NewDayStreak;
    }
    a.LastSessions = a.NewSessions;
    a.NewSessions = addClamped<qint32>(a.NewSessions, 1);
    if (a.LastMindfulMinutes < 0)
        a.LastMindfulMinutes = 0;
    if (a.NewMindfulMinutes < 0)
        a.NewMindfulMinutes = 0;
    a.LastMindfulMinutes = a.NewMindfulMinutes;
    a.NewMindfulMinutes = addClamped<qint64>(a.NewMindfulMinutes, minutes);
    a.LastSessionTimestamp = nowUtc.toSecsSinceEpoch();
    SaveAchievementsToDisk();
}

} // namespace dz
