// Runs inside a private session bus (dbus-run-session): a small notification
// daemon of its own receives what the service shows.
#include "platform/system/InlineTaskRunner.h"
#include "platform/system/SystemWallClock.h"
#include "platform/notifications/FreedesktopNotifier.h"
#include "platform/notifications/LocalNotificationService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace dz;

namespace {

// The interface carries the same name as the service, so sendSignal() uses this string as the
// interface too.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

// Stands in for the desktop's notification daemon and records what it is asked to show. An id is
// the length of calls after the new entry is added, so the first notification gets 1, and clearing
// calls starts the ids again at 1. QDBusContext gives the slots access to the message being
// handled, which the held answers need.
class FakeNotificationDaemon : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The Notify arguments the tests can look at; the id to replace and the display timeout are
    // dropped.
    struct Call {
        QString app, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    // In order of arrival, held calls included: a notification counts as received even while its
    // answer is kept back.
    QList<Call> calls;
    // While set, Notify calls get no answer (a daemon that is slow to take them).
    bool hold = false;
    // Counts calls that were held since the last init(); answering them does not lower it.
    int held = 0;
    QList<QDBusMessage> heldCalls;

    // Answers the held calls now, with the ids they would have had.
    void answerHeld(QDBusConnection bus)
    {
        // The list is emptied before the replies go out, so a second call does not answer the same
        // message twice.
        for (const QDBusMessage &m : std::exchange(heldCalls, {}))
            bus.send(m.createReply(uint(calls.size())));
    }

public slots:
    uint Notify(const QString &app, uint, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        calls.append({app, icon, summary, body, actions, hints});
        if (hold) {
            // Tells QtDBus to ignore this slot's return value. The caller keeps waiting until
            // answerHeld() replies, or gets no answer if that is not called.
            setDelayedReply(true);
            ++held;
            // The message is only available while the slot runs, so a copy is kept to build the
            // reply from later.
            heldCalls.append(message());
        }
        return uint(calls.size());
    }
    // QtDBus sends the return value first and the reference parameters after it, which gives the
    // reply order name, vendor, version, spec version.
    QString GetServerInformation(QString &vendor, QString &version, QString &spec)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    // Accepts the request but sends no NotificationClosed signal; tests send that signal
    // themselves.
    void CloseNotification(uint) { }
};

// Checks delivery over a real session bus, partly with notifiers inside this process and partly by
// starting the command line program as separate processes on a shared store directory. The fake
// daemon lives in this thread, so it can answer only while the event loop runs; that is why the
// tests wait with QTRY macros and QCoro::waitFor instead of blocking on a process.
class TestNotificationDelivery : public QObject {
    Q_OBJECT

    QDBusConnection m_bus{QStringLiteral("unused")};
    FakeNotificationDaemon m_daemon;

    // The signal is a broadcast without a destination, so a listener has to tell by the id whether
    // it is meant.
    void sendSignal(const QString &name, const QVariantList &args)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, name);
        signal.setArguments(args);
        QVERIFY(m_bus.send(signal));
    }

    QProcess *cli(const QString &dataDir, const QStringList &args,
                  QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
    {
        // Owned by the test object, so it outlives the test function. start() returns at once,
        // which lets two commands run side by side; the caller waits for the end.
        auto *p = new QProcess(this);
        p->setProgram(qEnvironmentVariable("DZ_CLI"));
        p->setArguments(QStringList{QStringLiteral("--data-dir"), dataDir} + args);
        p->setProcessEnvironment(env);
        p->start();
        return p;
    }

    // What a finished command printed on stdout.
    static nlohmann::json output(QProcess *p)
    {
        // Reading empties the process's buffer, so call this once per process, after it has ended.
        // Malformed text gives a discarded value instead of an exception.
        return nlohmann::json::parse(p->readAllStandardOutput().toStdString(), nullptr, false);
    }

    // Notifications due a minute ago, and a daily one due half a minute ago.
    static void scheduleDue(const QString &dir, int count)
    {
        // Fills the store in dir with count + 1 entries: the one-off ones and the daily one. The
        // service is gone again when this returns, before the caller starts a command on the same
        // directory.
        SystemWallClock clock;
        InlineTaskRunner tasks;
        FreedesktopNotifier presenter(QStringLiteral("Duzuzuda"), QString());
        LocalNotificationService service(dir, &clock, &tasks, &presenter);
        const QDateTime past = clock.nowUtc().addSecs(-60);
        // The numbered bodies are distinct, so a test can tell a lost notification from one shown
        // twice.
        for (int i = 0; i < count; ++i)
            QCoro::waitFor(
                service.ScheduleAt(past, {QStringLiteral("Mindfulness Moment"), QStringLiteral("text %1").arg(i)}));
        // The delay is in milliseconds; a negative one puts the first moment 30 seconds into the
        // past.
        QCoro::waitFor(service.ScheduleRepeating(
            -30000, {QStringLiteral("Mindfulness Reminder"), QStringLiteral("daily")}, NotificationRepeat::Daily));
    }

private slots:
    void initTestCase()
    {
        // Skipping here skips the whole test class, since no case can work without a bus.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run under dbus-run-session)");
        QVERIFY(!qEnvironmentVariableIsEmpty("DZ_CLI"));
        // The daemon gets a named connection of its own rather than the shared sessionBus() one.
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-daemon"));
        // The object is exported before the name is claimed, so a client that sees the name can
        // already call it.
        QVERIFY(m_bus.registerObject(kPath, &m_daemon, QDBusConnection::ExportAllSlots));
        QVERIFY(m_bus.registerService(kService));
    }

    void init()
    {
        // Also restarts the ids at 1, which the tests that send signals with uint(1) rely on.
        m_daemon.calls.clear();
        m_daemon.hold = false;
        m_daemon.heldCalls.clear();
        m_daemon.held = 0;
    }

    void showsWithTheAppsNameAndIconAndOpens()
    {
        FreedesktopNotifier notifier(QStringLiteral("Duzuzuda"), QStringLiteral("/opt/duzuzuda.svg"));
        QVERIFY(QCoro::waitFor(notifier.IsReachable()));
        // waitFor() runs a nested event loop, in which the daemon's Notify slot can answer
        // although it shares this thread.
        QVERIFY(QCoro::waitFor(notifier.Show(QStringLiteral("id-1"), QStringLiteral("Mindfulness Reminder"),
                                             QStringLiteral("Take a moment now to meditate"))));
        QCOMPARE(m_daemon.calls.size(), 1);
        const auto &call = m_daemon.calls.first();
        QCOMPARE(call.app, QStringLiteral("Duzuzuda"));
        QCOMPARE(call.icon, QStringLiteral("/opt/duzuzuda.svg"));
        QCOMPARE(call.summary, QStringLiteral("Mindfulness Reminder"));
        QCOMPARE(call.body, QStringLiteral("Take a moment now to meditate"));
        // The action key "default" is the one a daemon invokes when the notification itself is
        // clicked.
        QVERIFY(call.actions.contains(QStringLiteral("default")));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("duzuzuda"));

        QSignalSpy activated(&notifier, &INotificationPresenter::activated);
        QSignalSpy closed(&notifier, &INotificationPresenter::closed);
        // Sent first on purpose: signals from one connection arrive in order, so once the one for
        // id 1 has come through, this one has been dealt with as well.
        sendSignal(QStringLiteral("ActionInvoked"), {uint(99), QStringLiteral("default")}); // not ours
        sendSignal(QStringLiteral("ActionInvoked"), {uint(1), QStringLiteral("default")});
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, 10000);
        // The bus knows the notification as 1; the signal must carry the caller's own id instead.
        QCOMPARE(activated.first().first().toString(), QStringLiteral("id-1"));
        sendSignal(QStringLiteral("NotificationClosed"), {uint(1), uint(2)});
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
        QCOMPARE(closed.first().first().toString(), QStringLiteral("id-1"));
    }

    // Two deliverers started at the same moment on one store show every notification once.
    void twoDeliverersShowEachOnce()
    {
        QTemporaryDir dir;
        scheduleDue(dir.path(), 8);
        QProcess *a = cli(dir.path(), {QStringLiteral("notifications"), QStringLiteral("deliver-due")});
        QProcess *b = cli(dir.path(), {QStringLiteral("notifications"), QStringLiteral("deliver-due")});
        QTRY_VERIFY_WITH_TIMEOUT(a->state() == QProcess::NotRunning && b->state() == QProcess::NotRunning, 60000);
        QCOMPARE(a->exitCode(), 0);
        QCOMPARE(b->exitCode(), 0);
        const auto outA = output(a), outB = output(b);
        // How the work is split between the two is left open; only the sum is fixed: 8 one-off
        // notifications and the daily one.
        QCOMPARE(outA["shown"].size() + outB["shown"].size(), std::size_t(9));

        QStringList bodies;
        for (const auto &call : m_daemon.calls)
            bodies.append(call.body);
        QCOMPARE(bodies.size(), 9);
        // Nine bodies and nine distinct ones: none was shown twice and none is missing.
        QCOMPARE(QSet<QString>(bodies.begin(), bodies.end()).size(), 9);
        QVERIFY(bodies.contains(QStringLiteral("daily")));

        // Only the daily one is left, a day on.
        QProcess *list = cli(dir.path(), {QStringLiteral("notifications")});
        QTRY_VERIFY_WITH_TIMEOUT(list->state() == QProcess::NotRunning, 30000);
        const auto pending = output(list)["pending"];
        QCOMPARE(pending.size(), std::size_t(1));
        QCOMPARE(pending[0]["body"].get<std::string>(), std::string("daily"));
        QVERIFY(pending[0]["repeating"] == true);
        const QDateTime next =
            QDateTime::fromString(QString::fromStdString(pending[0]["nextDueUtc"].get<std::string>()), Qt::ISODate);
        // The daily one was due 30 seconds before it was scheduled, so its next moment is a little
        // less than 24 hours from now. Asking for 23 hours leaves room for the time the processes
        // took.
        QVERIFY(next > QDateTime::currentDateTimeUtc().addSecs(23 * 3600));
    }

    // A deliverer killed while its first notification waits for the daemon loses
    // none: the next run shows every one of them.
    void killedDelivererLosesNothing()
    {
        QTemporaryDir dir;
        scheduleDue(dir.path(), 5);
        // Must be set before the command starts, so that its first Notify call is caught without
        // an answer.
        m_daemon.hold = true;
        QProcess *killed = cli(dir.path(), {QStringLiteral("notifications"), QStringLiteral("deliver-due")});
        // From here the deliverer has handed over one notification and does not know whether it
        // was shown, which is the moment to kill it.
        QTRY_COMPARE_WITH_TIMEOUT(m_daemon.held, 1, 30000);
        killed->kill();
        QTRY_VERIFY_WITH_TIMEOUT(killed->state() == QProcess::NotRunning, 10000);
        // Proves that the kill ended the process and that it had not finished by itself.
        QCOMPARE(killed->exitStatus(), QProcess::CrashExit);

        m_daemon.hold = false;
        // Drops the call of the killed run. That notification was not confirmed, so the next run
        // shows it again and the count below is 5 + 1.
        m_daemon.calls.clear();
        QProcess *next = cli(dir.path(), {QStringLiteral("notifications"), QStringLiteral("deliver-due")});
        QTRY_VERIFY_WITH_TIMEOUT(next->state() == QProcess::NotRunning, 30000);
        QCOMPARE(next->exitCode(), 0);
        QCOMPARE(output(next)["shown"].size(), std::size_t(6));
        QStringList bodies;
        for (const auto &call : m_daemon.calls)
            bodies.append(call.body);
        // The order of delivery is not part of this check.
        bodies.sort();
        QCOMPARE(bodies,
                 (QStringList{QStringLiteral("daily"), QStringLiteral("text 0"), QStringLiteral("text 1"),
                              QStringLiteral("text 2"), QStringLiteral("text 3"), QStringLiteral("text 4")}));
    }

    // With --listen the deliverer waits for its notification to be opened or closed,
    // and ends as soon as it is closed.
    void listeningDelivererEndsWhenItsNotificationCloses()
    {
        QTemporaryDir dir;
        // Zero one-off notifications leaves just the daily one, so there is a single id to close.
        scheduleDue(dir.path(), 0);
        QProcess *run = cli(dir.path(),
                            {QStringLiteral("notifications"), QStringLiteral("deliver-due"), QStringLiteral("--listen"),
                             QStringLiteral("50")});
        QTRY_COMPARE_WITH_TIMEOUT(m_daemon.calls.size(), 1, 30000);
        // The notification has been received and the process is still there, so it is listening.
        QVERIFY(run->state() != QProcess::NotRunning);
        sendSignal(QStringLiteral("NotificationClosed"), {uint(m_daemon.calls.size()), uint(2)});
        // This wait has to stay shorter than the --listen limit, or a deliverer that merely ran
        // out of time would pass too.
        QTRY_VERIFY_WITH_TIMEOUT(run->state() == QProcess::NotRunning, 20000);
        QCOMPARE(run->exitCode(), 0);
        QCOMPARE(output(run)["shown"].size(), std::size_t(1));
    }

    // The daemon's close signal can reach the deliverer before the answer to its Notify call:
    // the close still counts, and the deliverer ends at once instead of at its time limit.
    void aCloseThatOvertakesTheNotifyAnswerStillEndsTheListener()
    {
        QTemporaryDir dir;
        scheduleDue(dir.path(), 0);
        m_daemon.hold = true;
        QProcess *run = cli(dir.path(),
                            {QStringLiteral("notifications"), QStringLiteral("deliver-due"), QStringLiteral("--listen"),
                             QStringLiteral("50")});
        QTRY_COMPARE_WITH_TIMEOUT(m_daemon.calls.size(), 1, 30000);
        // The Notify call is still unanswered, so the deliverer cannot yet know that id 1 is its
        // own.
        sendSignal(QStringLiteral("NotificationClosed"), {uint(1), uint(2)});
        m_daemon.hold = false;
        // Sent on the same connection as the signal, so the bus delivers it second. One call was
        // recorded, so the answer is id 1, the one just closed.
        m_daemon.answerHeld(m_bus);
        QTRY_VERIFY_WITH_TIMEOUT(run->state() == QProcess::NotRunning, 20000);
        QCOMPARE(run->exitCode(), 0);
        QCOMPARE(output(run)["shown"].size(), std::size_t(1));
    }

    // While the app runs, its one timer shows a notification at its moment, also one
    // that another process put in the store after the timer was set.
    void theRunningAppsTimerShowsThemAtTheirMoment()
    {
        QTemporaryDir dir;
        SystemWallClock clock;
        InlineTaskRunner tasks;
        FreedesktopNotifier presenter(QStringLiteral("Duzuzuda"), QString());
        LocalNotificationService app(dir.path(), &clock, &tasks, &presenter);
        app.setDeliveryTimerEnabled(true);
        // Puts the timer an hour away, far beyond the waits of this test.
        QCoro::waitFor(app.ScheduleAt(clock.nowUtc().addSecs(3600),
                                      {QStringLiteral("Mindfulness Moment"), QStringLiteral("later")}));
        QVERIFY(app.timerDueUtc());

        FreedesktopNotifier otherPresenter(QStringLiteral("Duzuzuda"), QString());
        // A second service on the same directory plays the part of the other process.
        LocalNotificationService other(dir.path(), &clock, &tasks, &otherPresenter);
        QCoro::waitFor(other.ScheduleRepeating(1000, {QStringLiteral("Mindfulness Reminder"), QStringLiteral("soon")},
                                               NotificationRepeat::Daily));
        // Due after 1 second, while the timer was set for an hour on: it can arrive in time only
        // if the app noticed the change in the store.
        QTRY_COMPARE_WITH_TIMEOUT(m_daemon.calls.size(), 1, 15000);
        QCOMPARE(m_daemon.calls.first().body, QStringLiteral("soon"));
        // Set again for the next moment: the daily one tomorrow comes after the one-off in an hour.
        QTRY_VERIFY_WITH_TIMEOUT(app.timerDueUtc() && *app.timerDueUtc() > clock.nowUtc().addSecs(3000), 5000);
    }

    void noDaemonOrNoBusKeepsThemPending_data()
    {
        QTest::addColumn<bool>("noBus");
        QTest::newRow("no daemon on the bus") << false;
        QTest::newRow("no session bus") << true;
    }
    void noDaemonOrNoBusKeepsThemPending()
    {
        QFETCH(bool, noBus);
        QTemporaryDir dir;
        scheduleDue(dir.path(), 2);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Either the child gets a bus address whose socket does not exist, or the bus stays and
        // the daemon gives up its name.
        if (noBus)
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
        else
            QVERIFY(m_bus.unregisterService(kService));
        QProcess *run = cli(dir.path(), {QStringLiteral("notifications"), QStringLiteral("deliver-due")}, env);
        QTRY_VERIFY_WITH_TIMEOUT(run->state() == QProcess::NotRunning, 30000);
        // Claimed again before the results are compared, because a failing comparison returns at
        // once and would leave later tests without a daemon.
        if (!noBus)
            QVERIFY(m_bus.registerService(kService));
        QCOMPARE(run->exitStatus(), QProcess::NormalExit);
        // Finding nobody to show the notifications is an ordinary outcome, not a failure of the
        // command.
        QCOMPARE(run->exitCode(), 0);
        QVERIFY(output(run)["reachable"] == false);
        const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
        // Said once for the run, not once for each of the three waiting notifications.
        QCOMPARE(errors.count(QStringLiteral("no notification daemon")), 1);
        QVERIFY(m_daemon.calls.isEmpty());

        QProcess *list = cli(dir.path(), {QStringLiteral("notifications")});
        QTRY_VERIFY_WITH_TIMEOUT(list->state() == QProcess::NotRunning, 30000);
        // Two one-off notifications and the daily one, all still in the store.
        QCOMPARE(output(list)["count"].get<int>(), 3);
    }
};

QTEST_GUILESS_MAIN(TestNotificationDelivery)
#include "tst_notification_delivery.moc"
