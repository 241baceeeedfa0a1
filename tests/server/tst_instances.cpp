/*
 * Runs two server processes on one database and checks over HTTP that what is done through one is
 * seen through the other. For each test, init() makes a new database and starts both servers on
 * it, and cleanup() stops them before the database goes. Tests send requests with fetch(), which
 * waits for each reply before it returns, and start further commands of the same binary with
 * run(). Those commands meet the servers only through the database URL.
 */
#include "ServerTestMain.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

using namespace dz::server;
using namespace dz::server::test;

namespace {

// One `duzuzuda-server serve` process.
class Instance {
public:
    // Blocks until the server has printed a line or about 20 seconds have passed. Port 0 lets the
    // system choose a free port, so two instances can run side by side. On failure m_base stays
    // empty, which is what init() checks.
    Instance(const QString &databaseUrl, const QString &contentDir)
    {
        // Keeps stderr out of the stream read below, whose first line is parsed for the address.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(DZ_SERVER_BINARY),
                        {"serve", "--listen", "127.0.0.1:0", "--db", databaseUrl, "--content-dir", contentDir});
        if (!m_process.waitForStarted(10000))
            return;
        QElapsedTimer timer;
        timer.start();
        // waitForReadyRead() returns on any output, even half a line, so the loop goes on until a
        // whole line is there or time is up.
        while (!m_process.canReadLine() && timer.elapsed() < 20000)
            m_process.waitForReadyRead(1000);
        const QByteArray line = m_process.readLine().trimmed();
        if (line.contains("listening on http://"))
            m_base = QString::fromLatin1(line.mid(line.indexOf("http://")));
    }
    ~Instance()
    {
        // Asks the process to end and gives it ten seconds before it is killed.
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    QString base() const { return m_base; }

private:
    QProcess m_process;
    QString m_base;
};

// status stays 0 when no HTTP answer came, because the missing attribute converts to 0. token is
// empty when the reply lacks the header.
struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray token;
};

} // namespace

// Two server processes on one database: whatever one of them learns (a failed sign-in, a
// reset id, a token, a new catalogue version) holds on the other at once.
class InstancesTest : public QObject {
    Q_OBJECT
public:
    explicit InstancesTest(Backend backend) : m_backend(backend) { }

private:
    Backend m_backend;
    QTemporaryDir m_dir;
    // Declared before the instances: members are destroyed in reverse order, so the servers stop
    // before their database even if cleanup() did not run.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Instance> a;
    std::unique_ptr<Instance> b;
    QNetworkAccessManager m_network;

    // A null form, the default, makes a GET. An empty but non-null form would still be a POST, as
    // the choice is made with isNull().
    Reply fetch(const Instance &on, const QString &path, const QByteArray &form = {}, const QByteArray &token = {})
    {
        QNetworkRequest request(QUrl(on.base() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply *reply = form.isNull() ? m_network.get(request) : m_network.post(request, form);
        // wait() runs the event loop that carries the request. The isFinished() check avoids
        // waiting for a signal that has already been sent.
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(30000);
        Reply r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->rawHeader("Duzuzuda-Authorization")};
        reply->deleteLater();
        return r;
    }
    // Waits for one command to end. Any exit code but 0 gives an empty array, so callers test
    // isEmpty() to detect a failure.
    QByteArray run(const QStringList &arguments)
    {
        QProcess p;
        p.start(QStringLiteral(DZ_SERVER_BINARY), arguments);
        p.waitForFinished(30000);
        return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
    }
    QString contentDir() const { return m_dir.filePath("content"); }
    // The password goes in unescaped, so it may hold only characters that need no encoding in a
    // form.
    static QByteArray loginForm(const char *password)
    {
        return QByteArray("username=both%40example.com&password=") + password + "&token=";
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips all tests of the class, so a missing backend does not
        // count as a failure.
        if (const QString why = backendUnavailable(m_backend); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(QDir().mkpath(contentDir()));
    }
    void init()
    {
        m_db = std::make_unique<TestDatabase>(m_backend);
        QVERIFY2(m_db->ok(), "no test database");
        a = std::make_unique<Instance>(m_db->url(), contentDir());
        b = std::make_unique<Instance>(m_db->url(), contentDir());
        QVERIFY(!a->base().isEmpty());
        QVERIFY(!b->base().isEmpty());
    }
    void cleanup()
    {
        a.reset();
        b.reset();
        m_db.reset();
    }

    // Wrong passwords alternate: i = 0, 2, 4 go to b and i = 1, 3 go to a. Neither process sees
    // all five itself, yet both must refuse the right password afterwards.
    void theSignInThrottleSpansBothInstances()
    {
        // The 200 only fills in the argument of messageStatus(); it is not the status the server
        // sent.
        QCOMPARE(messageStatus({200, fetch(*a, "/register", "email=both%40example.com&password=password-1").body, {}}),
                 0);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(messageStatus({200, fetch(i % 2 ? *a : *b, "/login", loginForm("wrong-password")).body, {}}), 1);
        // Locked on both, even with the right password.
        for (Instance *on : {a.get(), b.get()}) {
            const Reply r = fetch(*on, "/login", loginForm("password-1"));
            QVERIFY2(r.body.contains("Too many failed sign-in attempts"), r.body.constData());
            QVERIFY(r.token.isEmpty());
        }
    }

    // The id is asked for on a, spent on b and then refused on a with 410. The change also ends
    // the token that b accepted before. Signing in with password-2 at the end shows that
    // password-3 did not take effect.
    void aResetIdFromOneIsUsedOnTheOther()
    {
        fetch(*a, "/register", "email=both%40example.com&password=password-1");
        const QByteArray tokenOnA = fetch(*a, "/login", loginForm("password-1")).token;
        QVERIFY(!tokenOnA.isEmpty());
        QCOMPARE(fetch(*b, "/profile", {}, tokenOnA).status, 200); // a token of one works on the other

        QCOMPARE(fetch(*a, "/resetPassword", "email=both%40example.com").status, 200);
        const QByteArray outbox = run({"outbox", "--db", m_db->url()}).trimmed();
        // Without exceptions, empty output or more than one JSON value gives a discarded result,
        // which the is_object() check reports together with the text.
        const auto mail = nlohmann::json::parse(outbox.toStdString(), nullptr, false);
        QVERIFY2(mail.is_object(), outbox.constData());
        const QString link = QString::fromStdString(mail["link"].get<std::string>());
        const QString id = link.mid(link.lastIndexOf('/') + 1);

        QCOMPARE(fetch(*b, "/changePassword/" + id, "password=password-2").status, 200);
        QCOMPARE(fetch(*a, "/changePassword/" + id, "password=password-3").status, 410);
        QCOMPARE(fetch(*a, "/profile", {}, tokenOnA).status, 401);
        QVERIFY(!fetch(*a, "/login", loginForm("password-2")).token.isEmpty());
    }

    // A running server that has just answered a catalogue request answers the next one with
    // a version published meanwhile by the publish command, not with what it held.
    void aPublishIsSeenByTheNextRequest()
    {
        QFile file(m_dir.filePath("seen.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"Meditations":[{"id":"m","fileName":"f","addedTimestamp":1700000000}]})");
        file.close();
        auto version = [this](const Instance &on) {
            return QString::fromStdString(
                nlohmann::json::parse(fetch(on, "/data/retrieve").body.toStdString())["version"].get<std::string>());
        };
        // The same file is published in each round, and each publish must still give a version
        // different from the one before.
        for (int round = 0; round < 3; ++round) {
            const QString before = version(*a);
            const QByteArray published = run({"publish", file.fileName(), "--db", m_db->url()}).trimmed();
            QVERIFY(!published.isEmpty());
            QVERIFY(published != before.toLatin1());
            QCOMPARE(version(*a), QString::fromLatin1(published));
            QCOMPARE(version(*b), QString::fromLatin1(published));
        }
    }

    // Six publishers run at once, and their results must form a single chain: distinct versions,
    // joined by patches that turn the first document into the newest.
    void concurrentPublishesGiveOneLineOfVersions()
    {
        auto write = [this](const QString &name, const nlohmann::json &document) {
            QFile file(m_dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray::fromStdString(document.dump()));
            return file.fileName();
        };
        // documentWith(2) holds m0, m1 and m2 with Revision 2, so no two documents are alike and
        // each publish has a change to record.
        const auto documentWith = [](int n) {
            nlohmann::json meditations = nlohmann::json::array();
            for (int i = 0; i <= n; ++i)
                meditations.push_back({{"id", "m" + std::to_string(i)},
                                       {"fileName", "f" + std::to_string(i)},
                                       {"addedTimestamp", 1700000000 + i}});
            return nlohmann::json{{"Meditations", meditations}, {"Revision", n}};
        };
        const QByteArray first = run({"publish", write("c0.json", documentWith(0)), "--db", m_db->url()}).trimmed();
        QVERIFY(!first.isEmpty());
        const nlohmann::json base = nlohmann::json::parse(fetch(*a, "/data/retrieve").body.toStdString());
        // The document is JSON text inside the JSON reply, hence the second parse. client plays
        // the copy a client holds at the first version.
        nlohmann::json client = nlohmann::json::parse(base["appData"]["json"].get<std::string>());

        constexpr int PUBLISHERS = 6;
        std::vector<std::unique_ptr<QProcess>> publishers;
        // All are started before any is waited for, so that they can overlap. Each has a file of
        // its own.
        for (int n = 1; n <= PUBLISHERS; ++n) {
            publishers.push_back(std::make_unique<QProcess>());
            publishers.back()->start(
                QStringLiteral(DZ_SERVER_BINARY),
                {"publish", write(QStringLiteral("c%1.json").arg(n), documentWith(n)), "--db", m_db->url()});
        }
        QSet<QByteArray> versions{first};
        for (auto &p : publishers) {
            QVERIFY(p->waitForFinished(60000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
            versions.insert(p->readAllStandardOutput().trimmed());
        }
        // The first version and six new ones make seven; a version given out twice would leave the
        // set smaller.
        QCOMPARE(versions.size(), PUBLISHERS + 1);

        // A client on the first version gets patches that lead, one after the other, to the newest.
        QTRY_VERIFY_WITH_TIMEOUT(
            nlohmann::json::parse(
                fetch(*b, "/data/retrieve?version=" + QString::fromLatin1(first)).body.toStdString())["patches"]
                    .size() == size_t(PUBLISHERS),
            5000);
        const nlohmann::json steps =
            nlohmann::json::parse(fetch(*b, "/data/retrieve?version=" + QString::fromLatin1(first)).body.toStdString());
        QString from = QString::fromLatin1(first);
        QSet<QString> seqs;
        for (const nlohmann::json &patch : steps["patches"]) {
            QCOMPARE(QString::fromStdString(patch["fromVersion"].get<std::string>()), from);
            from = QString::fromStdString(patch["toVersion"].get<std::string>());
            // Takes the part before the first hyphen: "7-abc" would give "7". Six patches must
            // give six different values.
            seqs.insert(from.section('-', 0, 0));
            client = client.patch(nlohmann::json::parse(patch["patch"].get<std::string>()));
        }
        QCOMPARE(seqs.size(), PUBLISHERS);
        // The other instance sees the newest version too.
        nlohmann::json whole;
        // The macro evaluates its expression again on each try, so whole is assigned inside it and
        // ends up holding the reply that matched.
        QTRY_COMPARE_WITH_TIMEOUT(
            QString::fromStdString(
                (whole = nlohmann::json::parse(fetch(*a, "/data/retrieve").body.toStdString()))["version"]
                    .get<std::string>()),
            from, 5000);
        QCOMPARE(client, nlohmann::json::parse(whole["appData"]["json"].get<std::string>()));
    }
};

DZ_SERVER_TEST_MAIN(InstancesTest)
#include "tst_instances.moc"
