#include "Database.h"
#include "DatabaseUrl.h"
#include "ServerTestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>

using namespace dz::server;
using namespace dz::server::test;

// The duzuzuda-server program as a child process: help, one-line errors, and serve,
// publish and outbox working together on one database.
class CommandsTest : public QObject {
    Q_OBJECT
public:
    explicit CommandsTest(Backend backend) : m_backend(backend) { }

private:
    Backend m_backend;
    QTemporaryDir m_dir;

    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    static Run run(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral(DZ_SERVER_BINARY), arguments);
        Run result;
        if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
            return result;
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    // The error lines of a run, without the server's own log lines.
    static QList<QByteArray> errorLines(const QByteArray &err)
    {
        QList<QByteArray> lines;
        for (const QByteArray &line : err.split('\n'))
            if (!line.isEmpty() && !line.startsWith("duzuzuda.server:"))
                lines.append(line);
        return lines;
    }
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }
    QString contentDir()
    {
        const QString dir = m_dir.filePath("content");
        QDir().mkpath(dir);
        return dir;
    }

private slots:
    void initTestCase()
    {
        if (const QString why = backendUnavailable(m_backend); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(QFile::exists(QStringLiteral(DZ_SERVER_BINARY)));
    }

    void helpForEveryCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("mentions");
        QTest::newRow("--help") << QStringList{"--help"} << QByteArray("Commands:");
        QTest::newRow("help") << QStringList{"help"} << QByteArray("Commands:");
        QTest::newRow("serve --help") << QStringList{"serve", "--help"} << QByteArray("--content-dir");
        QTest::newRow("help serve") << QStringList{"help", "serve"} << QByteArray("--listen");
        QTest::newRow("publish --help") << QStringList{"publish", "--help"} << QByteArray("FILE.json");
        QTest::newRow("outbox --help") << QStringList{"outbox", "-h"} << QByteArray("--db");
    }
    void helpForEveryCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, mentions);
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(mentions), r.out.constData());
        QVERIFY(r.out.startsWith("Usage: duzuzuda-server"));
    }

    void oneLineErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("says");
        const QString content = contentDir();
        const QString db = "sqlite:" + m_dir.filePath("errors.sqlite");
        const QString pgDown = QString("postgres://someone:hunter2@127.0.0.1:%1/nothing").arg(closedPort());
        QTest::newRow("listen without port")
            << QStringList{"serve", "--listen", "localhost", "--db", db, "--content-dir", content}
            << QByteArray("bad listen address");
        QTest::newRow("listen port too big")
            << QStringList{"serve", "--listen", "127.0.0.1:99999", "--db", db, "--content-dir", content}
            << QByteArray("bad listen address");
        QTest::newRow("listen on a name")
            << QStringList{"serve", "--listen", "example.com:80", "--db", db, "--content-dir", content}
            << QByteArray("bad listen address");
        QTest::newRow("sqlite folder missing") << QStringList{"serve",
                                                              "--listen",
                                                              "127.0.0.1:0",
                                                              "--db",
                                                              "sqlite:" + m_dir.filePath("no/such/db.sqlite"),
                                                              "--content-dir",
                                                              content}
                                               << QByteArray("cannot open database");
        QTest::newRow("postgres unreachable")
            << QStringList{"serve", "--listen", "127.0.0.1:0", "--db", pgDown, "--content-dir", content}
            << QByteArray("cannot connect to database");
        QTest::newRow("unknown database kind")
            << QStringList{"serve", "--listen", "127.0.0.1:0", "--db", "mysql://x", "--content-dir", content}
            << QByteArray("unknown database address");
        QTest::newRow("content dir missing") << QStringList{"serve",
                                                            "--listen",
                                                            "127.0.0.1:0",
                                                            "--db",
                                                            db,
                                                            "--content-dir",
                                                            m_dir.filePath("no-content")}
                                             << QByteArray("content folder");
        QTest::newRow("content dir not given")
            << QStringList{"serve", "--listen", "127.0.0.1:0", "--db", db} << QByteArray("--content-dir");
        QTest::newRow("unknown command") << QStringList{"launch"} << QByteArray("unknown command");
        QTest::newRow("publish missing file")
            << QStringList{"publish", m_dir.filePath("none.json"), "--db", db} << QByteArray("cannot read");
        QTest::newRow("outbox postgres unreachable")
            << QStringList{"outbox", "--db", pgDown} << QByteArray("cannot connect to database");
    }
    void oneLineErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, says);
        const Run r = run(arguments);
        QVERIFY(r.exitCode > 0);
        QVERIFY(r.out.isEmpty());
        const QList<QByteArray> lines = errorLines(r.err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("duzuzuda-server: "), lines.first().constData());
        QVERIFY2(lines.first().contains(says), lines.first().constData());
        QVERIFY(!r.err.contains("hunter2"));
    }

    void listenAddressInUse()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        TestDatabase db(m_backend);
        QVERIFY2(db.ok(), "no test database");
        const Run r = run({"serve", "--listen", QString("127.0.0.1:%1").arg(taken.serverPort()), "--db", db.url(),
                           "--content-dir", contentDir()});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(errorLines(r.err).size(), 1);
        QVERIFY(errorLines(r.err).first().contains("cannot listen on 127.0.0.1:"));
    }

    void publishRefusesBadJson_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("not json") << QByteArray("{ not json") << QByteArray("not valid JSON");
        // Deep enough to run any recursive reader out of stack.
        QTest::newRow("nested 100000 deep") << "{\"Meditations\":" + QByteArray(100000, '[') + QByteArray(100000, ']') +
                "}" << QByteArray("levels deep");
    }

    void publishRefusesBadJson()
    {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, error);
        TestDatabase db(m_backend);
        QVERIFY2(db.ok(), "no test database");
        QFile file(m_dir.filePath("bad.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(document);
        file.close();
        const Run r = run({"publish", file.fileName(), "--db", db.url()});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(errorLines(r.err).size(), 1);
        QVERIFY2(errorLines(r.err).first().contains(error), qPrintable(errorLines(r.err).first()));
    }

    void schemaStepsRunOnce()
    {
        TestDatabase db(m_backend);
        QVERIFY2(db.ok(), "no test database");
        const auto url = DatabaseUrl::parse(db.url()).value();
        for (int i = 0; i < 2; ++i) {
            auto opened = Database::open(url);
            QVERIFY2(opened, qPrintable(opened.error()));
            QCOMPARE(opened.value()->schemaVersion(), 4);
            QSqlQuery count(opened.value()->connection());
            QVERIFY(count.exec("SELECT COUNT(*) FROM schema_migrations"));
            QVERIFY(count.next());
            QCOMPARE(count.value(0).toInt(), 4);
        }
    }

    void anOlderSchemaIsBroughtUpToDate()
    {
        TestDatabase db(m_backend);
        QVERIFY2(db.ok(), "no test database");
        const auto url = DatabaseUrl::parse(db.url()).value();
        {
            // Make it look like a database from before steps 2, 3 and 4.
            auto opened = Database::open(url);
            QVERIFY(opened);
            QSqlQuery q(opened.value()->connection());
            for (const char *sql :
                 {"DROP TABLE password_resets", "DROP TABLE outbox", "DROP TABLE catalogue_versions",
                  "DROP TABLE catalogue_patches", "DROP TABLE rate_limits", "DROP INDEX tokens_account",
                  "DROP INDEX hash_credentials_account", "DELETE FROM schema_migrations WHERE version > 1",
                  "INSERT INTO accounts (id, anonymous, favorites, created_at) VALUES ('old', 1, '[\"x\"]', 0)"})
                QVERIFY2(q.exec(sql), sql);
        }
        auto opened = Database::open(url);
        QVERIFY2(opened, qPrintable(opened.error()));
        QCOMPARE(opened.value()->schemaVersion(), 4);
        QSqlQuery q(opened.value()->connection());
        QVERIFY(q.exec("SELECT COUNT(*), MAX(attempts) FROM outbox"));
        QVERIFY(q.exec("SELECT COUNT(*) FROM rate_limits"));
        QVERIFY(q.exec("SELECT favorites FROM accounts WHERE id = 'old'"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("[\"x\"]"));
    }

    void serveWithPublishAndOutbox()
    {
        TestDatabase db(m_backend);
        QVERIFY2(db.ok(), "no test database");
        QProcess server;
        server.start(QStringLiteral(DZ_SERVER_BINARY),
                     {"serve", "--listen", "127.0.0.1:0", "--db", db.url(), "--content-dir", contentDir()});
        QVERIFY(server.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 20000);
        const QByteArray line = server.readLine().trimmed();
        QVERIFY2(line.startsWith("duzuzuda-server: listening on http://127.0.0.1:"), line.constData());
        const QString base = QString::fromLatin1(line.mid(line.indexOf("http://")));

        QNetworkAccessManager network;
        auto fetch = [&](const QString &path, const QByteArray &form = {}) {
            QNetworkRequest request(QUrl(base + path));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            QNetworkReply *reply = form.isNull() ? network.get(request) : network.post(request, form);
            QSignalSpy done(reply, &QNetworkReply::finished);
            if (!reply->isFinished())
                done.wait(30000);
            reply->deleteLater();
            return qMakePair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
        };
        QCOMPARE(fetch("/ping").first, 200);

        QFile catalogue(m_dir.filePath("catalogue.json"));
        QVERIFY(catalogue.open(QIODevice::WriteOnly));
        catalogue.write(R"({"Meditations":[{"id":"a","fileName":"a"}]})");
        catalogue.close();
        const Run published = run({"publish", catalogue.fileName(), "--db", db.url()});
        QCOMPARE(published.exitCode, 0);
        const QByteArray version = published.out.trimmed();
        const auto retrieved = nlohmann::json::parse(fetch("/data/retrieve").second.toStdString());
        QCOMPARE(QByteArray::fromStdString(retrieved["version"].get<std::string>()), version);

        fetch("/register", "email=mail%40example.com&password=password-1");
        QCOMPARE(fetch("/resetPassword", "email=mail%40example.com").first, 200);
        const Run outbox = run({"outbox", "--db", db.url()});
        QCOMPARE(outbox.exitCode, 0);
        const auto mail = nlohmann::json::parse(outbox.out.trimmed().toStdString());
        QCOMPARE(mail["to"].get<std::string>(), std::string("mail@example.com"));
        const QString link = QString::fromStdString(mail["link"].get<std::string>());
        QVERIFY(link.startsWith("duzuzuda://forgotpassword/"));
        QCOMPARE(fetch("/changePassword/" + link.mid(link.lastIndexOf('/') + 1), "password=password-2").first, 200);
        QVERIFY(run({"outbox", "--db", db.url()}).out.isEmpty());

        server.terminate();
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
    }
};

DZ_SERVER_TEST_MAIN(CommandsTest)
#include "tst_commands.moc"
