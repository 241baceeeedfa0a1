/*
 * Runs the command-line program as a separate process and checks its exit code, its JSON output
 * and its usage message. Since each call is a new process, what one call leaves for the next lives
 * in the data directory, so a sequence such as on, on, off also tests what was stored. The cases
 * cover malformed arguments, setting and clearing the user's reminder, and the daily moments,
 * which share the pending list with that reminder but are switched apart from it. The program's
 * path comes from the DZ_CLI environment variable.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using nlohmann::json;

// Qt Test runs the slots in the order they are declared, and the calls that name no directory
// share m_dir for the whole run. The bad times must therefore leave nothing stored, or the fresh
// state that onThenOff reads first would not be off at 08:00.
class TestReminderCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    struct Run {
        // Stays -1 when the process did not finish in time, so a comparison with 0 or 2 fails.
        int code = -1;
        json out;
        QString err;
    };

    Run cli(const QStringList &args, const QByteArray &zone = "America/New_York", const QString &dir = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child process alone, so its local times follow the chosen zone and not the
        // machine's.
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
        p.setProcessEnvironment(env);
        p.setProgram(qEnvironmentVariable("DZ_CLI"));
        p.setArguments(QStringList{QStringLiteral("--data-dir"), dir.isEmpty() ? m_dir.path() : dir} + args);
        p.start();
        if (!p.waitForFinished(60000))
            return {};
        Run r;
        r.code = p.exitCode();
        // With exceptions turned off, output that isn't JSON gives a discarded value instead of
        // throwing.
        r.out = json::parse(p.readAllStandardOutput().toStdString(), nullptr, false);
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

private slots:
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("DZ_CLI")); }

    void badTimesAreUsageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("hour 24") << QStringList{QStringLiteral("on"), QStringLiteral("24:00")};
        QTest::newRow("one minute digit") << QStringList{QStringLiteral("on"), QStringLiteral("7:5")};
        QTest::newRow("no time") << QStringList{QStringLiteral("on")};
        QTest::newRow("words") << QStringList{QStringLiteral("on"), QStringLiteral("noon")};
        QTest::newRow("unknown") << QStringList{QStringLiteral("maybe")};
    }
    void badTimesAreUsageErrors()
    {
        QFETCH(QStringList, args);
        const Run r = cli(QStringList{QStringLiteral("reminder")} + args);
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains(QLatin1String("usage: reminder")));
        const Run state = cli({QStringLiteral("reminder")});
        QVERIFY(state.out["on"] == false);
    }

    void onThenOff()
    {
        const Run fresh = cli({QStringLiteral("reminder")});
        QCOMPARE(fresh.code, 0);
        QVERIFY(fresh.out["on"] == false);
        QVERIFY(fresh.out["time"] == "08:00");

        const Run on = cli({QStringLiteral("reminder"), QStringLiteral("on"), QStringLiteral("21:05")});
        QCOMPARE(on.code, 0);
        QVERIFY(on.out["on"] == true);
        QVERIFY(on.out["time"] == "21:05");
        QVERIFY(on.out["shown"] == "9:05 PM");
        // 21 is 12 + 9, so the hour index is 9 and the half-day index 1.
        QVERIFY(on.out["hourIndex"] == 9 && on.out["minuteIndex"] == 5 && on.out["halfDayIndex"] == 1);
        const std::string local = on.out["pending"]["nextDueLocal"];
        // The match stops after the offset's first digit because New York is at -05:00 or -04:00
        // by season.
        QVERIFY2(QString::fromStdString(local).contains(QLatin1String("T21:05:00-0")), local.c_str());
        QVERIFY(on.out["pending"]["repeating"] == true);

        // A second "on" must replace the 21:05 reminder: the list then holds one entry, with the
        // new identifier.
        const Run again = cli({QStringLiteral("reminder"), QStringLiteral("on"), QStringLiteral("06:30")});
        const Run list = cli({QStringLiteral("notifications")});
        QCOMPARE(list.out["count"].get<int>(), 1);
        QVERIFY(list.out["pending"][0]["identifier"] == again.out["reminderId"]);
        QVERIFY(list.out["pending"][0]["title"] == "Mindfulness Reminder");

        const Run off = cli({QStringLiteral("reminder"), QStringLiteral("off")});
        QVERIFY(off.out["on"] == false);
        QVERIFY(off.out["reminderId"].is_null());
        QVERIFY(off.out["time"] == "06:30");
        QCOMPARE(cli({QStringLiteral("notifications")}).out["count"].get<int>(), 0);
    }

    // The daily moments switched off leave only the user's own reminder pending, and no
    // later start tops them up; switched on again, a fresh batch comes at once.
    void dailyMomentsOffLeavesOnlyTheReminder()
    {
        QTemporaryDir device;
        json notifications = json::array();
        for (int i = 0; i < 3; ++i)
            notifications.push_back({{"id", "t" + std::to_string(i)}, {"description", "text " + std::to_string(i)}});
        const json doc = {{"Meditations", json::array()}, {"Notifications", notifications}};
        QFile stored(device.filePath(QStringLiteral("appdata.json")));
        QVERIFY(stored.open(QIODevice::WriteOnly));
        // The inner document is stored as a string within the outer one, hence the two dumps.
        stored.write(QByteArray::fromStdString(json{{"id", "d"}, {"version", "1"}, {"json", doc.dump()}}.dump()));
        stored.close();
        const auto run = [&](const QStringList &args) { return cli(args, "America/New_York", device.path()); };
        const QStringList moments{QStringLiteral("--offline"), QStringLiteral("daily-moments")};

        Run state = run(moments);
        QCOMPARE(state.code, 0);
        QVERIFY(state.out["on"] == true);
        // Three texts still fill a batch of 60, so texts repeat; the user's reminder then makes
        // 61.
        QCOMPARE(state.out["pending"].get<int>(), 60);
        QCOMPARE(run({QStringLiteral("reminder"), QStringLiteral("on"), QStringLiteral("07:45")}).code, 0);
        QCOMPARE(run({QStringLiteral("notifications")}).out["count"].get<int>(), 61);

        state = run(moments + QStringList{QStringLiteral("off")});
        QCOMPARE(state.code, 0);
        QVERIFY(state.out["on"] == false && state.out["changed"] == true);
        // This count covers the moments alone: it is 0 while the full list still holds the
        // reminder.
        QCOMPARE(state.out["pending"].get<int>(), 0);
        const Run list = run({QStringLiteral("notifications")});
        QCOMPARE(list.out["count"].get<int>(), 1);
        QVERIFY(list.out["pending"][0]["title"] == "Mindfulness Reminder");
        // A later start schedules none.
        QCOMPARE(run(moments).out["pending"].get<int>(), 0);

        state = run(moments + QStringList{QStringLiteral("on")});
        QVERIFY(state.out["on"] == true && state.out["changed"] == true);
        QCOMPARE(state.out["pending"].get<int>(), 60);
        QCOMPARE(run({QStringLiteral("notifications")}).out["count"].get<int>(), 61);
        QCOMPARE(run(moments + QStringList{QStringLiteral("maybe")}).code, 2);
    }
};

QTEST_GUILESS_MAIN(TestReminderCli)
#include "tst_reminder_cli.moc"
