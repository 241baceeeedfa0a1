/*
 * Turns the account's achievements and session history into the figures, calendar lists and
 * sentences the screen shows. The statistics are read from the authentication manager at each
 * call, while the shown month's minutes and meditated days are copied into two lists by
 * refreshMonth(). That copy is renewed when the history changes, when the user pages to another
 * month and when the panel is shown; monthChanged then tells readers to fetch it again.
 */
#include "ProgressPanel.h"

#include "account/AuthenticationManager.h"

#include <QLocale>

namespace dz {

namespace {

// m_month must hold the 1st of a month, because todayInMonth() and canGoNext() compare whole
// dates: 2024-03-05 has to become 2024-03-01 first.
QDate firstOf(const QDate &day)
{
    return QDate(day.year(), day.month(), 1);
}

// Minutes arrive as 64-bit values but the properties are int: -5 becomes 0, and 3,000,000,000
// becomes 2,147,483,647.
int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

// The app speaks English; dates read the same on every device.
const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    return locale;
}

} // namespace

ProgressPanel::ProgressPanel(AuthenticationManager &auth, QObject *parent)
    : UiElement(parent), m_auth(auth), m_month(firstOf(auth.Today()))
{
    connect(&m_auth, &AuthenticationManager::AchievementsChanged, this, &ProgressPanel::statisticsChanged);
    connect(&m_auth, &AuthenticationManager::HistoryChanged, this, &ProgressPanel::refreshMonth);
    refreshMonth();
}

int ProgressPanel::dayStreak() const
{
    const Achievements &a = m_auth.Achievements();
    if (a.LastSessionTimestamp <= 0)
        return 0;
    const QDate last = m_auth.CalendarDate(QDateTime::fromSecsSinceEpoch(a.LastSessionTimestamp, QTimeZone::utc()));
    const QDate today = m_auth.Today();
    // With today the 10th and a stored streak of 4, a last session on the 9th or 10th gives 4, one
    // on the 8th gives 0.
    return last == today || last == today.addDays(-1) ? std::max(0, a.NewDayStreak) : 0;
}

int ProgressPanel::longestStreak() const
{
    return std::max(0, m_auth.Achievements().NewLongestStreak);
}

int ProgressPanel::sessions() const
{
    return std::max(0, m_auth.Achievements().NewSessions);
}

int ProgressPanel::mindfulMinutes() const
{
    return clampToInt(m_auth.Achievements().NewMindfulMinutes);
}

QString ProgressPanel::monthTitle() const
{
    return QStringLiteral("%1 %2").arg(english().standaloneMonthName(month())).arg(year());
}

QStringList ProgressPanel::weekdayLabels() const
{
    QStringList labels;
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        labels.append(english().dayName(day, QLocale::ShortFormat));
    return labels;
}

int ProgressPanel::todayInMonth() const
{
    const QDate today = m_auth.Today();
    return firstOf(today) == m_month ? today.day() : 0;
}

int ProgressPanel::monthMinutes() const
{
    return clampToInt(m_auth.History().MinutesInMonth(year(), month()));
}

int ProgressPanel::daysMeditatedInMonth() const
{
    return int(std::count(m_dayMeditated.begin(), m_dayMeditated.end(), true));
}

QString ProgressPanel::monthSummary() const
{
    const int days = daysMeditatedInMonth();
    if (days == 0)
        return QStringLiteral("No sessions in %1 yet").arg(english().standaloneMonthName(month()));
    const int minutes = monthMinutes();
    return QStringLiteral("%1 %2 on %3 %4")
        .arg(minutes)
        .arg(minutes == 1 ? QStringLiteral("mindful minute") : QStringLiteral("mindful minutes"))
        .arg(days)
        .arg(days == 1 ? QStringLiteral("day") : QStringLiteral("days"));
}

bool ProgressPanel::canGoNext() const
{
    return m_month < firstOf(m_auth.Today());
}

QString ProgressPanel::dayDescription(int day) const
{
    if (day < 1 || day > daysInMonth())
        return {};
    const QDate date(year(), month(), day);
    QString text = english().toString(date, QStringLiteral("dddd d MMMM"));
    if (day == todayInMonth())
        text += QStringLiteral(", today");
    // The flag decides, not the minutes: a flagged day with 0 minutes still reads "meditated, 0
    // minutes".
    if (!m_dayMeditated.value(day - 1))
        return text;
    const int minutes = m_dayMinutes.value(day - 1);
    return text +
        QStringLiteral(": meditated, %1 %2")
            .arg(minutes)
            .arg(minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes"));
}

QStringList ProgressPanel::dayDescriptions() const
{
    QStringList out;
    for (int day = 1; day <= daysInMonth(); ++day)
        out.append(dayDescription(day));
    return out;
}

void ProgressPanel::previousMonth()
{
    showMonth(m_month.addMonths(-1));
}

void ProgressPanel::nextMonth()
{
    // Paging stops at the current month. Adding a month to a 1st gives a 1st, so m_month keeps its
    // rule.
    if (canGoNext())
        showMonth(m_month.addMonths(1));
}

void ProgressPanel::onShown()
{
    showMonth(firstOf(m_auth.Today()));
    // The streak depends on today's date, which can move on without AchievementsChanged, so the
    // figures are announced afresh.
    emit statisticsChanged();
}

void ProgressPanel::showMonth(QDate firstOfMonth)
{
    m_month = firstOfMonth;
    refreshMonth();
}

void ProgressPanel::refreshMonth()
{
    const QList<qint64> minutes = m_auth.History().MinutesByDay(year(), month());
    m_dayMinutes.clear();
    for (qint64 m : minutes)
        m_dayMinutes.append(clampToInt(m));
    m_dayMeditated = QList<bool>(minutes.size(), false);
    // Days count from 1 and indexes from 0: the 31st sets entry 30.
    for (int day : m_auth.History().DaysMeditated(year(), month()))
        m_dayMeditated[day - 1] = true;
    // Emitted once both lists are filled, so its receivers do not pair one month's minutes with
    // another's flags.
    emit monthChanged();
}

} // namespace dz
