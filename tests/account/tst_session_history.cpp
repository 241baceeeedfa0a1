/*
 * Checks that a SessionHistory keeps its sessions in a file through a DataDirectory and answers
 * month queries from them. Tests usually write through one SessionHistory and read through a
 * second one on the same DataDirectory, so what the second reports must have come from the file
 * and not from memory. The cases cover restarts, two writers, broken files, time zones and
 * negative minutes. Before each test and data row, init() supplies a new temporary directory, so
 * no row sees another's history.
 */
#include "account/SessionHistory.h"
#include "platform/storage/DataDirectory.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace dz;

namespace {

QDateTime utc(const char *iso)
{
    // The trailing Z in the test strings marks them as UTC; text without an offset would be read
    // in the machine's local zone and shifted by toUTC(), making results depend on where the tests
    // run.
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// Adds a session and says whether the file has it (no runner: it is there at once).
bool append(SessionHistory &history, const char *id, const char *name, qint64 minutes, const QDateTime &finished,
            const QTimeZone &zone)
{
    // Stays empty until the callback runs, so a callback that never comes counts as a failed save.
    // The lambda writes to this local by reference, so it must run before this function returns.
    std::optional<bool> saved;
    history.Append(QString::fromLatin1(id), QString::fromLatin1(name), minutes, finished, zone,
                   [&](bool ok) { saved = ok; });
    return saved.value_or(false);
}

} // namespace

class TestSessionHistory : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // Declared after dir so that it is destroyed first, while the directory still exists.
    std::unique_ptr<DataDirectory> data;

private slots:
    void init()
    {
        // The directory has to exist before DataDirectory is given its path.
        dir = std::make_unique<QTemporaryDir>();
        data = std::make_unique<DataDirectory>(dir->path());
    }

    void appendedSessionsSurviveARestart()
    {
        SessionHistory history(data.get());
        history.Load();
        QVERIFY(history.Sessions().isEmpty());
        QVERIFY(append(history, "THREE_BREATHS", "Three breaths", 5, utc("2027-03-04T08:00:00Z"), QTimeZone::utc()));
        QVERIFY(append(history, "BODY_SCAN", "Body scan", 20, utc("2027-03-09T19:00:00Z"), QTimeZone::utc()));

        // A second instance on the same directory plays the restarted program: it starts with no
        // sessions and gets them through Load().
        SessionHistory again(data.get());
        again.Load();
        QCOMPARE(again.Sessions().size(), 2);
        QCOMPARE(again.Sessions().at(1).meditationId, QStringLiteral("BODY_SCAN"));
        QCOMPARE(again.Sessions().at(1).meditationName, QStringLiteral("Body scan"));
        QCOMPARE(again.Sessions().at(1).minutes, 20);
        QCOMPARE(again.Sessions().at(1).finishedUtc, utc("2027-03-09T19:00:00Z"));
        QCOMPARE(again.DaysMeditated(2027, 3), (QList<int>{4, 9}));
        QCOMPARE(again.MinutesInMonth(2027, 3), 25);
    }

    // Another process (the CLI) that added a session meanwhile keeps it.
    void appendKeepsWhatAnotherProcessAdded()
    {
        // Both instances load while there is no file, so app's list is still empty when cli saves
        // A. If app then wrote only its own list plus B, A would be lost; Append has to take in
        // the file's current content first.
        SessionHistory app(data.get());
        app.Load();
        SessionHistory cli(data.get());
        cli.Load();
        QVERIFY(append(cli, "A", "A", 3, utc("2027-03-01T08:00:00Z"), QTimeZone::utc()));
        QVERIFY(append(app, "B", "B", 4, utc("2027-03-02T08:00:00Z"), QTimeZone::utc()));
        // The app's own list is the file's now, the other process's session included.
        QCOMPARE(app.Sessions().size(), 2);
        QCOMPARE(app.Sessions().first().meditationId, QStringLiteral("A"));
        SessionHistory again(data.get());
        again.Load();
        QCOMPARE(again.Sessions().size(), 2);
        // 3 minutes from A plus 4 from B.
        QCOMPARE(again.MinutesInMonth(2027, 3), 7);
    }

    void unreadableFileIsMovedAsideAndTheHistoryStartsEmpty_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The rows fail at successive depths: cut-off JSON, an array at the top level, an object
        // without "sessions", and an entry whose day is no date. The last shows that one bad entry
        // condemns the whole file.
        QTest::newRow("not json") << QByteArray("{\"sessions\": [");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
        QTest::newRow("no list") << QByteArray("{\"version\": 1}");
        QTest::newRow("a broken entry") << QByteArray("{\"sessions\": [{\"day\": \"soon\", \"minutes\": 3}]}");
    }
    void unreadableFileIsMovedAsideAndTheHistoryStartsEmpty()
    {
        QFETCH(QByteArray, content);
        QVERIFY(data->writeBytes(SessionHistory::FILENAME, content));
        SessionHistory history(data.get());
        history.Load();
        QVERIFY(history.Sessions().isEmpty());
        QVERIFY(!data->exists(SessionHistory::FILENAME));
        // The suffix after "bad-" varies, hence the wildcard; exactly one match means a single
        // copy was set aside.
        const QStringList aside = QDir(dir->path()).entryList({QStringLiteral("history.json.bad-*")});
        QCOMPARE(aside.size(), 1);
        // The moved file must hold the original bytes unchanged, so that its content can still be
        // recovered.
        QCOMPARE(*data->readBytes(aside.first()), content);
        // And the next session starts a good file.
        QVERIFY(append(history, "A", "A", 3, utc("2027-03-01T08:00:00Z"), QTimeZone::utc()));
        SessionHistory again(data.get());
        again.Load();
        QCOMPARE(again.Sessions().size(), 1);
    }

    // Each session stays on the day it was finished on where the user was, when the device's
    // zone changes later; the month totals count by those days.
    void calendarCountsTheLocalDayAcrossAZoneChange_data()
    {
        // Column names and types must match the QFETCH calls in the test function.
        QTest::addColumn<QString>("finished");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        // New York is five hours behind UTC in winter, so 03:30 on 1 February is 22:30 on 31
        // January.
        QTest::newRow("late evening in New York is the 31st there")
            << "2027-02-01T03:30:00Z" << QByteArray("America/New_York") << 2027 << 1 << 31;
        // Berlin is one hour ahead in winter: 23:30 on 31 January becomes 00:30 on 1 February.
        QTest::newRow("just after midnight in Berlin is the 1st there")
            << "2027-01-31T23:30:00Z" << QByteArray("Europe/Berlin") << 2027 << 2 << 1;
        // Tokyo is nine hours ahead: 16:00 on 31 December 2026 becomes 01:00 on 1 January 2027, so
        // the year changes too.
        QTest::newRow("the last night of the year in Tokyo is New Year there")
            << "2026-12-31T16:00:00Z" << QByteArray("Asia/Tokyo") << 2027 << 1 << 1;
    }
    void calendarCountsTheLocalDayAcrossAZoneChange()
    {
        QFETCH(QString, finished);
        QFETCH(QByteArray, zone);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        SessionHistory history(data.get());
        history.Load();
        // The zone is passed only here. The later queries take none, so the local day must be
        // settled when the session is added.
        QVERIFY(append(history, "A", "A", 10, utc(finished.toLatin1().constData()), QTimeZone(zone)));
        // Then the user is somewhere else; the history read again keeps the day.
        SessionHistory again(data.get());
        again.Load();
        QCOMPARE(again.DaysMeditated(year, month), QList<int>{day});
        QCOMPARE(again.MinutesInMonth(year, month), 10);
        // Picks the month the UTC time falls in, where a count by UTC would wrongly put the
        // session: February for the New York row, January for Berlin, December 2026 for Tokyo.
        const QDate other = QDate(year, month, 1).addMonths(month == 1 && day == 31 ? 1 : -1);
        QCOMPARE(again.MinutesInMonth(other.year(), other.month()), 0);
    }

    // A file broken after start-up (by hand, by a full disk) is moved aside when the next
    // session is added, and that session starts a good file.
    void fileBrokenBeforeAnAppendIsMovedAside()
    {
        SessionHistory history(data.get());
        history.Load();
        // Written after Load(), so only Append can notice the damage.
        QVERIFY(data->writeBytes(SessionHistory::FILENAME, QByteArray("{\"sessions\": 3")));
        QVERIFY(append(history, "A", "A", 6, utc("2027-03-01T08:00:00Z"), QTimeZone::utc()));
        QCOMPARE(QDir(dir->path()).entryList({QStringLiteral("history.json.bad-*")}).size(), 1);
        SessionHistory again(data.get());
        again.Load();
        QCOMPARE(again.Sessions().size(), 1);
        QCOMPARE(again.MinutesInMonth(2027, 3), 6);
    }

    // Append is called without Load() here. The -5 minutes add 0 to the total instead of lowering
    // it, yet 1 March still counts as a day meditated.
    void negativeMinutesCountAsNone()
    {
        SessionHistory history(data.get());
        QVERIFY(append(history, "A", "A", -5, utc("2027-03-01T08:00:00Z"), QTimeZone::utc()));
        QCOMPARE(history.MinutesInMonth(2027, 3), 0);
        QCOMPARE(history.DaysMeditated(2027, 3), QList<int>{1});
    }
};

// Needs no display, as it runs the tests under a QCoreApplication. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSessionHistory)
#include "tst_session_history.moc"
