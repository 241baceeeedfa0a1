/*
 * Checks the request reader without a socket: bytes go in through feed(), finished requests are
 * taken from ready(), and a broken or oversized request comes back as an HTTP status.
 * feedInPieces() plays one connection by cutting a stream up and collecting an Outcome, in which
 * describe() has turned each request into text that a data row can state. The main test repeats
 * each row at many cut points, since the result must not depend on how the network splits the
 * bytes. The later tests feed a request whole and look at its fields and query items.
 */
#include "RequestFraming.h"

#include <QTest>

using namespace dz::server;

namespace {

// What a request came out as, in one line: "POST /login close body=a=b".
QByteArray describe(const HttpRequest &r)
{
    const char *method = r.method() == HttpRequest::Method::Get ? "GET"
        : r.method() == HttpRequest::Method::Post               ? "POST"
        : r.method() == HttpRequest::Method::Head               ? "HEAD"
                                                                : "OTHER";
    // QByteArray(" ") is what makes this a string concatenation; two plain C strings cannot be
    // added.
    QByteArray line = method + QByteArray(" ") + r.target().toByteArray();
    if (r.closesConnection())
        line += " close";
    // A missing body and an empty one read the same here.
    if (!r.body().isEmpty())
        line += " body=" + r.body();
    return line;
}

// What one connection gave: its requests in order, the status it was refused with, and how often a
// "100 Continue" was due.
struct Outcome {
    QList<QByteArray> requests;
    // 0 means not refused; any other value ends the feeding loop.
    int refusal = 0;
    int continues = 0;
};

// Feeds `stream` in pieces of at most `piece` bytes, the first one `first` bytes long.
Outcome feedInPieces(const QByteArray &stream, qsizetype first, qsizetype piece)
{
    RequestFraming framing;
    Outcome out;
    qsizetype at = 0;
    qsizetype size = first;
    while (at < stream.size() && out.refusal == 0) {
        // A stream of 10 bytes with `first` 3 and `piece` 4 goes in as 3, 4 and 3. The minimum
        // also allows a `first` longer than the stream.
        const qsizetype take = std::min(size, stream.size() - at);
        if (const auto refusal = framing.feed(stream.constData() + at, take))
            out.refusal = refusal->status;
        // Read even after a refusal, because requests completed earlier in the same piece still
        // count.
        for (const HttpRequest &r : framing.ready())
            out.requests.append(describe(r));
        // Cleared each round, or the same requests would be appended again after the next piece.
        framing.ready().clear();
        out.continues += framing.takeContinue() ? 1 : 0;
        at += take;
        size = piece;
    }
    return out;
}

} // namespace

// The request reader on its own: requests come out whole and in order however the bytes
// are cut, and what breaks the framing or a limit is refused wherever it is cut.
class RequestFramingTest : public QObject {
    Q_OBJECT

private slots:
    void requestsComeOutWholeHoweverTheBytesAreCut_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::addColumn<int>("refusal");
        const QByteArray ping = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
        QTest::newRow("one request") << ping << QList<QByteArray>{"GET /ping"} << 0;
        QTest::newRow("three pipelined") << ping + "GET /data/retrieve?version=3 HTTP/1.1\r\nHost: x\r\n\r\n" + ping
                                         << QList<QByteArray>{"GET /ping", "GET /data/retrieve?version=3", "GET /ping"}
                                         << 0;
        // "username=a&" is exactly 11 bytes, so the next byte, the G of GET, must begin a new
        // request.
        QTest::newRow("a body by its length, then a request")
            << "POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\nusername=a&" + ping
            << QList<QByteArray>{"POST /login body=username=a&", "GET /ping"} << 0;
        // The chunks of 4 and 5 bytes join to "username=". The extension after the first size is
        // ignored, and the chunk of size 0 ends the body.
        QTest::newRow("a chunked body, decoded")
            << "POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n4;ext=1\r\nuser\r\n"
               "5\r\nname=\r\n0\r\n\r\n" +
                ping
            << QList<QByteArray>{"POST /login body=username=", "GET /ping"} << 0;
        QTest::newRow("bare line feeds and empty lines before")
            << QByteArray("\r\n\nGET /ping HTTP/1.1\nHost: x\n\n") << QList<QByteArray>{"GET /ping"} << 0;
        // In HTTP/1.0 closing is the default, and the next row shows Keep-Alive lifting it.
        QTest::newRow("HTTP/1.0 ends the connection")
            << QByteArray("GET /ping HTTP/1.0\r\n\r\n") << QList<QByteArray>{"GET /ping close"} << 0;
        QTest::newRow("HTTP/1.0 that keeps it") << QByteArray("GET /ping HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n")
                                                << QList<QByteArray>{"GET /ping"} << 0;
        QTest::newRow("Connection: close among options")
            << QByteArray("HEAD /x HTTP/1.1\r\nConnection: te, close\r\n\r\n") << QList<QByteArray>{"HEAD /x close"}
            << 0;
        // "0\r\n\r\n" is 5 bytes, so both headers would end the body at the same place. The 400 is
        // therefore for having both, and the ping behind it must not come out.
        QTest::newRow("a request, then smuggled framing")
            << ping + "POST /ping HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + ping
            << QList<QByteArray>{"GET /ping"} << 400;
        // 65537 is 64 KiB plus 1. No byte of the body is sent, so the announced length alone must
        // be enough to refuse.
        QTest::newRow("a length over the limit, refused at the head")
            << QByteArray("POST /login HTTP/1.1\r\nContent-Length: 65537\r\n\r\n") << QList<QByteArray>{} << 413;
        // Nothing announces the total, so it shows only as chunks arrive: 0x8000 is 32768, two
        // chunks make 65536 and the third 98304.
        QTest::newRow("a chunked body that grows over the limit")
            << "POST /login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                ("8000\r\n" + QByteArray(0x8000, 'a') + "\r\n").repeated(3)
            << QList<QByteArray>{} << 413;
        QTest::newRow("a head over the limit")
            << "GET /ping HTTP/1.1\r\nX-Big: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n"
            << QList<QByteArray>{} << 431;
        // After the 2 bytes "ab" the reader must find a CRLF and finds XX.
        QTest::newRow("a chunk without its CRLF")
            << QByteArray("POST /login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXX0\r\n\r\n")
            << QList<QByteArray>{} << 400;
    }
    void requestsComeOutWholeHoweverTheBytesAreCut()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, requests);
        QFETCH(int, refusal);
        // Every first cut with the rest whole, then one byte at a time.
        const qsizetype cuts = std::min<qsizetype>(stream.size(), 400);
        // The last cut of a short stream feeds it whole. Longer streams are cut only within their
        // first 400 bytes: the growing chunked row has over 98,000, and each run feeds all that is
        // accepted.
        for (qsizetype first = 1; first <= cuts; ++first) {
            const Outcome out = feedInPieces(stream, first, stream.size());
            QCOMPARE(out.requests, requests);
            QCOMPARE(out.refusal, refusal);
        }
        // Also separates each CR from its LF and splits chunk sizes and header names.
        const Outcome bytewise = feedInPieces(stream, 1, 1);
        QCOMPARE(bytewise.requests, requests);
        QCOMPARE(bytewise.refusal, refusal);
    }

    // "100 Continue" is asked for only while the body has still to come.
    void continueIsAskedWhileTheBodyIsAwaited_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qsizetype>("first");
        QTest::addColumn<int>("continues");
        const QByteArray head = "POST /login HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n";
        // The first piece ends right after the head with 3 bytes to come, so one is due. The
        // second piece completes the body and must not ask again.
        QTest::newRow("head alone first") << head + "a=b" << head.size() << 1;
        QTest::newRow("body with the head") << head + "a=b" << head.size() + 3 << 0;
        // The 100 is longer than the stream, so all goes in at once; with no Content-Length there
        // is no body to wait for.
        QTest::newRow("no body") << QByteArray("POST /x HTTP/1.1\r\nExpect: 100-continue\r\n\r\n") << qsizetype(100)
                                 << 0;
    }
    void continueIsAskedWhileTheBodyIsAwaited()
    {
        QFETCH(QByteArray, stream);
        QFETCH(qsizetype, first);
        QFETCH(int, continues);
        const Outcome out = feedInPieces(stream, first, stream.size());
        QCOMPARE(out.continues, continues);
        QCOMPARE(out.requests.size(), 1);
    }

    void fieldsAreReadAsSent()
    {
        RequestFraming framing;
        // feed() returns a value only to refuse, hence the negation. The date has two spaces
        // before it and one after, all of which must be gone from the value read below.
        QVERIFY(!framing.feed("GET /a%20b?x=1&y=%2F HTTP/1.1\r\nHost: h\r\nIf-Modified-Since:  Sun, 01 Mar 2026 "
                              "12:00:00 GMT \r\nX-Forwarded-For: 10.0.0.1, 10.0.0.2\r\n\r\n"));
        QCOMPARE(framing.ready().size(), size_t(1));
        const HttpRequest &r = framing.ready().front();
        // Header names are found whatever their case, here in lower case and below in capitals.
        QCOMPARE(r.header("if-modified-since"), QByteArray("Sun, 01 Mar 2026 12:00:00 GMT"));
        QCOMPARE(r.header("X-FORWARDED-FOR"), QByteArray("10.0.0.1, 10.0.0.2"));
        QCOMPARE(r.header("Authorization"), QByteArray());
        QCOMPARE(r.headers().size(), 3);
        QCOMPARE(r.rawPath(), QByteArrayView("/a%20b"));
        // The route path is decoded, while rawPath() and encodedPath() keep the %20.
        QCOMPARE(r.routePath(), QByteArray("/a b"));
        QCOMPARE(r.encodedPath(), QByteArray("/a%20b"));
        QCOMPARE(r.query().queryItemValue("y", QUrl::FullyDecoded), QString("/"));
        // The request is still in ready(), but no bytes of a next one have begun.
        QVERIFY(framing.betweenRequests());
    }

    // Query items read straight from the target agree with QUrlQuery's reading.
    void queryItemsAreReadAsQUrlQueryReadsThem_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("plain") << QByteArray("/data/retrieve?version=1-abc_D");
        // With a repeated name the first value, 7, is the one that counts.
        QTest::newRow("among others") << QByteArray("/data/retrieve?a=1&version=7&version=8");
        QTest::newRow("no value") << QByteArray("/data/retrieve?version");
        QTest::newRow("empty value") << QByteArray("/data/retrieve?version=&b");
        // Form decoding would turn the plus into a space; QUrlQuery does not.
        QTest::newRow("a plus stays a plus") << QByteArray("/data/retrieve?version=a+b");
        QTest::newRow("escaped") << QByteArray("/data/retrieve?version=a%20b%26c");
        // %6E is n, so the name must be decoded before it is compared.
        QTest::newRow("escaped name") << QByteArray("/data/retrieve?versio%6E=9");
        // The wanted name is only a prefix of this one and must not match.
        QTest::newRow("absent") << QByteArray("/data/retrieve?versions=9");
        QTest::newRow("no query") << QByteArray("/data/retrieve");
        QTest::newRow("empty query") << QByteArray("/data/retrieve?");
    }
    void queryItemsAreReadAsQUrlQueryReadsThem()
    {
        QFETCH(QByteArray, target);
        RequestFraming framing;
        QVERIFY(!framing.feed("GET " + target + " HTTP/1.1\r\n\r\n"));
        QCOMPARE(framing.ready().size(), size_t(1));
        const HttpRequest &r = framing.ready().front();
        const QUrlQuery query = r.query();
        // Keeps an absent item (nullopt) apart from one with an empty value, as in "?version" and
        // "?version=".
        const std::optional<QString> expected = query.hasQueryItem("version")
            ? std::optional<QString>(query.queryItemValue("version", QUrl::FullyDecoded))
            : std::nullopt;
        QCOMPARE(r.queryItem("version"), expected);
    }
};

// These tests need no application object or event loop.
QTEST_APPLESS_MAIN(RequestFramingTest)
#include "tst_request_framing.moc"
