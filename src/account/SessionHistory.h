#pragma once
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace dz {

class IDataDirectory;

// The device's own list of finished sessions (when, which meditation, how many minutes),
// kept in "history.json" in the data directory for the progress calendar. It never leaves
// the device. Each session keeps the calendar day it was finished on where the user was
// then, so travelling to another time zone does not move past sessions to other days.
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

    explicit SessionHistory(IDataDirectory *dataDir);

    // A missing file is an empty history; an unreadable one is moved aside (logged) and the
    // history starts empty, so start-up never waits on it.
    void Load();
    // Adds a finished session to what is on disk now (another process may have added one)
    // and writes the file whole.
    bool Append(const QString &meditationId, const QString &meditationName, qint64 minutes,
                const QDateTime &finishedUtc, const QTimeZone &zone);

    const QList<Session> &Sessions() const { return m_sessions; }
    // The days of a month with at least one session, in order, and the month's minutes.
    QList<int> DaysMeditated(int year, int month) const;
    qint64 MinutesInMonth(int year, int month) const;

private:
    QList<Session> readFile();

    IDataDirectory *m_dataDir;
    QList<Session> m_sessions;
};

} // namespace dz
