/*
 * Checks which daily moments NotificationManager puts into the fake notification service, and what
 * it stores in the settings about them. A test builds a RemindersFixture with known texts, date
 * and zone, may preset the stored days, lets runScheduling() finish a run on the virtual clock,
 * then reads the pending list. Two stored day numbers steer a run: the day of the first start and
 * the end of what has been scheduled. Both count UTC days since 1970, while the moments themselves
 * are at 20:00 local time. The last cases cover switching the moments off and on and the start
 * through ApplicationLoader.
 */
#include "RemindersFixture.h"
#include "reminders/NotificationManager.h"

#include <QTest>

using namespace dz;

namespace {

// Bodies that carry their own index, so a test can read from a notification which text was picked.
QStringList texts(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.append(QStringLiteral("text %1").arg(i));
    return out;
}

const QString kEnd = NotificationManager::PLAYER_PREFS_REMINDERSEND;
const QString kStarted = NotificationManager::PLAYER_PREFS_DAYSTARTED;

// Runs one scheduling run to its end on the virtual clock.
void runScheduling(RemindersFixture &f, NotificationManager &manager)
{
    manager.SetupNotifications();
    // Scheduling is asynchronous, so the loop has to be advanced; the check below catches a run
    // that is not over after 5 seconds.
    f.tp.loop.advanceUntil([&] { return !manager.isScheduling(); }, 5);
    QVERIFY(!manager.isScheduling());
}

QDateTime localDue(const PendingNotification &p, const QTimeZone &zone)
{
    return p.nextDueUtc.toTimeZone(zone);
}

} // namespace

class TestNotificationManager : public QObject {
    Q_OBJECT
private slots:
    void freshBatch_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("firstLocalDate");
        QTest::newRow("before 20:00") << "2027-01-10T09:30:00" << QByteArray("UTC") << QDate(2027, 1, 10);
        // 20:00 has passed half an hour ago, so the batch begins tomorrow but still holds 60
        // moments.
        QTest::newRow("after 20:00") << "2027-01-10T20:30:00" << QByteArray("UTC") << QDate(2027, 1, 11);
        // 09:00 on 10 January at +14 is still 9 January in UTC: the first moment is
        // 20:00 local on 9 January, long past, so one day later.
        QTest::newRow("far east of UTC") << "2027-01-10T09:00:00" << QByteArray("Pacific/Kiritimati")
                                         << QDate(2027, 1, 10);
        // 18:00 on 10 January at -10 is 11 January in UTC: 20:00 local on 11 January.
        QTest::newRow("far west of UTC") << "2027-01-10T18:00:00" << QByteArray("Pacific/Honolulu")
                                         << QDate(2027, 1, 11);
    }
    void freshBatch()
    {
        QFETCH(QString, now);
        QFETCH(QByteArray, zone);
        QFETCH(QDate, firstLocalDate);
        RemindersFixture f(texts(7), now, zone);
        NotificationManager manager(f.tp.platform(), f.catalogue());
        runScheduling(f, manager);

        const qint32 today = RemindersFixture::dayOf(f.tp.clock.nowUtc());
        const auto &pending = f.tp.notifications.pending;
        QCOMPARE(pending.size(), 60);
        // The end is counted from today's UTC day number, also in the rows where the first local
        // date is tomorrow.
        QCOMPARE(f.tp.settings.getInt(kEnd), today + 60);
        QCOMPARE(f.tp.settings.getInt(kStarted), today);
        for (int i = 0; i < 60; ++i) {
            const QDateTime local = localDue(pending[i], f.tp.clock.zone);
            QCOMPARE(local.date(), firstLocalDate.addDays(i));
            QCOMPARE(local.time(), QTime(20, 0));
            QCOMPARE(pending[i].content.title, std::optional<QString>(QStringLiteral("Mindfulness Moment")));
            // The texts are used in turn and start over: with seven texts, moment 7 has "text 0"
            // again.
            QCOMPARE(pending[i].content.body, QStringLiteral("text %1").arg(i % 7));
            QCOMPARE(pending[i].repeat, NotificationRepeat::None);
        }
    }

    void storedEnd_data()
    {
        // With 31 days or more left nothing is added. With 1 to 30 left the batch is topped up to
        // 60 days: count is 60 - endAhead, starting the day after the stored end. For 23 left that
        // is 37 moments from day 24 to day 60, and the new end is 24 + 37 = 61.
        QTest::addColumn<int>("endAhead"); // stored end minus today
        QTest::addColumn<int>("startedAgo"); // today minus DAY_STARTED
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("firstAhead");
        QTest::addColumn<int>("firstText");
        QTest::addColumn<int>("newEndAhead"); // -1: not written
        QTest::newRow("31 days ahead") << 31 << 29 << 0 << 0 << 0 << 31;
        QTest::newRow("30 days ahead") << 30 << 30 << 30 << 31 << (30 % 7) << 61;
        QTest::newRow("1 day ahead") << 1 << 59 << 59 << 2 << (59 % 7) << 61;
        QTest::newRow("worked example, day 37") << 23 << 37 << 37 << 24 << 2 << 61;
        // An end that is today or earlier leads to a fresh batch: 60 moments from today, beginning
        // with the first text whatever DAY_STARTED says.
        QTest::newRow("in the past") << -5 << 65 << 60 << 0 << 0 << 60;
        QTest::newRow("today") << 0 << 60 << 60 << 0 << 0 << 60;
    }
    void storedEnd()
    {
        QFETCH(int, endAhead);
        QFETCH(int, startedAgo);
        QFETCH(int, count);
        QFETCH(int, firstAhead);
        QFETCH(int, firstText);
        QFETCH(int, newEndAhead);
        RemindersFixture f(texts(7), QStringLiteral("2027-01-10T09:30:00"));
        const qint32 today = RemindersFixture::dayOf(f.tp.clock.nowUtc());
        f.tp.settings.setInt(kStarted, today - startedAgo);
        // Both days must be stored before the manager runs, since they decide what it schedules.
        f.tp.settings.setInt(kEnd, today + endAhead);
        NotificationManager manager(f.tp.platform(), f.catalogue());
        runScheduling(f, manager);

        const auto &pending = f.tp.notifications.pending;
        QCOMPARE(pending.size(), count);
        QCOMPARE(f.tp.settings.getInt(kEnd), today + newEndAhead);
        // An existing start day is kept, even when a fresh batch is made.
        QCOMPARE(f.tp.settings.getInt(kStarted), today - startedAgo);
        if (count == 0)
            return;
        // Turns the day number back into a date; the fixture's zone is UTC here, so local and UTC
        // dates agree.
        const QDate todayDate = QDate(1970, 1, 1).addDays(today);
        QCOMPARE(localDue(pending.first(), f.tp.clock.zone),
                 QDateTime(todayDate.addDays(firstAhead), QTime(20, 0), f.tp.clock.zone));
        QCOMPARE(localDue(pending.last(), f.tp.clock.zone).date(), todayDate.addDays(firstAhead + count - 1));
        QCOMPARE(pending.first().content.body, QStringLiteral("text %1").arg(firstText));
        QCOMPARE(pending[1].content.body, QStringLiteral("text %1").arg((firstText + 1) % 7));
    }

    // The worked example: a first start on day D, the next on day D + 37; day D + 60 gets nothing.
    void workedExampleLeavesOneDayOut()
    {
        RemindersFixture f(texts(7), QStringLiteral("2027-01-10T09:30:00"));
        const qint32 d = RemindersFixture::dayOf(f.tp.clock.nowUtc());
        {
            // The block destroys the first manager before the clock moves, as if the app had been
            // closed in between.
            NotificationManager first(f.tp.platform(), f.catalogue());
            runScheduling(f, first);
        }
        f.tp.clock.advanceSeconds(37LL * 86400);
        NotificationManager second(f.tp.platform(), f.catalogue());
        runScheduling(f, second);
        // The fake service keeps moments whose time has passed, so the first batch is still there
        // in full.
        QCOMPARE(f.tp.notifications.pending.size(), 60 + 37);
        // The second start is on day d + 37 and stores its own today + 61.
        QCOMPARE(f.tp.settings.getInt(kEnd), d + 98);
        QSet<QDate> days;
        for (const auto &p : f.tp.notifications.pending)
            days.insert(p.nextDueUtc.date());
        const QDate dDate = QDate(1970, 1, 1).addDays(d);
        QVERIFY(days.contains(dDate.addDays(59)));
        // The first batch covers d to d + 59 and stores d + 60 as its end. The second begins one
        // day after that end, so d + 60 falls between them.
        QVERIFY(!days.contains(dDate.addDays(60)));
        QVERIFY(days.contains(dDate.addDays(61)));
        // Index 60 is the first moment of the second batch; 37 days after the start, 37 % 7 picks
        // text 2.
        QCOMPARE(f.tp.notifications.pending[60].content.body, QStringLiteral("text 2"));
    }

    void oneTextCarriesEveryNotification()
    {
        RemindersFixture f({QStringLiteral("breathe")});
        NotificationManager manager(f.tp.platform(), f.catalogue());
        runScheduling(f, manager);
        QCOMPARE(f.tp.notifications.pending.size(), 60);
        for (const auto &p : f.tp.notifications.pending)
            QCOMPARE(p.content.body, QStringLiteral("breathe"));
    }

    void noTextsStoresNothing()
    {
        RemindersFixture f({});
        NotificationManager manager(f.tp.platform(), f.catalogue());
        runScheduling(f, manager);
        QVERIFY(f.tp.notifications.pending.isEmpty());
        // With nothing scheduled no end is stored, so the settings do not claim days that have no
        // moments.
        QVERIFY(!f.tp.settings.hasKey(kEnd));
    }

    // 20:00 local on every day across the spring change (Europe/Berlin, 28 March 2027)
    // and the autumn one (31 October 2027) is 19:00 UTC before and 18:00 UTC after.
    void daylightSavingChangeInsideTheBatch()
    {
        RemindersFixture f(texts(3), QStringLiteral("2027-03-10T09:30:00"), "Europe/Berlin");
        NotificationManager manager(f.tp.platform(), f.catalogue());
        runScheduling(f, manager);
        const auto &pending = f.tp.notifications.pending;
        QCOMPARE(pending.size(), 60);
        for (const auto &p : pending)
            QCOMPARE(localDue(p, f.tp.clock.zone).time(), QTime(20, 0));
        // Index 17 is 10 March plus 17 days, the last evening at UTC+1. The next one is at UTC+2,
        // so its UTC time is an hour earlier; steps of 24 hours would have drifted to 21:00 local.
        QCOMPARE(pending[17].nextDueUtc, QDateTime(QDate(2027, 3, 27), QTime(19, 0), Qt::UTC));
        QCOMPARE(pending[18].nextDueUtc, QDateTime(QDate(2027, 3, 28), QTime(18, 0), Qt::UTC));
    }

    void serviceFailureKeepsWhatWasScheduled()
    {
        RemindersFixture f(texts(7));
        f.tp.notifications.failAfter = 12;
        NotificationManager manager(f.tp.platform(), f.catalogue());
        // The test also fails if this message does not appear, so it checks the report as well as
        // silencing it.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("failed after 12 of 60")));
        runScheduling(f, manager);
        QCOMPARE(f.tp.notifications.pending.size(), 12);
        // The end is left unwritten because the batch was not completed.
        QVERIFY(!f.tp.settings.hasKey(kEnd));
    }

    void waitsForTheCatalogue()
    {
        TestPlatform tp;
        // The empty function offers no catalogue, so the run has nothing to read its texts from.
        NotificationManager manager(tp.platform(), {});
        manager.SetupNotifications();
        tp.loop.advance(1.0);
        QVERIFY(manager.isScheduling());
        // The start day is not stored while the run is still waiting for the catalogue.
        QVERIFY(!tp.settings.hasKey(kStarted));
    }

    // Off cancels the pending moments and no later start tops them up; the user's own
    // reminder stays. On again schedules a fresh batch at once.
    void dailyMomentsOffThenOn()
    {
        RemindersFixture f(texts(7));
        NotificationManager manager(f.tp.platform(), f.catalogue());
        // Nothing has been stored yet, so the moments are on by default.
        QVERIFY(manager.DailyMomentsOn());
        runScheduling(f, manager);
        QCOMPARE(f.tp.notifications.pending.size(), 60);
        // The user's own reminder differs from the moments in title and in repeating daily;
        // switching off must leave it alone.
        QCoro::waitFor(f.tp.notifications.ScheduleRepeating(
            3600 * 1000, {QStringLiteral("Mindfulness Reminder"), QStringLiteral("Take a moment now to meditate")},
            NotificationRepeat::Daily));

        manager.SetDailyMoments(false);
        f.tp.loop.advanceUntil([&] { return !manager.isScheduling(); }, 5);
        QCOMPARE(f.tp.notifications.pending.size(), 1);
        QCOMPARE(f.tp.notifications.pending.first().content.title,
                 std::optional<QString>(QStringLiteral("Mindfulness Reminder")));
        // The default of -1 tells a stored 0 from a missing key.
        QCOMPARE(f.tp.settings.getInt(NotificationManager::PREFS_DAILY_MOMENTS, -1), 0);
        QVERIFY(!manager.DailyMomentsOn());

        // Forty days on, a start schedules nothing.
        f.tp.clock.setLocal(QStringLiteral("2027-02-19T09:30:00"));
        // A new manager has only the settings to learn from that the moments are off.
        NotificationManager later(f.tp.platform(), f.catalogue());
        runScheduling(f, later);
        QCOMPARE(f.tp.notifications.pending.size(), 1);

        // Switching on starts a run by itself; SetupNotifications() is not called here.
        later.SetDailyMoments(true);
        f.tp.loop.advanceUntil([&] { return !later.isScheduling(); }, 5);
        const qint32 today = RemindersFixture::dayOf(f.tp.clock.nowUtc());
        QCOMPARE(f.tp.notifications.pending.size(), 61);
        QCOMPARE(f.tp.settings.getInt(kEnd), today + 60);
        QList<PendingNotification> moments;
        // The reminder repeats and the moments do not, so this filter leaves out the reminder.
        for (const auto &p : f.tp.notifications.pending)
            if (p.repeat == NotificationRepeat::None)
                moments.append(p);
        QCOMPARE(moments.size(), 60);
        QCOMPARE(localDue(moments.first(), f.tp.clock.zone),
                 QDateTime(QDate(2027, 2, 19), QTime(20, 0), f.tp.clock.zone));
        // A fresh batch starts at the first text.
        QCOMPARE(moments.first().content.body, QStringLiteral("text 0"));
    }

    // A choice that is the stored one changes nothing.
    void theSameChoiceAgainDoesNothing()
    {
        RemindersFixture f(texts(3));
        NotificationManager manager(f.tp.platform(), f.catalogue());
        runScheduling(f, manager);
        // The pending count alone would not reveal a batch that was cancelled and scheduled again;
        // the number of calls does.
        const int calls = f.tp.notifications.scheduleCalls;
        manager.SetDailyMoments(true);
        // Gives a wrongly started run time to show itself.
        f.tp.loop.advance(0.5);
        QVERIFY(!manager.isScheduling());
        QCOMPARE(f.tp.notifications.scheduleCalls, calls);
        QCOMPARE(f.tp.notifications.pending.size(), 60);
    }

    void startsWithTheLoaderAndTakesTheSingletonPlace()
    {
        RemindersFixture f(texts(2));
        const Platform platform = f.tp.platform();
        // The factory captures f by reference, so the fixture must outlive the loader; declaring
        // it first ensures that.
        ApplicationLoader loader(
            platform.audio, {{QStringLiteral("NotificationManager"), [platform, &f]() -> QObject * {
                                  return new NotificationManager(platform, f.catalogue(), ApplicationLoader::Instance);
                              }}});
        loader.Start();
        f.tp.loop.advanceUntil(
            [&] {
                // Instance can still be null while the loader works, so it is tested before it is
                // used.
                return loader.isLoaded() && NotificationManager::Instance &&
                    !NotificationManager::Instance->isScheduling();
            },
            5);
        QVERIFY(NotificationManager::Instance);
        QCOMPARE(NotificationManager::Instance->objectName(), QStringLiteral("__NotificationManager__"));
        QCOMPARE(f.tp.notifications.runtimeInitializations, 1);
        QCOMPARE(f.tp.notifications.pending.size(), 60);

        NotificationManager newer(platform, f.catalogue());
        // Once initialised, the newer manager takes over Instance although the loader's one still
        // exists.
        QCoro::waitFor(newer.Initialize());
        QCOMPARE(NotificationManager::Instance, &newer);
        // The run time was initialised already.
        QCOMPARE(f.tp.notifications.runtimeInitializations, 1);
    }
};

QTEST_GUILESS_MAIN(TestNotificationManager)
#include "tst_notification_manager.moc"
