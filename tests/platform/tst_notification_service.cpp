/*
 * Checks how scheduled notifications are kept in a store file and shown when their time comes. The
 * Service fixture ties a LocalNotificationService to a clock the test sets and a presenter that
 * records what it accepted, so a case moves time by hand and reads the outcome from the delivery
 * report, the pending list and the presenter. Runs share state through the store directory: a
 * second Service, or a bare NotificationStore, on the same directory plays another process. The
 * clock has to be set before scheduling by delay or delivering, since the expected moments are
 * reckoned from it.
 */
#include "CriticalCounter.h"
#include "FakeWallClock.h"
#include "platform/notifications/INotificationPresenter.h"
#include "platform/system/InlineTaskRunner.h"
#include "platform/notifications/LocalNotificationService.h"
#include "platform/notifications/NotificationStore.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <nlohmann/json.hpp>
#include <unistd.h>

using namespace dz;

namespace {

// Plays the notification daemon with two independent switches: reachable answers whether a daemon
// is there at all, accepts whether it takes a given notification. Show does not look at reachable,
// so a case can have a daemon that is present but refuses.
class FakePresenter : public INotificationPresenter {
public:
    QCoro::Task<bool> IsReachable() override { co_return reachable; }
    QCoro::Task<bool> Show(QString identifier, QString title, QString body) override
    {
        // A refused show leaves no record, so shown lists accepted notifications only.
        if (!accepts)
            co_return false;
        shown.append({identifier, title, body});
        co_return true;
    }
    struct Shown {
        QString id, title, body;
    };
    bool reachable = true;
    bool accepts = true;
    QList<Shown> shown;
};

NotificationContent content(const QString &body, const QString &title = QStringLiteral("Mindfulness Moment"))
{
    return {title, body};
}

// The service is given the addresses of the clock, runner and presenter. Members are built in the
// order of declaration and destroyed in reverse, so service has to stay last: it is then made
// after the three and goes before them.
struct Service {
    explicit Service(const QString &dir) : service(dir, &clock, &tasks, &presenter) { }
    template<typename T>
    T run(QCoro::Task<T> task)
    {
        return QCoro::waitFor(std::move(task));
    }
    QString at(const QString &isoLocal, const NotificationContent &c)
    {
        // The text carries no zone, so parsing reads it in the machine's own. Only its date and
        // time are taken over and joined to the fake clock's zone: "2027-01-10T20:00:00" with the
        // clock in Berlin means 19:00 UTC wherever the test runs.
        const QDateTime local = QDateTime::fromString(isoLocal, Qt::ISODate);
        // The result is dereferenced unchecked, so this helper is for moments whose scheduling is
        // expected to succeed.
        return *run(service.ScheduleAt(QDateTime(local.date(), local.time(), clock.zone), c));
    }
    QList<PendingNotification> pending() { return run(service.GetPending()); }
    QStringList bodies()
    {
        QStringList out;
        for (const auto &p : pending())
            out.append(p.content.body);
        return out;
    }

    FakeWallClock clock;
    InlineTaskRunner tasks;
    FakePresenter presenter;
    LocalNotificationService service;
};

// A store file written as an older or damaged run may have left it.
void writeStore(const QString &dir, const nlohmann::json &notifications)
{
    QFile file(dir + QLatin1Char('/') + NotificationStore::FILE_NAME);
    // A failed QVERIFY here returns from this helper, not from the test that called it; the
    // failure is still recorded.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The bytes are flushed when file goes out of scope, so the store is complete by the time the
    // caller makes its Service.
    file.write(QByteArray::fromStdString(nlohmann::json{{"version", 1}, {"notifications", notifications}}.dump()));
}

nlohmann::json storedEntries(const QString &dir)
{
    // Gives the raw list from disk, past the service. A file that cannot be opened gives null,
    // whose size() is 0 just as that of an empty list.
    QFile file(dir + QLatin1Char('/') + NotificationStore::FILE_NAME);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false)["notifications"];
}

// A process id that no process has (beyond the kernel's largest): a run that has ended.
constexpr qint64 ENDED_RUN = std::numeric_limits<pid_t>::max();

} // namespace

// Qt Test runs the private slots as cases, and a slot named with _data supplies the rows for its
// namesake. Cases that touch a store make their own QTemporaryDir, so nothing carries over from
// one to the next.
class TestNotificationService : public QObject {
    Q_OBJECT
private slots:
    void storeSurvivesARestart()
    {
        QTemporaryDir dir;
        QString once, daily;
        {
            // The first run lives in this block, so it is destroyed before the second one opens
            // the same directory; the identifiers are declared outside to outlive it.
            Service s(dir.path());
            s.clock.setLocal(QStringLiteral("2027-01-10T09:30:00"), "Europe/Berlin");
            once = s.at(QStringLiteral("2027-01-10T20:00:00"), content(QStringLiteral("breathe")));
            // 09:30 in Berlin is 08:30 UTC in January. An hour's delay therefore falls at 09:30
            // UTC, and the daily wall-clock time kept with it is 10:30.
            daily = *s.run(s.service.ScheduleRepeating(
                3600 * 1000, content(QStringLiteral("sit"), QStringLiteral("Mindfulness Reminder")),
                NotificationRepeat::Daily));
        }
        // This clock is left unset: the moments and the local time compared below come from the
        // file.
        Service s(dir.path());
        const auto pending = s.pending();
        QCOMPARE(pending.size(), 2);
        // The daily one was scheduled second but is listed first, because the list runs by due
        // moment: 09:30 UTC comes before 19:00 UTC.
        QCOMPARE(pending[0].identifier, daily);
        QCOMPARE(pending[0].repeat, NotificationRepeat::Daily);
        QCOMPARE(pending[0].localTime, QTime(10, 30));
        QCOMPARE(pending[0].nextDueUtc, QDateTime(QDate(2027, 1, 10), QTime(9, 30), Qt::UTC));
        QCOMPARE(pending[1].identifier, once);
        QCOMPARE(pending[1].content.title, std::optional<QString>(QStringLiteral("Mindfulness Moment")));
        QCOMPARE(pending[1].content.body, QStringLiteral("breathe"));
        QCOMPARE(pending[1].nextDueUtc, QDateTime(QDate(2027, 1, 10), QTime(19, 0), Qt::UTC));
        QCOMPARE(pending[1].repeat, NotificationRepeat::None);
    }

    void identifiersAreUnique()
    {
        QTemporaryDir dir;
        Service s(dir.path());
        QSet<QString> ids;
        // All twenty share moment and title, so an identifier derived from these alone would
        // repeat; the set drops repeats and would end up smaller than 20.
        for (int i = 0; i < 20; ++i)
            ids.insert(s.at(QStringLiteral("2027-02-01T20:00:00"), content(QString::number(i))));
        QCOMPARE(ids.size(), 20);
        QVERIFY(!ids.contains(QString()));
    }

    void cancelRemovesOnlyThatOne()
    {
        QTemporaryDir dir;
        Service s(dir.path());
        s.at(QStringLiteral("2027-02-01T20:00:00"), content(QStringLiteral("a")));
        const QString b = s.at(QStringLiteral("2027-02-02T20:00:00"), content(QStringLiteral("b")));
        s.at(QStringLiteral("2027-02-03T20:00:00"), content(QStringLiteral("c")));
        QVERIFY(s.run(s.service.Cancel(b)));
        // Cancelling an identifier that is not in the store also reports success, and leaves the
        // others alone.
        QVERIFY(s.run(s.service.Cancel(QStringLiteral("unknown"))));
        QCOMPARE(s.bodies(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    }

    void unreadableStoreIsMovedAside_data()
    {
        // Three depths of damage: text cut off in the middle, valid JSON of the wrong shape, and a
        // proper list with one entry lacking "due". The last shows that a single such entry sets
        // the whole file aside.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{\"notifications\": [");
        QTest::newRow("not a list") << QByteArray("{\"notifications\": 3}");
        QTest::newRow("an entry without a moment")
            << QByteArray("{\"notifications\": [{\"id\": \"x\", \"body\": \"b\"}]}");
    }
    void unreadableStoreIsMovedAside()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QFile file(dir.filePath(NotificationStore::FILE_NAME));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        Service s(dir.path());
        // Has to be announced before the store is first read, since that is when the message
        // appears. Qt Test also fails the case if the announced message never comes.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("moved aside to .*notifications.json.bad-")));
        QVERIFY(s.pending().isEmpty());
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("notifications.json.bad-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The damaged file is kept byte for byte under its new name, so its content can still be
        // recovered by hand.
        QCOMPARE(kept.readAll(), bytes);
        // With the bad file out of the way the store starts empty and takes new entries as usual.
        s.at(QStringLiteral("2027-02-01T20:00:00"), content(QStringLiteral("after")));
        QCOMPARE(s.bodies(), QStringList{QStringLiteral("after")});
    }

    // Due at 12:00 UTC: a minute late and eleven hours late are shown once; thirteen
    // hours late is dropped unseen; a later one waits.
    void deliversWhatIsDue()
    {
        QTemporaryDir dir;
        Service s(dir.path());
        s.clock.setLocal(QStringLiteral("2027-01-10T12:00:00"));
        s.at(QStringLiteral("2027-01-10T11:59:00"), content(QStringLiteral("a minute late")));
        s.at(QStringLiteral("2027-01-10T01:00:00"), content(QStringLiteral("eleven hours late")));
        // From 23:00 the day before to 12:00 is thirteen hours. Together with the eleven-hour
        // entry this puts the limit for late showing somewhere between the two.
        s.at(QStringLiteral("2027-01-09T23:00:00"), content(QStringLiteral("thirteen hours late")));
        // A moment equal to the current time already counts as due.
        s.at(QStringLiteral("2027-01-10T12:00:00"), content(QStringLiteral("now")));
        s.at(QStringLiteral("2027-01-10T12:01:00"), content(QStringLiteral("later")));
        const auto report = s.run(s.service.DeliverDue());
        QVERIFY(report.reachable);
        QCOMPARE(report.shown.size(), 3);
        QCOMPARE(report.dropped, 1);
        QStringList shown;
        for (const auto &n : s.presenter.shown)
            shown.append(n.body);
        // Sorted because the order of showing is not part of what is checked.
        shown.sort();
        QCOMPARE(
            shown,
            (QStringList{QStringLiteral("a minute late"), QStringLiteral("eleven hours late"), QStringLiteral("now")}));
        QCOMPARE(s.presenter.shown.first().title, QStringLiteral("Mindfulness Moment"));
        QCOMPARE(s.bodies(), QStringList{QStringLiteral("later")});
        // A second run shows nothing again.
        QCOMPARE(s.run(s.service.DeliverDue()).shown.size(), 0);
    }

    void nextDailyKeepsTheWallClockTime_data()
    {
        QTest::addColumn<QDateTime>("due");
        QTest::addColumn<QDateTime>("next");
        const QTimeZone berlin("Europe/Berlin");
        // From 08:15 winter time (07:15 UTC) to 08:15 summer time (06:15 UTC) is 23 hours, so
        // adding a fixed 86400 seconds would land on 09:15.
        QTest::newRow("spring change") << QDateTime(QDate(2027, 3, 27), QTime(8, 15), berlin)
                                       << QDateTime(QDate(2027, 3, 28), QTime(8, 15), berlin);
        // The reverse case: 20:00 is 18:00 UTC before the change and 19:00 UTC after it, 25 hours
        // apart.
        QTest::newRow("autumn change") << QDateTime(QDate(2027, 10, 30), QTime(20, 0), berlin)
                                       << QDateTime(QDate(2027, 10, 31), QTime(20, 0), berlin);
        QTest::newRow("an ordinary day") << QDateTime(QDate(2027, 1, 30), QTime(23, 59), berlin)
                                         << QDateTime(QDate(2027, 1, 31), QTime(23, 59), berlin);
    }
    void nextDailyKeepsTheWallClockTime()
    {
        QFETCH(QDateTime, due);
        QFETCH(QDateTime, next);
        // The due moment is also passed as the current time. The answer has to lie after it, so
        // the next day's moment is expected and not the same one again.
        const qint64 got =
            NotificationStore::nextDaily(due.toSecsSinceEpoch(), due.time(), due.timeZone(), due.toSecsSinceEpoch());
        QCOMPARE(QDateTime::fromSecsSinceEpoch(got, Qt::UTC), next.toUTC());
    }

    // A daily reminder at 08:15 in Berlin, shown on the morning of the spring change,
    // moves on to 08:15 local the next day: 06:15 UTC instead of 07:15.
    void dailyRepeatAcrossTheSpringChange()
    {
        QTemporaryDir dir;
        Service s(dir.path());
        s.clock.setLocal(QStringLiteral("2027-03-27T09:30:00"), "Europe/Berlin");
        // On the wall clock, 09:30 to 08:15 is 22 h 45 min; the skipped hour leaves 21 h 45 min.
        // Counted in UTC: 08:30 plus 21:45 is 06:15 on the 28th.
        const qint64 delay = qint64(21 * 3600 + 45 * 60) * 1000; // to 08:15 local on the 28th, an hour shorter
        s.run(s.service.ScheduleRepeating(delay, content(QStringLiteral("sit")), NotificationRepeat::Daily));
        QCOMPARE(s.pending().first().nextDueUtc, QDateTime(QDate(2027, 3, 28), QTime(6, 15), Qt::UTC));
        // Twenty seconds past the due moment, so the reminder is shown and then moved on.
        s.clock.setLocal(QStringLiteral("2027-03-28T08:15:20"), "Europe/Berlin");
        QCOMPARE(s.run(s.service.DeliverDue()).shown.size(), 1);
        const auto pending = s.pending();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().nextDueUtc, QDateTime(QDate(2027, 3, 29), QTime(6, 15), Qt::UTC));
        QCOMPARE(pending.first().nextDueUtc.toTimeZone(s.clock.zone).time(), QTime(8, 15));
    }

    // Three days off: the latest moment decides whether it is shown, once.
    void dailyRepeatAfterDaysOff_data()
    {
        QTest::addColumn<QString>("back");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QDateTime>("next");
        // The reminder was due at 08:15 on the 10th, 11th, 12th and 13th. Only the last of these
        // is measured: two hours late is shown, thirteen hours late is not, and both rows go on to
        // the 14th.
        QTest::newRow("two hours after the latest")
            << "2027-01-13T10:15:00" << 1 << QDateTime(QDate(2027, 1, 14), QTime(8, 15), Qt::UTC);
        QTest::newRow("thirteen hours after it")
            << "2027-01-13T21:15:00" << 0 << QDateTime(QDate(2027, 1, 14), QTime(8, 15), Qt::UTC);
    }
    void dailyRepeatAfterDaysOff()
    {
        QFETCH(QString, back);
        QFETCH(int, shown);
        QFETCH(QDateTime, next);
        QTemporaryDir dir;
        Service s(dir.path());
        s.clock.setLocal(QStringLiteral("2027-01-10T08:00:00"));
        s.run(s.service.ScheduleRepeating(15 * 60 * 1000, content(QStringLiteral("sit")), NotificationRepeat::Daily));
        s.clock.setLocal(back);
        const auto report = s.run(s.service.DeliverDue());
        QCOMPARE(report.shown.size(), shown);
        // The missed days count as one notification in the report, either shown or dropped, never
        // as one per day.
        QCOMPARE(report.dropped, 1 - shown);
        QCOMPARE(s.pending().first().nextDueUtc, next);
    }

    // A daily one whose moment lies years or ages back moves on to its next moment
    // at once, and today's moment, two hours ago, is shown.
    void longOverdueDailyMovesOnAtOnce_data()
    {
        QTest::addColumn<qint64>("due");
        QTest::newRow("three years ago") << QDateTime(QDate(2024, 1, 13), QTime(8, 15), Qt::UTC).toSecsSinceEpoch();
        QTest::newRow("year -10000") << QDateTime(QDate(-10000, 1, 13), QTime(8, 15), Qt::UTC).toSecsSinceEpoch();
        // Roughly 317,000 years back. Reaching the present a day at a time would take about 116
        // million steps, so this row needs a direct jump.
        QTest::newRow("-10^13 seconds") << qint64(-10'000'000'000'000LL);
    }
    void longOverdueDailyMovesOnAtOnce()
    {
        QFETCH(qint64, due);
        QTemporaryDir dir;
        // The outer braces make a list of one object, the shape the store expects under
        // "notifications". Writing the file directly gets in a past that ordinary scheduling would
        // not produce here.
        writeStore(dir.path(),
                   {{{"id", "d"}, {"body", "sit"}, {"due", due}, {"repeat", "daily"}, {"localTime", "08:15:00"}}});
        Service s(dir.path());
        s.clock.setLocal(QStringLiteral("2027-01-13T10:15:00"));
        const auto report = s.run(s.service.DeliverDue());
        QCOMPARE(report.shown, QStringList{QStringLiteral("d")});
        QCOMPARE(s.pending().first().nextDueUtc, QDateTime(QDate(2027, 1, 14), QTime(8, 15), Qt::UTC));
    }

    // A stored moment that is no time at all is dropped and said, never shown; the
    // file no longer holds it.
    void unusableMomentIsDropped_data()
    {
        QTest::addColumn<qint64>("due");
        QTest::addColumn<bool>("daily");
        QTest::newRow("smallest, one-off") << std::numeric_limits<qint64>::min() << false;
        QTest::newRow("smallest, daily") << std::numeric_limits<qint64>::min() << true;
        QTest::newRow("largest, one-off") << std::numeric_limits<qint64>::max() << false;
        // A hundred times further back than the oldest moment accepted in
        // longOverdueDailyMovesOnAtOnce, and no longer usable even for a daily entry.
        QTest::newRow("-10^15 seconds, daily") << qint64(-1'000'000'000'000'000LL) << true;
    }
    void unusableMomentIsDropped()
    {
        QFETCH(qint64, due);
        QFETCH(bool, daily);
        QTemporaryDir dir;
        nlohmann::json bad = {{"id", "bad"}, {"body", "absurd"}, {"due", due}};
        // A daily entry could be moved on from its stored local time; the daily rows check that an
        // unusable moment is not rescued that way.
        if (daily) {
            bad["repeat"] = "daily";
            bad["localTime"] = "08:15:00";
        }
        const qint64 hourAgo = QDateTime(QDate(2027, 1, 13), QTime(9, 15), Qt::UTC).toSecsSinceEpoch();
        // An hour-old valid entry sits beside the bad one. It has to be shown, so an absurd number
        // costs only its own entry, whereas a missing "due" sets the whole file aside.
        writeStore(dir.path(), {bad, {{"id", "good"}, {"body", "fine"}, {"due", hourAgo}}});
        Service s(dir.path());
        s.clock.setLocal(QStringLiteral("2027-01-13T10:15:00"));
        // Made before the timer is turned on, so messages from that step and from the delivery are
        // counted together; one is expected in all.
        CriticalCounter errors;
        s.service.setDeliveryTimerEnabled(true);
        const auto report = s.run(s.service.DeliverDue());
        QCOMPARE(report.shown, QStringList{QStringLiteral("good")});
        QCOMPARE(errors.count(QStringLiteral("is not a usable time")), 1);
        QVERIFY(s.pending().isEmpty());
        // QCOMPARE wants the same type on both sides, hence the std::size_t.
        QCOMPARE(storedEntries(dir.path()).size(), std::size_t(0));
    }

    // A show that a run took on stays in the store until the notification service
    // accepted it: a run that ended before that (killed) leaves it to the next one,
    // which shows it once more; after a second such run it is given up.
    void showOfAnEndedRunIsTakenOnOnce_data()
    {
        QTest::addColumn<int>("endedRuns");
        QTest::addColumn<int>("shown");
        // The entries are a, b, c and the daily one. After one ended run all four are shown; after
        // two, all four are dropped.
        QTest::newRow("one run ended before showing") << 1 << 4;
        QTest::newRow("two runs ended before showing") << 2 << 0;
    }
    void showOfAnEndedRunIsTakenOnOnce()
    {
        QFETCH(int, endedRuns);
        QFETCH(int, shown);
        QTemporaryDir dir;
        Service s(dir.path());
        s.clock.setLocal(QStringLiteral("2027-01-10T12:00:00"));
        for (const char *body : {"a", "b", "c"})
            s.at(QStringLiteral("2027-01-10T11:00:00"), content(QString::fromLatin1(body)));
        // A negative delay puts the daily moment a minute back, at 11:59, so it is due along with
        // the other three.
        s.run(s.service.ScheduleRepeating(-60 * 1000, content(QStringLiteral("daily")), NotificationRepeat::Daily));
        // Plays the run that was killed: it claims the shows under a process id that does not
        // exist and never reports how they went.
        NotificationStore store(dir.path());
        // The second round gets all four again, because the holder of the first claim is no longer
        // running.
        for (int run = 0; run < endedRuns; ++run)
            QCOMPARE(store.claimDue(s.clock.now.toSecsSinceEpoch(), s.clock.zone, ENDED_RUN)->show.size(), 4);
        // Still pending, as far as anyone asks.
        QCOMPARE(s.pending().size(), 4);

        const auto report = s.run(s.service.DeliverDue());
        QCOMPARE(report.shown.size(), shown);
        QCOMPARE(report.dropped, 4 - shown);
        QCOMPARE(s.presenter.shown.size(), shown);
        // The one-off entries are gone whether shown or given up. The daily one loses just that
        // day's moment and stays, due at 11:59 the next day.
        QCOMPARE(s.bodies(), QStringList{QStringLiteral("daily")});
        QCOMPARE(s.pending().first().nextDueUtc, QDateTime(QDate(2027, 1, 11), QTime(11, 59), Qt::UTC));
        QCOMPARE(s.run(s.service.DeliverDue()).shown.size(), 0);
    }

    // A show that a live run took on is its own: another run neither shows it
    // nor drops it, and the delivery timer does not spin on it.
    void showOfALiveRunIsLeftToIt()
    {
        QTemporaryDir dir;
        Service s(dir.path());
        s.clock.setLocal(QStringLiteral("2027-01-10T12:00:00"));
        s.at(QStringLiteral("2027-01-10T11:00:00"), content(QStringLiteral("a")));
        NotificationStore store(dir.path());
        // The parent's id belongs to a process that is running and is not this one, which is what
        // a claim by another live run looks like.
        QCOMPARE(store.claimDue(s.clock.now.toSecsSinceEpoch(), s.clock.zone, qint64(::getppid()))->show.size(), 1);
        const auto report = s.run(s.service.DeliverDue());
        QVERIFY(report.shown.isEmpty());
        QCOMPARE(report.dropped, 0);
        QCOMPARE(s.bodies(), QStringList{QStringLiteral("a")});
        s.service.setDeliveryTimerEnabled(true);
        // The entry was due at 11:00; the timer waits until twelve hours and one second after
        // that. Set for the past moment itself, it would fire again and again while the other run
        // holds the claim.
        QCOMPARE(s.service.timerDueUtc(),
                 std::optional<QDateTime>(QDateTime(QDate(2027, 1, 10), QTime(23, 0, 1), Qt::UTC)));
    }

    // What a run killed at the wrong moment leaves at the lock path blocks no
    // delivery: a directory is moved aside once, with what it holds; an empty lock
    // file that nobody holds is taken over.
    void leftoverLockDoesNotBlockTheStore_data()
    {
        QTest::addColumn<bool>("directory");
        QTest::newRow("a directory") << true;
        QTest::newRow("an empty file without owner") << false;
    }
    void leftoverLockDoesNotBlockTheStore()
    {
        QFETCH(bool, directory);
        QTemporaryDir dir;
        const QString lockPath = dir.filePath(NotificationStore::LOCK_NAME);
        if (directory) {
            // The inner directory makes the leftover non-empty, so it cannot simply be removed as
            // an empty one, and its presence after the move shows that the content went along.
            QVERIFY(QDir(dir.path()).mkpath(NotificationStore::LOCK_NAME + QStringLiteral("/inside")));
        } else {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            // Backdated by five seconds so the lock does not look freshly made. The file has to be
            // open for its time to be set.
            QVERIFY(lock.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-5), QFileDevice::FileModificationTime));
        }
        Service s(dir.path());
        s.clock.setLocal(QStringLiteral("2027-01-10T12:00:00"));
        CriticalCounter errors;
        s.at(QStringLiteral("2027-01-10T11:00:00"), content(QStringLiteral("a")));
        const auto report = s.run(s.service.DeliverDue());
        QVERIFY(!report.storeFailed);
        QCOMPARE(report.shown.size(), 1);
        // Scheduling and delivery both go through the lock, yet the directory is reported once:
        // the first access moves it away and the next finds the path free.
        QCOMPARE(errors.count(QStringLiteral("is not a lock file")), directory ? 1 : 0);
        QCOMPARE(errors.count(QStringLiteral("locked by another process")), 0);
        const QStringList aside =
            QDir(dir.path()).entryList({NotificationStore::LOCK_NAME + QStringLiteral(".bad-*")}, QDir::Dirs);
        QCOMPARE(aside.size(), directory ? 1 : 0);
        // The list is empty in the other row, so first() may be called only here.
        if (directory)
            QVERIFY(QFileInfo(dir.filePath(aside.first() + QStringLiteral("/inside"))).isDir());
    }

    void noDaemonKeepsEverythingPendingAndSaysSoOnce()
    {
        QTemporaryDir dir;
        Service s(dir.path());
        s.clock.setLocal(QStringLiteral("2027-01-10T12:00:00"));
        s.at(QStringLiteral("2027-01-10T11:00:00"), content(QStringLiteral("due")));
        s.presenter.reachable = false;
        {
            // The counter spans both failing deliveries: each report says unreachable, but the
            // message is logged for the first one only.
            CriticalCounter errors;
            const auto first = s.run(s.service.DeliverDue());
            const auto second = s.run(s.service.DeliverDue());
            QVERIFY(!first.reachable);
            QVERIFY(!second.reachable);
            QCOMPARE(errors.count(QStringLiteral("no notification daemon")), 1);
        }
        QCOMPARE(s.bodies(), QStringList{QStringLiteral("due")});
        s.presenter.reachable = true;
        // The entry went through two failed deliveries and is still shown, so an absent daemon
        // does not use up the attempts that a run ended in mid-show does.
        QCOMPARE(s.run(s.service.DeliverDue()).shown.size(), 1);
        QVERIFY(s.pending().isEmpty());
    }

    void refusedShowIsPutBack()
    {
        QTemporaryDir dir;
        Service s(dir.path());
        s.clock.setLocal(QStringLiteral("2027-01-10T12:00:00"));
        s.at(QStringLiteral("2027-01-10T11:00:00"), content(QStringLiteral("once")));
        s.run(s.service.ScheduleRepeating(-60 * 1000, content(QStringLiteral("daily")), NotificationRepeat::Daily));
        // Taken before the refusal as the reference. Delivery must restore the one-off entry and
        // also the daily one's original 11:59, not leave it on tomorrow's moment.
        const auto before = s.pending();
        s.presenter.accepts = false;
        const auto report = s.run(s.service.DeliverDue());
        QVERIFY(report.shown.isEmpty());
        const auto after = s.pending();
        QCOMPARE(after.size(), 2);
        // Comparing by position works because the list runs by due moment, 11:00 before 11:59, and
        // neither moment may change.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(after[i].identifier, before[i].identifier);
            QCOMPARE(after[i].nextDueUtc, before[i].nextDueUtc);
        }
    }

    void timerIsSetForTheSoonest()
    {
        QTemporaryDir dir;
        Service s(dir.path());
        s.clock.setLocal(QStringLiteral("2027-01-10T12:00:00"));
        s.service.setDeliveryTimerEnabled(true);
        // Enabled but with nothing pending, the timer has no due moment.
        QVERIFY(!s.service.timerDueUtc());
        s.at(QStringLiteral("2027-01-12T20:00:00"), content(QStringLiteral("later")));
        // Scheduled after the later one, so the timer already set for the 12th has to be brought
        // forward; cancelling this one sends it back there.
        const QString soon = s.at(QStringLiteral("2027-01-10T20:00:00"), content(QStringLiteral("soon")));
        QCOMPARE(s.service.timerDueUtc(),
                 std::optional<QDateTime>(QDateTime(QDate(2027, 1, 10), QTime(20, 0), Qt::UTC)));
        s.run(s.service.Cancel(soon));
        QCOMPARE(s.service.timerDueUtc(),
                 std::optional<QDateTime>(QDateTime(QDate(2027, 1, 12), QTime(20, 0), Qt::UTC)));
        s.service.setDeliveryTimerEnabled(false);
        // Turning delivery off clears the timer although an entry is still pending.
        QVERIFY(!s.service.timerDueUtc());
    }
};

// Runs the cases under a QCoreApplication, so no display is needed. The .moc include is required
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestNotificationService)
#include "tst_notification_service.moc"
