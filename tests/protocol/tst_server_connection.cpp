/*
 * Drives a ServerConnection over fake HTTP and a fake event loop, and checks the state and text it
 * derives from the replies to requests sent through it. A test registers a reply with tp->http,
 * sends a request, advances the loop until the task is ready, then reads state() and text(). The
 * network flag stands for the device's own connectivity and is read through a callback, so a test
 * can change it after the connection is built. init() and cleanup() give each test and each data
 * row a new platform and connection.
 */
#include "TestPlatform.h"
#include "protocol/client/ServerConnection.h"

#include <QSignalSpy>
#include <QtTest>

using dz::HttpResponse;
using dz::ServerConnection;
using State = dz::ServerConnection::State;
using Unreached = dz::HttpResponse::Unreached;

// Lets a FakeReply travel in a QVariant, which the test data columns and QFETCH need.
Q_DECLARE_METATYPE(FakeReply)

// The replies to the app's requests tell whether the server can be reached: what the line
// then says, that other hosts do not count, and that the line goes by itself once the
// server answers again.
class TestServerConnection : public QObject {
    Q_OBJECT

    std::unique_ptr<TestPlatform> tp;
    bool network = true;
    std::unique_ptr<ServerConnection> connection;

    void make(const QString &serverUrl = QStringLiteral("https://server.test"))
    {
        // The connection is handed pointers into tp, so it has to be destroyed before tp. The
        // lambda reads the member when it is called, not when the connection is made.
        connection = std::make_unique<ServerConnection>(&tp->http, serverUrl, &tp->loop, [this] { return network; });
    }
    void get(const QString &url)
    {
        dz::HttpRequest request;
        request.url = QUrl(url);
        auto task = connection->send(std::move(request));
        // A failing QVERIFY returns from this helper only: the test is marked failed, but the
        // calling test function runs on.
        QVERIFY(tp->loop.advanceUntil([&] { return task.isReady(); }, 30));
    }

private slots:
    void init()
    {
        tp = std::make_unique<TestPlatform>();
        network = true;
        make();
    }
    void cleanup()
    {
        // Same order as the pointers demand: first the user of the HTTP fake and the loop, then
        // their owner.
        connection.reset();
        tp.reset();
    }

    void whatTheReplySays_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("network");
        // The state is carried as an int, so State needs no metatype of its own.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        const QString offline = QStringLiteral("You are offline. Sessions on this device still play.");
        const QString notFound = QStringLiteral("The server server.test cannot be found. Check the server address.");
        const QString notAnswering = QStringLiteral("The server is not answering. Trying again shortly.");
        QTest::addRow("answered") << FakeReply{} << true << int(State::Reachable) << QString();
        // An error status is still an answer, so 503 counts as reachable and leaves the text
        // empty.
        QTest::addRow("answered with an error status")
            << FakeReply{.status = 503} << true << int(State::Reachable) << QString();
        QTest::addRow("refused") << FakeReply{.transportError = true} << true << int(State::NotAnswering)
                                 << notAnswering;
        QTest::addRow("name not found") << FakeReply{.transportError = true, .unreached = Unreached::HostNotFound}
                                        << true << int(State::AddressNotFound) << notFound;
        // The same failed lookup as in the row above, but without a network it is no evidence
        // against the address, so the offline text wins.
        QTest::addRow("name not found, no network")
            << FakeReply{.transportError = true, .unreached = Unreached::HostNotFound} << false << int(State::NoNetwork)
            << offline;
        QTest::addRow("refused, no network")
            << FakeReply{.transportError = true} << false << int(State::NoNetwork) << offline;
        // Here the network flag is true, yet the reply itself reports that there was no network to
        // use, and that is enough for NoNetwork.
        QTest::addRow("no network to use") << FakeReply{.transportError = true, .unreached = Unreached::NoNetwork}
                                           << true << int(State::NoNetwork) << offline;
        QTest::addRow("timed out") << FakeReply{.neverAnswers = true} << true << int(State::NotAnswering)
                                   << notAnswering;
    }
    void whatTheReplySays()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, network);
        QFETCH(int, state);
        QFETCH(QString, text);
        // The fetched local hides the member of the same name; the connection's callback reads the
        // member, so the value must be copied there.
        this->network = network;
        QCOMPARE(connection->state(), State::Unknown);
        QVERIFY(connection->text().isEmpty());
        tp->http.on(QStringLiteral("GET"), QStringLiteral("/profile"), reply);
        dz::HttpRequest request;
        request.url = QUrl(QStringLiteral("https://server.test/profile"));
        // Ends the "timed out" row after 3 seconds of loop time, well inside the 30 allowed below.
        request.timeoutSeconds = 3;
        auto task = connection->send(std::move(request));
        QVERIFY(tp->loop.advanceUntil([&] { return task.isReady(); }, 30));
        QCOMPARE(int(connection->state()), state);
        QCOMPARE(connection->text(), text);
    }

    // A server on this machine that refuses is not answering, whatever the network.
    void aLoopbackServerNeedsNoNetwork()
    {
        network = false;
        // Replaces the connection that init() made for server.test, since the server address is
        // fixed at construction.
        make(QStringLiteral("http://127.0.0.1:47800"));
        tp->http.on(QStringLiteral("GET"), QStringLiteral("/profile"), FakeReply{.transportError = true});
        get(QStringLiteral("http://127.0.0.1:47800/profile"));
        QCOMPARE(connection->state(), State::NotAnswering);
    }

    // Pictures and audio from another host say nothing about the server.
    void otherHostsDoNotCount()
    {
        tp->http.on(QStringLiteral("GET"), QStringLiteral("https://content.test/a.jpg"),
                    FakeReply{.transportError = true});
        // Same host name but another port: this too counts as a different host.
        tp->http.on(QStringLiteral("GET"), QStringLiteral("https://server.test:8443/profile"),
                    FakeReply{.transportError = true});
        get(QStringLiteral("https://content.test/a.jpg"));
        get(QStringLiteral("https://server.test:8443/profile"));
        QCOMPARE(connection->state(), State::Unknown);
    }

    // Out of reach, the server is asked again now and then; once it answers the line goes,
    // and nothing more is asked while it answers.
    void theLineGoesWhenTheServerAnswersAgain()
    {
        tp->http.on(QStringLiteral("POST"), QStringLiteral("/logout"), FakeReply{.transportError = true});
        tp->http.on(QStringLiteral("GET"), QStringLiteral("/ping"), FakeReply{.transportError = true});
        QSignalSpy changes(connection.get(), &ServerConnection::stateChanged);
        dz::HttpRequest request;
        request.method = dz::HttpRequest::Method::PostForm;
        request.url = QUrl(QStringLiteral("https://server.test/logout"));
        auto task = connection->send(std::move(request));
        QVERIFY(tp->loop.advanceUntil([&] { return task.isReady(); }, 30));
        QCOMPARE(connection->state(), State::NotAnswering);
        // The failure itself sends no ping at once; the first check waits for the recheck
        // interval.
        QCOMPARE(tp->http.count(QStringLiteral("/ping")), 0);

        tp->loop.advance(ServerConnection::RECHECK_SECONDS + 1);
        QCOMPARE(tp->http.count(QStringLiteral("/ping")), 3); // one check: three attempts
        QCOMPARE(connection->state(), State::NotAnswering);

        tp->http.reset();
        tp->http.on(QStringLiteral("GET"), QStringLiteral("/ping"), FakeReply{});
        QVERIFY(tp->loop.advanceUntil([&] { return connection->state() == State::Reachable; },
                                      ServerConnection::RECHECK_SECONDS + 5));
        QVERIFY(connection->text().isEmpty());
        // Two changes in all: Unknown to NotAnswering, then NotAnswering to Reachable. The failed
        // check in between kept the state and so must not signal.
        QCOMPARE(changes.count(), 2);
        tp->http.clear();
        // Three whole intervals pass, so a recheck that was still running would show up in the
        // request list.
        tp->loop.advance(3 * ServerConnection::RECHECK_SECONDS);
        QCOMPARE(tp->http.requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestServerConnection)
#include "tst_server_connection.moc"
