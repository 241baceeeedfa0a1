/*
 * Checks how start options are read from environment variables and the command line, first by
 * calling the parser directly, then by running the built programs. The parser takes the options it
 * knows off the front of the argument list, fills the options structure and returns a value only
 * when it refuses something. The app's own entry turns that into an exit status, or nothing when
 * the start goes on. The process environment is shared by the tests, so it is cleared around each
 * of them, while the tests that run programs hand every child an environment of its own.
 */
#include "common/AppOptions.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using dz::AppOptions;

namespace {
// A JSON string comes back without its quotes and any other value as its JSON text, so a null
// turns into the word null and can be compared like an address.
QString text(const nlohmann::json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}
} // namespace

class TestAppOptions : public QObject {
    Q_OBJECT

    static void clearEnvironment()
    {
        for (const char *name : {"DUZUZUDA_DATA_DIR", "DUZUZUDA_SERVER", "DUZUZUDA_CONTENT", "DUZUZUDA_OFFLINE"})
            qunsetenv(name);
    }

private slots:
    // Variables set in the shell that runs the tests would otherwise change what the parser
    // returns.
    void init() { clearEnvironment(); }
    void cleanup() { clearEnvironment(); }

    void commandLineBeatsEnvironment()
    {
        // Both variables are set but only the server is also given as an option, so the option
        // wins there while the data directory still comes from the environment.
        qputenv("DUZUZUDA_SERVER", "http://127.0.0.1:1");
        qputenv("DUZUZUDA_DATA_DIR", "/tmp/from-env");
        QStringList args{"--server", "https://api.example.org/", "--offline", "catalogue", "--content", "x"};
        AppOptions options;
        QVERIFY(!AppOptions::parse(args, options, true));
        // The slash at the end is dropped, so one server has one spelling in the options.
        QCOMPARE(options.server.value(), QStringLiteral("https://api.example.org"));
        QCOMPARE(options.dataDir, QStringLiteral("/tmp/from-env"));
        QVERIFY(options.offline);
        // Options after the command belong to the command.
        QCOMPARE(args, (QStringList{"catalogue", "--content", "x"}));
        // Parsing stopped at "catalogue", the first argument that is no option, so the --content
        // behind it left this field unset.
        QVERIFY(!options.content);
    }

    // The rule behind the rows: https is accepted for a named host, plain http only for this
    // machine itself, and an address without a host or with another scheme is refused.
    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https anywhere") << "https://api.example.org" << true;
        QTest::newRow("http on loopback") << "http://127.0.0.1:8470" << true;
        QTest::newRow("http on localhost") << "http://localhost:8470" << true;
        QTest::newRow("http on ::1") << "http://[::1]:8470" << true;
        QTest::newRow("http elsewhere") << "http://api.example.org" << false;
        QTest::newRow("http on a private address") << "http://192.168.1.5" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
        QTest::newRow("no host") << "https://" << false;
    }

    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        // A returned value is the refusal, hence the negation. The same address then goes through
        // --server, which shows that the option and the check agree.
        QCOMPARE(!dz::checkServiceAddress(address).has_value(), accepted);
        QStringList args{"--server", address};
        AppOptions options;
        QCOMPARE(!AppOptions::parse(args, options, true).has_value(), accepted);
    }

    void missingValuesAreErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("data dir") << QStringList{"--data-dir"};
        QTest::newRow("server") << QStringList{"--server"};
        QTest::newRow("content") << QStringList{"--content"};
    }

    void missingValuesAreErrors()
    {
        QFETCH(QStringList, args);
        AppOptions options;
        // Each option is the last argument, so there is nothing left to take as its value.
        QVERIFY(AppOptions::parse(args, options, true).has_value());
    }

    // The app's command line as main() gets it: Qt's own options stay for Qt, a link is
    // collected, anything else unknown ends the start with status 2.
    void appCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status"); // -1: the app goes on
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<bool>("frameTimes");
        const QString link = QStringLiteral("duzuzuda://forgotpassword/abc");
        QTest::newRow("nothing") << QStringList{} << -1 << QStringList{} << false;
        QTest::newRow("a link") << QStringList{"--offline", link} << -1 << QStringList{link} << false;
        // -platform and -qwindowtitle each take the argument after them. If "offscreen" or "x"
        // were not skipped too, it would count as a stray argument and end the start with 2.
        QTest::newRow("Qt's options") << QStringList{"-platform", "offscreen", "--reverse", "-qwindowtitle", "x", link}
                                      << -1 << QStringList{link} << false;
        QTest::newRow("frame times") << QStringList{"--frame-times"} << -1 << QStringList{} << true;
        QTest::newRow("help") << QStringList{"--offline", "--help"} << 0 << QStringList{} << false;
        QTest::newRow("version") << QStringList{"--version"} << 0 << QStringList{} << false;
        QTest::newRow("unknown option") << QStringList{"--ofline"} << 2 << QStringList{} << false;
        QTest::newRow("unknown short option") << QStringList{"-x", link} << 2 << QStringList{} << false;
        QTest::newRow("stray argument") << QStringList{"catalogue"} << 2 << QStringList{} << false;
        QTest::newRow("missing value") << QStringList{"--data-dir"} << 2 << QStringList{} << false;
        QTest::newRow("plain http server")
            << QStringList{"--server", "http://example.org"} << 2 << QStringList{} << false;
    }
    void appCommandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QStringList, links);
        QFETCH(bool, frameTimes);
        // Owns the bytes that argv points into, so it has to outlive the parseApp call. The first
        // entry is the program name, as in a real argv.
        std::vector<QByteArray> storage{QByteArray("duzuzuda")};
        for (const QString &a : args)
            storage.push_back(a.toLocal8Bit());
        std::vector<const char *> argv;
        for (const QByteArray &a : storage)
            argv.push_back(a.constData());
        AppOptions options;
        QStringList found;
        const std::optional<int> result =
            AppOptions::parseApp(int(argv.size()), argv.data(), QStringLiteral("1.2.3"), options, found);
        // An empty result becomes -1, so one column covers both outcomes. Links and frame times
        // are compared only when the app goes on.
        QCOMPARE(result.value_or(-1), status);
        if (status < 0) {
            QCOMPARE(found, links);
            QCOMPARE(options.frameTimes, frameTimes);
        }
    }

    // The three programs answer --help and --version with no display and no server, and
    // refuse what they do not know with a usage line and status 2.
    void programs_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // a pattern for stdout
        QTest::addColumn<QString>("err"); // a pattern for stderr
        const QString app = QStringLiteral(DZ_APP), cli = QStringLiteral(DUZUZUDA_CLI),
                      server = QStringLiteral(DZ_SERVER);
        // Unescaped, each dot of the version would match any character in the patterns below.
        const QString version = QRegularExpression::escape(QStringLiteral(DZ_VERSION));
        QTest::newRow("app --version") << app << QStringList{"--version"} << 0 << "^duzuzuda " + version + "\n$"
                                       << "^$";
        QTest::newRow("app --help") << app << QStringList{"--help"} << 0
                                    << "^usage: duzuzuda \\[options\\].*--data-dir DIR"
                                    << "^$";
        QTest::newRow("app unknown option") << app << QStringList{"--no-such-thing"} << 2 << "^$"
                                            << "^duzuzuda: unknown option '--no-such-thing'\nusage: duzuzuda ";
        QTest::newRow("cli --version") << cli << QStringList{"--version"} << 0 << "^duzuzuda-cli " + version + "\n$"
                                       << "^$";
        QTest::newRow("server --version")
            << server << QStringList{"--version"} << 0 << "^duzuzuda-server " + version + "\n$"
            << "^$";
        QTest::newRow("server --help") << server << QStringList{"--help"} << 0 << "^Usage: duzuzuda-server COMMAND"
                                       << "^$";
    }
    void programs()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display, session bus or platform choice in the environment, a program that
        // needed one of them before answering would fail here.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        p.start(program, args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QString stdoutText = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString stderrText = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitCode(), status);
        const auto matches = [](const QString &pattern, const QString &text) {
            // The dot also matches line breaks, so the help pattern can reach from the usage line
            // to an option further down. ^ and $ stand for the ends of the whole output, so ^$
            // refuses a stream with text on it.
            return QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(text).hasMatch();
        };
        QVERIFY2(matches(out, stdoutText), qPrintable(stdoutText));
        QVERIFY2(matches(err, stderrText), qPrintable(stderrText));
    }

    // Each step is a new process on the same data directory, so an address that survives from one
    // step to the next was read back from there. The steps build on each other and must keep their
    // order.
    void storedAddressesAreUsedUnlessOverridden()
    {
        QTemporaryDir dir;
        const auto cli = [&](QStringList args, const QByteArray &serverEnv = {}) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("DUZUZUDA_SERVER");
            // An empty argument leaves the variable unset in the child instead of setting it to an
            // empty text.
            if (!serverEnv.isEmpty())
                env.insert("DUZUZUDA_SERVER", QString::fromLatin1(serverEnv));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(DUZUZUDA_CLI), QStringList{"--data-dir", dir.path()} + args);
            p.waitForFinished(30000);
            // With exceptions turned off, output that is not JSON gives a discarded value, and the
            // exit code can still be compared.
            return std::make_pair(p.exitCode(),
                                  nlohmann::json::parse(p.readAllStandardOutput().toStdString(), nullptr, false));
        };
        // Behind the command, --server belongs to "settings" and stores the address, again without
        // its last slash.
        auto [code, out] = cli({"settings", "--server", "http://127.0.0.1:9/"});
        QCOMPARE(code, 0);
        QCOMPARE(text(out["storedServer"]), QStringLiteral("http://127.0.0.1:9"));
        std::tie(code, out) = cli({"settings"});
        QCOMPARE(text(out["server"]), QStringLiteral("http://127.0.0.1:9"));
        // The environment's port 7 beats the stored port 9 for this run.
        std::tie(code, out) = cli({"settings"}, "http://127.0.0.1:7");
        QCOMPARE(text(out["server"]), QStringLiteral("http://127.0.0.1:7"));
        // The stored addresses follow the same rule as the start options: plain http to another
        // host is refused with status 2.
        std::tie(code, out) = cli({"settings", "--content", "http://example.com"});
        QCOMPARE(code, 2);
        std::tie(code, out) = cli({"settings", "--clear"});
        QCOMPARE(text(out["storedServer"]), QStringLiteral("null"));
    }
};

// No GUI application is needed here, as the programs run as child processes.
QTEST_GUILESS_MAIN(TestAppOptions)
#include "tst_appoptions.moc"
