/*
 * Keeps the finished sessions in memory and in a JSON file of the data directory, and answers the
 * calendar's monthly questions from the memory copy alone. Load and Append post their file work as
 * a task that touches no member of the object, then hand the result to a completion that may
 * replace the list in memory. A running change number decides whether that result is still
 * current. File contents that cannot be parsed count as a whole as unreadable, and a rename is
 * tried before new contents are written.
 */
#include "SessionHistory.h"

#include "account/model/AccountLog.h"
#include "platform/storage/IDataDirectory.h"
#include "platform/system/ITaskRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace dz {

namespace {

using SessionList = QList<SessionHistory::Session>;

QString fileName()
{
    return QString::fromLatin1(SessionHistory::FILENAME);
}

// The day is stored beside the moment because it depends on the time zone at the time of counting
// and can't be worked out from the UTC value later. Qt::ISODate writes whole seconds, so
// milliseconds are lost.
QJsonObject toJson(const SessionHistory::Session &s)
{
    return QJsonObject{
        {QStringLiteral("finished"), s.finishedUtc.toString(Qt::ISODate)},
        {QStringLiteral("day"), s.day.toString(Qt::ISODate)},
        {QStringLiteral("meditation"), s.meditationId},
        {QStringLiteral("name"), s.meditationName},
        {QStringLiteral("minutes"), s.minutes},
    };
}

// Yields nothing unless the day is a real date and the minutes are zero or more. The finishing
// moment isn't checked: a session with an unreadable one is still accepted.
std::optional<SessionHistory::Session> fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    SessionHistory::Session s;
    s.finishedUtc = QDateTime::fromString(o.value(QStringLiteral("finished")).toString(), Qt::ISODate).toUTC();
    s.day = QDate::fromString(o.value(QStringLiteral("day")).toString(), Qt::ISODate);
    s.meditationId = o.value(QStringLiteral("meditation")).toString();
    s.meditationName = o.value(QStringLiteral("name")).toString();
    // A missing or non-numeric value becomes -1, which the check below refuses, while a stored 0
    // stays valid.
    s.minutes = o.value(QStringLiteral("minutes")).toInteger(-1);
    if (!s.day.isValid() || s.minutes < 0)
        return std::nullopt;
    return s;
}

// The sessions the bytes hold; none when they are not a history.
std::optional<SessionList> parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        !doc.object().value(QStringLiteral("sessions")).isArray())
        return std::nullopt;
    SessionList sessions;
    for (const QJsonValue &v : doc.object().value(QStringLiteral("sessions")).toArray()) {
        // One bad session rejects the whole list. Skipping it instead would let the next Append
        // write the file back without it.
        const auto s = fromJson(v);
        if (!s)
            return std::nullopt;
        sessions.append(*s);
    }
    return sessions;
}

QByteArray serialise(const SessionList &sessions)
{
    QJsonArray list;
    for (const SessionHistory::Session &each : sessions)
        list.append(toJson(each));
    const QJsonObject root{{QStringLiteral("version"), 1}, {QStringLiteral("sessions"), list}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Kept for whoever wants to look at it; the calendar starts again.
void moveAside(IDataDirectory *dir)
{
    const QString aside = fileName() + QStringLiteral(".bad-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (dir->rename(fileName(), aside))
        qCCritical(lcAccount) << "the session history could not be read; moved aside as" << aside;
    else
        qCCritical(lcAccount) << "the session history could not be read nor moved aside";
}

// Runs away from the main loop.
SessionList readFile(IDataDirectory *dir)
{
    // A file that doesn't exist is an ordinary empty history, so nothing is moved aside for it.
    if (!dir || !dir->exists(fileName()))
        return {};
    const auto bytes = dir->readBytes(fileName());
    if (const auto sessions = bytes ? parse(*bytes) : std::nullopt)
        return *sessions;
    moveAside(dir);
    return {};
}

bool sameMonth(const QDate &day, int year, int month)
{
    return day.year() == year && day.month() == month;
}

} // namespace

// Either pointer may be null: with no directory nothing is read or written, and with no runner the
// work goes to m_inline. Posted work holds the bare directory pointer, so the directory must
// outlive that work, even when this object is already gone.
SessionHistory::SessionHistory(IDataDirectory *dataDir, ITaskRunner *tasks) : m_dataDir(dataDir), m_tasks(tasks)
{ }

SessionHistory::~SessionHistory()
{
    *m_alive = false;
}

void SessionHistory::Load(Loaded done)
{
    const quint64 change = ++m_changes;
    IDataDirectory *dir = m_dataDir;
    auto read = std::make_shared<SessionList>();
    ITaskRunner &tasks = m_tasks ? *m_tasks : m_inline;
    tasks.post([dir, read] { *read = readFile(dir); },
               [this, alive = m_alive, change, read, done = std::move(done)] {
                   // The flag is shared, so it can still be read after the destructor has set it
                   // to false; it must be checked before any member is used.
                   if (!*alive)
                       return;
                   // If Load took number 1 and an Append took 2 before the read came back, 1 no
                   // longer matches and the read is dropped, since it may lack the new session.
                   // The callback runs all the same.
                   if (change == m_changes)
                       m_sessions = *read;
                   if (done)
                       done();
               },
               dir ? dir->filePath(fileName()) : QString());
}

void SessionHistory::Append(const QString &meditationId, const QString &meditationName, qint64 minutes,
                            const QDateTime &finishedUtc, const QTimeZone &zone, Saved done)
{
    Session s;
    s.finishedUtc = finishedUtc.toUTC();
    // A session finished at 23:30 UTC on 1 May counts for 2 May in a zone two hours ahead.
    s.day = finishedUtc.toTimeZone(zone).date();
    s.meditationId = meditationId;
    s.meditationName = meditationName;
    s.minutes = std::max<qint64>(0, minutes);
    // In memory at once: the progress view shows it right away.
    m_sessions.append(s);
    const quint64 change = ++m_changes;
    IDataDirectory *dir = m_dataDir;
    if (!dir) {
        if (done)
            done(false);
        return;
    }
    auto stored = std::make_shared<std::optional<SessionList>>();
    ITaskRunner &tasks = m_tasks ? *m_tasks : m_inline;
    tasks.post(
        [dir, s, stored] {
            SessionList sessions;
            // The file is read again under the lock and the session added to what it holds now, so
            // sessions another process wrote meanwhile are kept.
            const bool saved = dir->updateLocked(fileName(), [&](const std::optional<QByteArray> &current) {
                if (current) {
                    if (const auto read = parse(*current))
                        sessions = *read;
                    else
                        moveAside(dir); // the lock is on a file of its own: the history file may move
                }
                sessions.append(s);
                return std::optional<QByteArray>(serialise(sessions));
            });
            // Left empty on a failed write, which is how the completion tells failure from
            // success.
            if (saved)
                *stored = sessions;
        },
        [this, alive = m_alive, change, stored, done = std::move(done)] {
            if (!*alive)
                return;
            if (!*stored)
                qCCritical(lcAccount) << "could not write the session history; this session is kept in memory only";
            else if (change == m_changes)
                m_sessions = **stored;
            if (done)
                done(stored->has_value());
        },
        dir->filePath(fileName()));
}

QList<int> SessionHistory::DaysMeditated(int year, int month) const
{
    QSet<int> days;
    for (const Session &s : m_sessions)
        if (sameMonth(s.day, year, month))
            days.insert(s.day.day());
    // QSet removes repeated days but has no order, hence the sort.
    QList<int> out(days.begin(), days.end());
    std::sort(out.begin(), out.end());
    return out;
}

qint64 SessionHistory::MinutesInMonth(int year, int month) const
{
    qint64 total = 0;
    for (const Session &s : m_sessions)
        if (sameMonth(s.day, year, month))
            total += s.minutes;
    return total;
}

QList<qint64> SessionHistory::MinutesByDay(int year, int month) const
{
    // One entry for each day, with day 1 at index 0: February 2024 gives 29 entries, and a session
    // on the 5th adds to index 4. Month 13 makes an invalid date of zero days, so the list is
    // empty.
    QList<qint64> days(QDate(year, month, 1).daysInMonth(), 0);
    for (const Session &s : m_sessions)
        if (sameMonth(s.day, year, month))
            days[s.day.day() - 1] += s.minutes;
    return days;
}

} // namespace dz
