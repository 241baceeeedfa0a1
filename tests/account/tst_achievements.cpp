/*
 * Plays meditation sessions at chosen local times through the account manager and checks the
 * streaks, session counts and minutes that result. The manager's clock reads the member now, so a
 * test sets now first and then calls UpdateAchievements. For sessions and minutes the Last value
 * is the one before the count and the New value the one after it, while streaks follow calendar
 * dates in the zone in force. Other tests begin with a stored achievements.json and cover the
 * limits of the ranges, a count made by another process and the exact bytes written.
 */
#include "AccountTestFixture.h"

#include <QSignalSpy>
#include <QTest>
#include <ctime>
#include <limits>

using namespace dz;

// A session counted at a local wall-clock time in a zone, and the statistics after it.
struct Counted {
    QString local; // "yyyy-MM-dd HH:mm" in the test's zone
    qint64 minutes;
    // For the first session on a date lastDay is one less than newDay, so it is 0 after a gap; for
    // a further session on that date the two are equal. The longest pair moves only when the
    // record is beaten, so it can stay at 2 and 3 for several sessions.
    qint32 lastDay, newDay, lastLongest, newLongest;
};
// Lets QVariant carry the list, which a column of test data needs.
Q_DECLARE_METATYPE(QList<Counted>)

class TestAchievements : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountTestFixture> f;
    // The moment the manager's clock reports; it has to be set before a session is counted.
    QDateTime now;

    // Counts the sessions one after another and compares the whole record after each. It expects a
    // manager with no sessions yet, because n starts at 0.
    void countAll(AuthenticationManager &m, const QTimeZone &zone, const QList<Counted> &sessions)
    {
        int n = 0;
        for (const Counted &c : sessions) {
            // For "2024-05-01 23:59", left(10) is the date and mid(11) the time after the blank.
            // Both are read in the zone of the test, so the text means local wall-clock time.
            now = QDateTime(QDate::fromString(c.local.left(10), Qt::ISODate),
                            QTime::fromString(c.local.mid(11), QStringLiteral("HH:mm")), zone);
            QVERIFY2(now.isValid(), qPrintable(c.local));
            // Read before the count, as the update moves this value to LastMindfulMinutes.
            const qint64 minutesBefore = m.Achievements().NewMindfulMinutes;
            m.UpdateAchievements(c.minutes);
            const Achievements &a = m.Achievements();
            const QByteArray where = c.local.toUtf8();
            QVERIFY2(a.LastDayStreak == c.lastDay, where);
            QVERIFY2(a.NewDayStreak == c.newDay, where);
            QVERIFY2(a.LastLongestStreak == c.lastLongest, where);
            QVERIFY2(a.NewLongestStreak == c.newLongest, where);
            QCOMPARE(a.LastSessions, n);
            // n is raised here, after the line above has used it as the old count: for the second
            // session Last is 1 and New is 2.
            QCOMPARE(a.NewSessions, ++n);
            QCOMPARE(a.LastMindfulMinutes, minutesBefore);
            QCOMPARE(a.NewMindfulMinutes, minutesBefore + c.minutes);
            QCOMPARE(a.LastSessionTimestamp, now.toSecsSinceEpoch());
        }
    }

private slots:
    void init()
    {
        f = std::make_unique<AccountTestFixture>();
        // Handing out UTC drops the zone of the test, so the local date can come only from the
        // zone the manager itself uses.
        f->create().setClock([this] { return now.toUTC(); });
    }
    void cleanup() { f.reset(); }

    void streaks_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QList<Counted>>("sessions");
        QTest::newRow("first meditation") << "UTC" << QList<Counted>{{"2024-05-01 10:00", 10, 0, 1, 0, 1}};
        // 1 to 3 May give 1, 2 and 3, and the second session on 3 May leaves the streak at 3.
        // Nothing happens on 4 May, so 5 May starts again at 1 while the record stays 3. On 8 May
        // the streak reaches 4 and beats it, and the old record 3 becomes lastLongest.
        QTest::newRow("three days, second on the third, then a gap")
            << "Europe/Berlin"
            << QList<Counted>{{"2024-05-01 10:00", 10, 0, 1, 0, 1}, {"2024-05-02 09:00", 10, 1, 2, 1, 2},
                              {"2024-05-03 21:00", 10, 2, 3, 2, 3}, {"2024-05-03 22:00", 5, 3, 3, 2, 3},
                              {"2024-05-05 08:00", 5, 0, 1, 2, 3},  {"2024-05-06 08:00", 5, 1, 2, 2, 3},
                              {"2024-05-07 08:00", 5, 2, 3, 2, 3},  {"2024-05-08 08:00", 5, 3, 4, 3, 4}};
        // The sessions are two minutes apart, yet the date changes between them, so the streak
        // grows to 2.
        QTest::newRow("across midnight") << "Europe/Berlin"
                                         << QList<Counted>{{"2024-05-01 23:59", 1, 0, 1, 0, 1},
                                                           {"2024-05-02 00:01", 1, 1, 2, 1, 2}};
        // Nearly 24 hours apart but on one date, so the streak stays at 1.
        QTest::newRow("same day, midnight to midnight")
            << "Europe/Berlin"
            << QList<Counted>{{"2024-05-02 00:01", 1, 0, 1, 0, 1}, {"2024-05-02 23:59", 1, 1, 1, 0, 1}};
        // 31 March 2024 has 23 hours in Berlin: 24 h before 00:30 on 1 April is still 30 March,
        // yet the previous calendar date is 31 March.
        QTest::newRow("after the short day of the clock change")
            << "Europe/Berlin"
            << QList<Counted>{{"2024-03-31 12:00", 1, 0, 1, 0, 1}, {"2024-04-01 00:30", 1, 1, 2, 1, 2}};
        // 27 October 2024 has 25 hours: 23:30 on the 27th is more than 24 h after 00:15 that day.
        QTest::newRow("long day of the clock change") << "Europe/Berlin"
                                                      << QList<Counted>{{"2024-10-26 23:30", 1, 0, 1, 0, 1},
                                                                        {"2024-10-27 00:15", 1, 1, 2, 1, 2},
                                                                        {"2024-10-27 23:30", 1, 2, 2, 1, 2}};
        // In Los Angeles these two sessions fall on consecutive dates, in UTC on the same one.
        QTest::newRow("zone west of UTC")
            << "America/Los_Angeles"
            << QList<Counted>{{"2023-12-31 22:00", 1, 0, 1, 0, 1}, {"2024-01-01 12:00", 1, 1, 2, 1, 2}};
        // Los Angeles is 8 hours behind UTC in winter: 22:00 there is 06:00 UTC on the next day
        // and 12:00 is 20:00 UTC. Both sessions of the row above thus fall on 1 January, and the
        // streak stays at 1.
        QTest::newRow("same instants in UTC")
            << "UTC" << QList<Counted>{{"2024-01-01 06:00", 1, 0, 1, 0, 1}, {"2024-01-01 20:00", 1, 1, 1, 0, 1}};
    }
    void streaks()
    {
        QFETCH(QString, zone);
        QFETCH(QList<Counted>, sessions);
        const QTimeZone tz(zone.toUtf8());
        QVERIFY(tz.isValid());
        f->manager->setTimeZone(tz);
        countAll(*f->manager, tz, sessions);
    }

    // No zone is set on the manager here, so it has to take the one of the process, which the test
    // changes through TZ.
    void localTimeOfTheDevice()
    {
        const QByteArray previous = qgetenv("TZ");
        qputenv("TZ", "America/Los_Angeles");
        // The C library keeps the zone it has read; tzset makes it look at TZ again.
        tzset();
        const QTimeZone tz("America/Los_Angeles");
        // A failed check in countAll returns from countAll alone, so the lines that restore the
        // zone are still reached.
        countAll(*f->manager, tz, {{"2023-12-31 22:00", 1, 0, 1, 0, 1}, {"2024-01-01 12:00", 1, 1, 2, 1, 2}});
        if (previous.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", previous);
        // The zone holds for the whole process, so without this the following tests would run in
        // Los Angeles time.
        tzset();
    }

    // The stored -5 is taken as 0 before the addition, so 7 minutes give 7 and not 2, and the Last
    // value shows 0 as well.
    void negativeStoredMinutesCountAsZero()
    {
        Achievements stored;
        stored.LastMindfulMinutes = -3;
        stored.NewMindfulMinutes = -5;
        QVERIFY(f->tp.dataDir.writeBytes("achievements.json", stored.toCompactJson()));
        f->serverDown();
        QVERIFY(f->start());
        now = QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc());
        f->manager->UpdateAchievements(7);
        QCOMPARE(f->manager->Achievements().LastMindfulMinutes, 0);
        QCOMPARE(f->manager->Achievements().NewMindfulMinutes, 7);
    }

    // Counts at the top of their range stay there instead of wrapping round to negative.
    void countsAtTheirLimitStay()
    {
        Achievements stored;
        stored.NewSessions = std::numeric_limits<qint32>::max();
        // One below the maximum: of the 10 minutes added below only one fits, so the total stops
        // at the maximum while Last keeps the exact earlier value.
        stored.NewMindfulMinutes = std::numeric_limits<qint64>::max() - 1;
        QVERIFY(f->tp.dataDir.writeBytes("achievements.json", stored.toCompactJson()));
        f->serverDown();
        QVERIFY(f->start());
        now = QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc());
        f->manager->UpdateAchievements(10);
        const Achievements &a = f->manager->Achievements();
        // The session count was already at its limit, so the old and the new value are the same.
        QCOMPARE(a.LastSessions, std::numeric_limits<qint32>::max());
        QCOMPARE(a.NewSessions, std::numeric_limits<qint32>::max());
        QCOMPARE(a.LastMindfulMinutes, std::numeric_limits<qint64>::max() - 1);
        QCOMPARE(a.NewMindfulMinutes, std::numeric_limits<qint64>::max());
    }

    // The running app holds its statistics in memory; a count that another process
    // (the command line) made meanwhile is kept when the app counts, and the app then
    // shows what the file holds.
    void countMadeMeanwhileElsewhereIsKept()
    {
        f->serverDown();
        QVERIFY(f->start());
        f->manager->setTimeZone(QTimeZone::utc());
        now = QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc());
        {
            // A second statistics object on the same data folder plays the other process. The app
            // has already loaded its own, still empty, record by now, and the block ends before
            // the app counts.
            AccountStatistics elsewhere(&f->tp.dataDir, nullptr);
            elsewhere.setClock([] { return QDateTime(QDate(2024, 5, 1), QTime(9, 0), QTimeZone::utc()); });
            elsewhere.setTimeZone(QTimeZone::utc());
            elsewhere.LoadAchievementsFromDisk();
            bool saved = false;
            // The callback has run by the time UpdateAchievements returns, as the check right
            // after it requires.
            elsewhere.UpdateAchievements(5, [&](bool ok, bool) { saved = ok; });
            QVERIFY(saved);
        }
        QSignalSpy changed(f->manager.get(), &AuthenticationManager::AchievementsChanged);
        QSignalSpy saved(f->manager.get(), &AuthenticationManager::AchievementsSaved);
        f->manager->UpdateAchievements(10);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().first().toBool(), true);
        const Achievements &a = f->manager->Achievements();
        // The Last values are those of the file, one session and 5 minutes, not the zeros the app
        // held in memory. With the app's own 10 minutes the total is 15, and 09:00 and 10:00 on
        // one date leave the streak at 1.
        QCOMPARE(a.LastSessions, 1);
        QCOMPARE(a.NewSessions, 2);
        QCOMPARE(a.LastMindfulMinutes, 5);
        QCOMPARE(a.NewMindfulMinutes, 15);
        QCOMPARE(a.NewDayStreak, 1);
        QCOMPARE(a.LastSessionTimestamp, now.toSecsSinceEpoch());
        // Memory and file have to agree to the byte after the count.
        QCOMPARE(f->tp.dataDir.readBytes("achievements.json").value_or(""), a.toCompactJson());
        QVERIFY(!changed.isEmpty());
    }

    void savedInTheStoredForm()
    {
        f->manager->setTimeZone(QTimeZone::utc());
        now = QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc());
        f->manager->UpdateAchievements(12);
        // The timestamp is 10:00 UTC on 1 May 2024 in seconds since 1970.
        QCOMPARE(f->tp.dataDir.readBytes("achievements.json").value_or(""),
                 QByteArray(R"({"LastDayStreak":0,"NewDayStreak":1,"LastLongestStreak":0,"NewLongestStreak":1,)"
                            R"("LastSessions":0,"NewSessions":1,"LastMindfulMinutes":0,"NewMindfulMinutes":12,)"
                            R"("LastSessionTimestamp":1714557600})"));
    }
};

QTEST_GUILESS_MAIN(TestAchievements)
#include "tst_achievements.moc"
