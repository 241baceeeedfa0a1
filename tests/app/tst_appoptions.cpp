#include "common/AppOptions.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using dz::AppOptions;

namespace {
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
    void init() { clearEnvironment(); }
    void cleanup() { clearEnvironment(); }

    void commandLineBeatsEnvironment()
    {
        qputenv("DUZUZUDA_SERVER", "http://127.0.0.1:1");
        qputenv("DUZUZUDA_DATA_DIR", "/tmp/from-env");
        QStringList args{"--server", "https://api.example.org/", "--offline", "catalogue", "--content", "x"};
        AppOptions options;
        QVERIFY(!AppOptions::parse(args, options, true));
        QCOMPARE(options.server.value(), QStringLiteral("https://api.example.org"));
        QCOMPARE(options.dataDir, QStringLiteral("/tmp/from-env"));
        QVERIFY(options.offline);
        // Options after the command belong to the command.
        QCOMPARE(args, (QStringList{"catalogue", "--content", "x"}));
        QVERIFY(!options.content);
    }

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
        QVERIFY(AppOptions::parse(args, options, true).has_value());
    }

    void storedAddressesAreUsedUnlessOverridden()
    {
        QTemporaryDir dir;
        const auto cli = [&](QStringList args, const QByteArray &serverEnv = {}) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("DUZUZUDA_SERVER");
            if (!serverEnv.isEmpty())
                env.insert("DUZUZUDA_SERVER", QString::fromLatin1(serverEnv));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(DUZUZUDA_CLI), QStringList{"--data-dir", dir.path()} + args);
            p.waitForFinished(30000);
            return std::make_pair(p.exitCode(), nlohmann::json::parse(p.readAllStandardOutput().toStdString(), nullptr, false));
        };
        auto [code, out] = cli({"settings", "--server", "http://127.0.0.1:9/"});
        QCOMPARE(code, 0);
        QCOMPARE(text(out["storedServer"]), QStringLiteral("http://127.0.0.1:9"));
        std::tie(code, out) = cli({"settings"});
        QCOMPARE(text(out["server"]), QStringLiteral("http://127.0.0.1:9"));
        std::tie(code, out) = cli({"settings"}, "http://127.0.0.1:7");
        QCOMPARE(text(out["server"]), QStringLiteral("http://127.0.0.1:7"));
        std::tie(code, out) = cli({"settings", "--content", "http://example.com"});
        QCOMPARE(code, 2);
        std::tie(code, out) = cli({"settings", "--clear"});
        QCOMPARE(text(out["storedServer"]), QStringLiteral("null"));
    }
};

QTEST_GUILESS_MAIN(TestAppOptions)
#include "tst_appoptions.moc"
