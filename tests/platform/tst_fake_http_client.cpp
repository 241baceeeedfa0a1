/*
 * Checks the scripted HTTP client that other tests can use in place of a network. A test registers
 * replies with on(), sends through start(), moves the virtual clock with tp.loop.advance() and
 * then looks at the Pending it got back. No real time passes, so delays, rates and time limits can
 * be checked just before and just after the moment they fall due. A local file URL is the
 * exception that is answered without moving the clock.
 */
#include "TestPlatform.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <memory>

// Lets QTest::addColumn and QFETCH carry a FakeReply through QVariant. The macro has to stand at
// global scope, outside any namespace.
Q_DECLARE_METATYPE(FakeReply)

using dz::HttpRequest;
using dz::HttpResponse;

namespace {

// Starts a request and keeps its response once it arrives.
struct Pending {
    // Shared with the coroutine in start(), so a late answer still has somewhere to go after the
    // Pending was copied or dropped.
    std::shared_ptr<std::optional<HttpResponse>> result = std::make_shared<std::optional<HttpResponse>>();
    bool done() const { return result->has_value(); }
    // Call only once done() is true; dereferencing an empty optional is undefined behaviour.
    const HttpResponse &response() const { return **result; }
};

// The lambda takes its inputs as parameters because the coroutine frame keeps those, while
// captures would die with the temporary lambda. The returned task is dropped, which doesn't cancel
// a QCoro coroutine. The client is held by reference and must outlive the request.
Pending start(FakeHttpClient &http, HttpRequest request)
{
    Pending p;
    [](FakeHttpClient &http, HttpRequest request, auto result) -> QCoro::Task<> {
        *result = co_await http.send(std::move(request));
    }(http, std::move(request), p.result);
    return p;
}

// The method stays at its default, which the "GET" routes match.
HttpRequest get(const QString &url)
{
    HttpRequest r;
    r.url = QUrl(url);
    return r;
}

} // namespace

class TestFakeHttpClient : public QObject {
    Q_OBJECT
private slots:
    void answersAfterItsDelayOnTheVirtualClock()
    {
        TestPlatform tp;
        tp.http.on("GET", "/ping", FakeReply{.status = 204, .delay = 2.0});
        Pending p = start(tp.http, get("https://server.test/ping"));
        // The two steps bracket the 2.0 s delay: nothing at 1.9 s, answered by 2.1 s.
        tp.loop.advance(1.9);
        QVERIFY(!p.done());
        tp.loop.advance(0.2);
        QVERIFY(p.done());
        QVERIFY(p.response().completed);
        QCOMPARE(p.response().status, 204);
        QCOMPARE(p.response().header("status"), QString("HTTP/1.1 204 No Content"));
    }

    void repliesInOrderThenTheLastRepeats()
    {
        TestPlatform tp;
        // Replies for one route queue up: the first request gets the transport error, the second
        // "pong", and the third repeats "pong" because it is last. The differing ?n= queries don't
        // matter to the route or to count().
        tp.http.on("GET", "/ping", FakeReply{.transportError = true});
        tp.http.on("GET", "/ping", FakeReply{.status = 200, .body = "pong"});
        QList<Pending> sent;
        for (int i = 0; i < 3; ++i)
            sent.append(start(tp.http, get("https://server.test/ping?n=" + QString::number(i))));
        tp.loop.advance(0.1);
        QVERIFY(!sent[0].response().completed);
        QCOMPARE(sent[1].response().body, QByteArray("pong"));
        QCOMPARE(sent[2].response().body, QByteArray("pong"));
        QCOMPARE(tp.http.count("/ping"), 3);
    }

    void fullUrlRouteWinsAndUnknownRoutesAnswer404()
    {
        TestPlatform tp;
        // A route given as a path matches any host. The full URL is more specific and wins
        // although it was added later. A POST matches neither GET route and gets a completed 404,
        // not a transport error.
        tp.http.on("GET", "/a.jpg", FakeReply{.body = "any host"});
        tp.http.on("GET", "https://content.test/a.jpg", FakeReply{.body = "content host"});
        Pending content = start(tp.http, get("https://content.test/a.jpg"));
        Pending other = start(tp.http, get("https://other.test/a.jpg"));
        Pending unknown = start(tp.http, get("https://server.test/nothing"));
        Pending wrongMethod = [&] {
            HttpRequest post = get("https://content.test/a.jpg");
            post.method = HttpRequest::Method::PostForm;
            return start(tp.http, post);
        }();
        tp.loop.advance(0.1);
        QCOMPARE(content.response().body, QByteArray("content host"));
        QCOMPARE(other.response().body, QByteArray("any host"));
        QCOMPARE(unknown.response().status, 404);
        QCOMPARE(wrongMethod.response().status, 404);
    }

    void recordsWhatWasSent()
    {
        TestPlatform tp;
        HttpRequest r = get("https://server.test/login");
        r.method = HttpRequest::Method::PostForm;
        r.headers = {{"Authorization", "Bearer t"}};
        r.form = {{"username", "a@b.c"}, {"password", "p+&q"}};
        // The request is recorded as soon as it is sent, so the clock need not move and the
        // Pending can be dropped.
        start(tp.http, r);
        QCOMPARE(tp.http.requests().size(), 1);
        const SentRequest sent = tp.http.requests().first();
        QCOMPARE(sent.method, QString("POST"));
        // Header names are matched without regard to case, and form values come back unencoded.
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer t"));
        QCOMPARE(sent.formValue("password"), QString("p+&q"));
        tp.http.clear();
        QCOMPARE(tp.http.count("/login"), 0);
    }

    void streamsAtItsRateWithProgress()
    {
        TestPlatform tp;
        // 1000 bytes at 500 per second take 2 s, so about 500 are in after the first second. The
        // margin of 10 allows for delivery in steps.
        tp.http.on("GET", "/a.mp3", FakeReply{.body = QByteArray(1000, 'x'), .bytesPerSecond = 500});
        QList<QPair<qint64, qint64>> progress;
        QByteArray received;
        HttpRequest r = get("https://content.test/a.mp3");
        r.onData = [&](const QByteArray &chunk, qint64 got, qint64 total) {
            received += chunk;
            progress.append({got, total});
        };
        Pending p = start(tp.http, r);
        tp.loop.advance(1.0);
        QVERIFY(!p.done());
        QVERIFY(progress.size() > 2);
        QVERIFY(qAbs(progress.last().first - 500) <= 10);
        QCOMPARE(progress.last().second, 1000);
        tp.loop.advance(1.1);
        QVERIFY(p.done());
        QVERIFY(p.response().completed);
        QCOMPARE(received, QByteArray(1000, 'x'));
        // With onData set, the bytes go to the callback and the response body stays empty.
        QVERIFY(p.response().body.isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<FakeReply>("reply");
        // A negative timeout means the request sets no limit of its own; failsAt is in virtual
        // seconds from sending.
        QTest::addColumn<double>("timeout");
        QTest::addColumn<double>("failsAt");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<int>("bytesBeforeFailure");
        QTest::newRow("never answers, time limit") << FakeReply{.neverAnswers = true} << 3.0 << 3.0 << true << 0;
        QTest::newRow("slow start, time limit") << FakeReply{.delay = 5} << 3.0 << 3.0 << true << 0;
        QTest::newRow("refused after delay")
            << FakeReply{.delay = 1, .transportError = true} << -1.0 << 1.0 << false << 0;
        // Without a rate the 40 bytes arrive at once and the loss follows immediately. In the next
        // row 50 bytes at 50 per second put the loss at 1 s.
        QTest::newRow("loss mid-body at once")
            << FakeReply{.body = QByteArray(100, 'x'), .failAfterBytes = 40} << -1.0 << 0.0 << false << 40;
        QTest::newRow("loss mid-stream") << FakeReply{.body = QByteArray(100, 'x'),
                                                      .bytesPerSecond = 50,
                                                      .failAfterBytes = 50}
                                         << -1.0 << 1.0 << false << 50;
        // Without a limit of its own, a request is given up after 20 s with no data, so a reply
        // due at 25 s comes too late.
        QTest::newRow("never answers, quiet limit") << FakeReply{.neverAnswers = true} << -1.0 << 20.0 << true << 0;
        QTest::newRow("slow start, quiet limit") << FakeReply{.delay = 25} << -1.0 << 20.0 << true << 0;
        // The request's own limit covers the whole transfer: data is still flowing at 2 s, but
        // only 20 of the 100 bytes have arrived.
        QTest::newRow("stream slower than the limit")
            << FakeReply{.body = QByteArray(100, 'x'), .bytesPerSecond = 10} << 2.0 << 2.0 << true << 20;
    }
    void failures()
    {
        QFETCH(FakeReply, reply);
        QFETCH(double, timeout);
        QFETCH(double, failsAt);
        QFETCH(bool, timedOut);
        QFETCH(int, bytesBeforeFailure);
        TestPlatform tp;
        tp.http.on("GET", "/x", reply);
        HttpRequest r = get("https://server.test/x");
        if (timeout > 0)
            r.timeoutSeconds = timeout;
        qint64 got = 0;
        r.onData = [&](const QByteArray &, qint64 received, qint64) { got = received; };
        Pending p = start(tp.http, r);
        // Checks both sides of the moment of failure. For failsAt 3.0 the request is still open at
        // 2.95 s and has failed by 3.05 s. Rows that fail at 0 have no earlier moment to check.
        if (failsAt > 0.05) {
            tp.loop.advance(failsAt - 0.05);
            QVERIFY(!p.done());
        }
        tp.loop.advance(0.1);
        QVERIFY(p.done());
        QVERIFY(!p.response().completed);
        QCOMPARE(p.response().timedOut, timedOut);
        QVERIFY(!p.response().error.isEmpty());
        QVERIFY(qAbs(got - bytesBeforeFailure) <= 1);
        // A failed request must also leave the client's list of open ones.
        QCOMPARE(tp.http.pending(), 0);
    }

    void slowStreamOutlastsTheQuietLimit()
    {
        TestPlatform tp;
        // 60 bytes at one per second take 60 s, three times the quiet limit. It must pass because
        // that limit runs from the last data received, not from the start.
        tp.http.on("GET", "/a.mp3", FakeReply{.body = QByteArray(60, 'x'), .bytesPerSecond = 1});
        Pending p = start(tp.http, get("https://server.test/a.mp3"));
        tp.loop.advance(61);
        QVERIFY(p.done());
        QVERIFY(p.response().completed);
        QCOMPARE(p.response().body.size(), 60);
    }

    void bodyAboveTheBound_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("completed");
        QTest::newRow("at the bound") << FakeReply{.body = QByteArray(50, 'x')} << true;
        QTest::newRow("above") << FakeReply{.body = QByteArray(51, 'x')} << false;
        // Would need 4 s in full but passes 50 bytes after 2.5 s, well within the 10 s the test
        // advances.
        QTest::newRow("above, streamed") << FakeReply{.body = QByteArray(80, 'x'), .bytesPerSecond = 20} << false;
        // The announced length alone is enough to refuse the reply, although the real body has
        // just 10 bytes.
        QTest::newRow("Content-Length above")
            << FakeReply{.headers = {{"Content-Length", "51"}}, .body = QByteArray(10, 'x')} << false;
    }
    void bodyAboveTheBound()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, completed);
        TestPlatform tp;
        tp.http.on("GET", "/data/retrieve", reply);
        HttpRequest r = get("https://server.test/data/retrieve");
        r.maxBodyBytes = 50;
        Pending p = start(tp.http, r);
        tp.loop.advance(10);
        QVERIFY(p.done());
        QCOMPARE(p.response().completed, completed);
        QCOMPARE(p.response().tooLarge, !completed);
        // Holds for refused replies as well: no more than the bound is ever handed over.
        QVERIFY(p.response().body.size() <= 50);
    }

    void aCallerMaySendAgainAsSoonAsItIsAnswered()
    {
        TestPlatform tp;
        tp.http.on("GET", "/a.jpg", FakeReply{.status = 304});
        tp.http.on("GET", "/b.jpg", FakeReply{.body = "b", .delay = 0.5});
        int answered = 0;
        // Each co_await resumes while the client is delivering an answer, and the next send()
        // happens right there. The client must therefore accept new requests in the middle of its
        // own delivery. Five rounds of 0.5 s take about 2.5 s of the 5 s allowed.
        auto chain = [](FakeHttpClient &http, int &answered) -> QCoro::Task<> {
            for (int i = 0; i < 5; ++i) {
                const HttpResponse first = co_await http.send(get("https://content.test/a.jpg"));
                const HttpResponse second = co_await http.send(get("https://content.test/b.jpg"));
                answered += first.status == 304 && second.body == "b";
            }
        };
        chain(tp.http, answered);
        tp.loop.advance(5);
        QCOMPARE(answered, 5);
        QCOMPARE(tp.http.pending(), 0);
    }

    void contextDeathDropsTheRequest()
    {
        TestPlatform tp;
        tp.http.on("GET", "/slow", FakeReply{.delay = 1});
        auto owner = std::make_unique<QObject>();
        HttpRequest r = get("https://server.test/slow");
        r.context = owner.get();
        Pending p = start(tp.http, r);
        QCOMPARE(tp.http.pending(), 1);
        // Destroying the context removes the request at once and without an answer. Advancing past
        // the 1 s delay then shows that the waiting coroutine is never resumed with a response.
        owner.reset();
        QCOMPARE(tp.http.pending(), 0);
        tp.loop.advance(2);
        QVERIFY(!p.done());
    }

    void fileUrlWithoutRouteReadsTheFile()
    {
        TestPlatform tp;
        QVERIFY(tp.dataDir.writeText("a.txt", "hello"));
        // No route is registered for this URL, so the client reads the file itself and the answer
        // is there before the clock moves.
        Pending p = start(tp.http, get(QUrl::fromLocalFile(tp.dataDir.filePath("a.txt")).toString()));
        QVERIFY(p.done());
        QCOMPARE(p.response().status, 200);
        QCOMPARE(p.response().body, QByteArray("hello"));
        QVERIFY(p.response().header("Last-Modified").has_value());
    }

    void testPlatformFillsThePlatform()
    {
        TestPlatform tp;
        const dz::Platform p = tp.platform();
        // The platform points at the loop and client inside tp, so tp has to outlive every user of
        // p.
        QCOMPARE(p.frames, &tp.loop);
        QCOMPARE(p.http, static_cast<dz::IHttpClient *>(&tp.http));
        QCOMPARE(p.config.serverUrl, QString("https://server.test"));
        QCOMPARE(p.config.contentHost, QString("https://content.test"));
        QVERIFY(QFileInfo(p.dataDir->path()).isDir());
    }
};

QTEST_GUILESS_MAIN(TestFakeHttpClient)
#include "tst_fake_http_client.moc"
