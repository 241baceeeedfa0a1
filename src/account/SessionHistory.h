#pragma once
#include "platform/system/InlineTaskRunner.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <memory>

namespace dz {

class IDataDirectory;
class ITaskRunner;

// The device's own list of finished sessions (when, which meditation, how many minutes),
// kept in "history.json" in the data directory for the progress calendar. It never leaves
// the device. Each session keeps the calendar day it was finished on where the user was
// then, so travelling to another time zone does not move past sessions to other days.
// The app and the command line add to the same file, so every session is added to the
// file as it is at that moment, under its lock, away from the main loop.
class SessionHistory {
public:
    struct Session {
        QDateTime finishedUtc;
        QDate day;
        QString meditationId;
        QString meditationName;
        qint64 minutes = 0;
    };

    static constexpr char FILENAME[] = "history.json";

    // `tasks` runs the file work away from the main loop; none: at once.
    explicit SessionHistory(IDataDirectory *dataDir, ITaskRunner *tasks = nullptr);
    ~SessionHistory();

    // Reads the file; `done` comes on the main loop when Sessions() has it. A missing file
    // is an empty history; an unreadable one is moved aside (logged) and the history starts
    // empty, so start-up never waits on it.
    using Loaded = std::function<void()>;
    void Load(Loaded done = {});
    // Adds a finished session: at once in memory, then to the file as another process may
    // have left it, after which Sessions() is what the file holds. `done` comes on the main
    // loop and says whether the file has it (false: kept in memory only, logged).
    using Saved = std::function<void(bool saved)>;
    void Append(const QString &meditationId, const QString &meditationName, qint64 minutes,
                const QDateTime &finishedUtc, const QTimeZone &zone, Saved done = {});

    const QList<Session> &Sessions() const { return m_sessions; }
    // The days of a month with at least one session, in order, and the month's minutes.
    QList<int> DaysMeditated(int year, int month) const;
    qint64 MinutesInMonth(int year, int month) const;
    // Minutes of each day of the month (index 0 is the 1st).
    QList<qint64> MinutesByDay(int year, int month) const;

private:
    IDataDirectory *m_dataDir;
    ITaskRunner *m_tasks;
    InlineTaskRunner m_inline;
    QList<Session> m_sessions;
    // Only the latest file result replaces the list in memory.
    quint64 m_changes = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace dz
