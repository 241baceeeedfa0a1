/*
 * Sends hand-written bytes to a server living in the test process and checks how it delimits HTTP
 * messages and enforces its limits on size, time and connections. Many tests pass a byte string to
 * rawUntilClosed(), which returns what came back and tells whether the connection was closed;
 * others drive a socket themselves where timing or unread data matters. Each test calls start(),
 * with lowered limits where it would otherwise wait long, and cleanup() drops the server. As both
 * sides share one process, the memory test can read its own figures from /proc.
 */
#include "ServerTestMain.h"

#include <QFile>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace dz::server;
using namespace dz::server::test;

namespace {

// Resident and peak resident memory of this process, in kB, from /proc.
qint64 statusKb(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    // Both an unreadable file and an unknown key give -1, which the caller's check for a positive
    // peak turns into a failure.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line looks like "VmHWM:    51234 kB". Matching the key together with its colon keeps a
    // longer key from matching; after trimming, the part before the first blank is 51234.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Forgets the peak so that VmHWM measures from here.
void resetPeakMemory()
{
    // Writing 5 sets the peak back to the current resident size. If the file cannot be opened the
    // old peak stays, which can only make the later bound harder to meet.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

int replyCount(const QByteArray &data)
{
    // Counts status lines by their version text, so an interim 100 reply counts as well.
    return int(data.count("HTTP/1.1 "));
}

} // namespace

// What a connection may send: message framing, header and body limits, time limits and
// connections per address. The server answers a broken or oversized request and closes the
// connection, without reading what follows it as a request.
class LimitsTest : public QObject {
    Q_OBJECT
public:
    explicit LimitsTest(Backend backend) : m_backend(backend) { }

private:
    Backend m_backend;
    std::unique_ptr<ServerFixture> fx;

    // Limits that a test leaves alone keep the defaults of ConnectionLimits. They are handed over
    // when the fixture is made, so a test sets them before this call.
    void start(ConnectionLimits limits = {})
    {
        ServerFixture::Options options;
        options.connectionLimits = limits;
        fx = std::make_unique<ServerFixture>(m_backend, options);
        QVERIFY2(fx->ok(), qPrintable(fx->error()));
    }

private slots:
    void initTestCase()
    {
        if (const QString why = backendUnavailable(m_backend); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    // Runs after each data row too, so no row meets a server or limits left by another.
    void cleanup() { fx.reset(); }

    // Each row has a head that is malformed or leaves the end of the message in doubt, or a body
    // that breaks the rules. rest ends in a complete second request, which would be answered if
    // the server went on reading after the error.
    void ambiguousFramingIsRefusedAndClosed_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("rest");
        // If this request ran, it would show as a second status line or as a token header in the
        // reply, and the test looks for both.
        const QByteArray smuggled = "GET /registerAnonymous HTTP/1.1\r\nHost: x\r\n\r\n";
        // The last chunk "0\r\n\r\n" is exactly 5 bytes, so both fields put the end at the same
        // place. Having both is refused all the same.
        QTest::newRow("length and chunked")
            << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n")
            << "0\r\n\r\n" + smuggled;
        QTest::newRow("chunked and length")
            << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n")
            << "0\r\n\r\n" + smuggled;
        // With length 2 the body is "a="; with length 7 it also swallows "GET /", the first five
        // bytes of the next request.
        QTest::newRow("two lengths")
            << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 7\r\n\r\n")
            << "a=" + smuggled;
        QTest::newRow("a length list that differs")
            << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 2, 7\r\n\r\n") << "a=" + smuggled;
        // The two values agree here, but a repeated length is an error in itself.
        QTest::newRow("a length twice")
            << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n")
            << "a=" + smuggled;
        QTest::newRow("length -1") << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n")
                                   << smuggled;
        // A lenient number parser accepts the sign and would end the body after the five bytes
        // "a=b&c".
        QTest::newRow("length +5") << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: +5\r\n\r\n")
                                   << "a=b&c" + smuggled;
        // Read as hexadecimal this is 5; read up to the first character that is no decimal digit
        // it is 0.
        QTest::newRow("length in hex") << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 0x5\r\n\r\n")
                                       << smuggled;
        QTest::newRow("empty length") << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length:\r\n\r\n")
                                      << smuggled;
        // The name contains "chunked", so a search for that word alone would wrongly accept it.
        QTest::newRow("unknown coding xchunked")
            << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n\r\n")
            << "0\r\n\r\n" + smuggled;
        // Chunk sizes can mark the end of the body only if chunked is the last coding applied.
        QTest::newRow("chunked not last")
            << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n")
            << "0\r\n\r\n" + smuggled;
        // Joined, the two fields read "gzip, chunked", with chunked in last place; the additional
        // coding is still refused.
        QTest::newRow("two codings")
            << QByteArray(
                   "POST /ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n")
            << "0\r\n\r\n" + smuggled;
        QTest::newRow("chunked in HTTP/1.0")
            << QByteArray("POST /ping HTTP/1.0\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
            << "0\r\n\r\n" + smuggled;
        // A parser that drops the blank sees a body of 2 bytes, while one that takes the name
        // literally sees no length at all.
        QTest::newRow("blank before the colon")
            << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length : 2\r\n\r\n") << "a=" + smuggled;
        // The line with the leading blank either continues X-A or, read by itself, sets a length
        // of 2.
        QTest::newRow("folded header") << QByteArray(
                                              "POST /ping HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n Content-Length: 2\r\n\r\n")
                                       << "a=" + smuggled;
        // The chunks themselves are well formed; the field after the last chunk is what gets this
        // refused.
        QTest::newRow("trailer fields") << QByteArray(
                                               "POST /ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
                                        << "0\r\nX-T: 1\r\n\r\n" + smuggled;
        QTest::newRow("bad chunk size") << QByteArray(
                                               "POST /ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
                                        << "zz\r\n\r\n" + smuggled;
        // The chunk is the 2 bytes "a=", and "XX" stands where its CRLF has to be.
        QTest::newRow("chunk without its CRLF")
            << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
            << "2\r\na=XX0\r\n\r\n" + smuggled;
        QTest::newRow("chunk line ending in LF alone")
            << QByteArray("POST /ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
            << "0\n\r\n" + smuggled;
        QTest::newRow("two blanks in the request line")
            << QByteArray("GET  /ping HTTP/1.1\r\nHost: x\r\n\r\n") << smuggled;
        QTest::newRow("unknown version") << QByteArray("GET /ping HTTP/2.0\r\nHost: x\r\n\r\n") << smuggled;
        // Taken as a line end, the lone CR makes Content-Length a field of its own; otherwise it
        // is part of the Host value.
        QTest::newRow("bare CR in a field")
            << QByteArray("GET /ping HTTP/1.1\r\nHost: x\rContent-Length: 3\r\n\r\n") << smuggled;
    }

    void ambiguousFramingIsRefusedAndClosed()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, rest);
        start();
        bool closed = false;
        // Head and rest are handed over together, so the second request does not depend on the
        // client seeing the error first.
        const QByteArray reply = fx->rawUntilClosed(head + rest, 10000, &closed);
        QVERIFY2(reply.startsWith("HTTP/1.1 400 "), reply.constData());
        QCOMPARE(replyCount(reply), 1); // what came after never ran as a request
        QVERIFY(!reply.contains("Duzuzuda-Authorization"));
        QVERIFY(reply.contains("Content-Length: "));
        QVERIFY(closed);
    }

    // replies is the number of requests in the row; the test sends one more ping of its own after
    // them.
    void acceptableFramingIsAnswered_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("replies");
        QTest::newRow("two requests on one connection")
            << QByteArray("GET /ping HTTP/1.1\r\nHost: x\r\n\r\nGET /ping HTTP/1.1\r\nHost: x\r\n\r\n") << 2;
        // "email=a%40" is 10 bytes as sent: the length counts the encoded form, where %40 takes
        // three.
        QTest::newRow("a form with its length")
            << QByteArray(
                   "POST /resetPassword HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                   "Content-Length: 10\r\n\r\nemail=a%40")
            << 1;
        // The chunks are "email=" with 6 bytes and "a@b" with 3. The extension ";x=y" has to be
        // ignored, and the capital in "Chunked" checks that case does not matter.
        QTest::newRow("chunked with an extension")
            << QByteArray(
                   "POST /resetPassword HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                   "Transfer-Encoding: Chunked\r\n\r\n6;x=y\r\nemail=\r\n3\r\na@b\r\n0\r\n\r\n")
            << 1;
        QTest::newRow("empty lines before a request")
            << QByteArray("\r\n\r\nGET /ping HTTP/1.1\r\nHost: x\r\n\r\n") << 1;
    }

    void acceptableFramingIsAnswered()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, replies);
        start();
        bool closed = false;
        // The added ping shows that the server found the right end of what came before: a byte too
        // many or too few would spoil its request line. Passing the expected number of replies
        // lets the call return although the connection stays open.
        const QByteArray reply =
            fx->rawUntilClosed(request + "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n", 10000, &closed, replies + 1);
        QCOMPARE(replyCount(reply), replies + 1);
        QVERIFY2(int(reply.count("HTTP/1.1 200 ")) == replies + 1, reply.constData());
    }

    // A reply that takes a while (a sign-in hashes its password) still comes before the
    // replies to the requests sent after it on the same connection.
    void repliesKeepTheOrderOfTheirRequests()
    {
        start();
        const QByteArray body = "username=nobody%40example.com&password=wrong-password&token=";
        const QByteArray login =
            "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body;
        const QByteArray ping = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
        bool closed = false;
        const QByteArray reply = fx->rawUntilClosed(login + ping + login + ping, 20000, &closed, 4);
        QCOMPARE(replyCount(reply), 4);
        // Sign-in replies are known by their JSON content type and pings by the body "ok" after
        // the blank line. A reply that is not found gives -1, which breaks the rising order
        // checked below.
        const qsizetype firstLogin = reply.indexOf("application/json");
        const qsizetype firstPing = reply.indexOf("\r\n\r\nok");
        const qsizetype secondLogin = reply.indexOf("application/json", firstPing);
        const qsizetype secondPing = reply.indexOf("\r\n\r\nok", secondLogin);
        QVERIFY2(firstLogin >= 0 && firstLogin < firstPing && firstPing < secondLogin && secondLogin < secondPing,
                 reply.constData());
        QVERIFY(!closed);
    }

    // The client may ask for the connection to end after a reply; what it sends after that
    // request is not read.
    void theClientMayEndTheConnection_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("ends");
        // This ping is the probe at the end of each row: it is answered on a connection that is
        // kept and ignored on one that ends. HTTP/1.1 keeps the connection unless told otherwise,
        // and HTTP/1.0 ends it unless told otherwise.
        const QByteArray ping = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
        QTest::newRow("Connection: close")
            << "GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" + ping << true;
        QTest::newRow("HTTP/1.0") << "GET /ping HTTP/1.0\r\nHost: x\r\n\r\n" + ping << true;
        QTest::newRow("HTTP/1.0 keep-alive")
            << "GET /ping HTTP/1.0\r\nHost: x\r\nConnection: keep-alive\r\n\r\n" + ping << false;
        QTest::newRow("HTTP/1.1") << ping + ping << false;
    }
    void theClientMayEndTheConnection()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, ends);
        start();
        bool closed = false;
        // Where the server is to close, no reply count is given and the close itself ends the
        // wait; otherwise two replies do.
        const QByteArray reply = fx->rawUntilClosed(request, 10000, &closed, ends ? 0 : 2);
        QCOMPARE(closed, ends);
        QCOMPARE(replyCount(reply), ends ? 1 : 2);
        QCOMPARE(reply.contains("Connection: close\r\n"), ends);
        QVERIFY(reply.startsWith("HTTP/1.1 200 "));
    }

    // A client that waits for "100 Continue" before its body gets it, then the reply.
    void aClientThatExpectsContinueGetsIt()
    {
        start();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, fx->server().port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray body = "email=a%40example.com";
        // Only the head goes out here. The body is held back until the interim reply has arrived.
        socket.write("POST /resetPassword HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Type: "
                     "application/x-www-form-urlencoded\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n");
        QByteArray received;
        // The macro may evaluate this several times, so what has been read is appended to received
        // and a reply that comes in pieces is put together.
        QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).contains("\r\n\r\n"), 10000);
        // An exact comparison: no final status may come before the body has been sent.
        QCOMPARE(received, QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        socket.write(body);
        QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).contains("HTTP/1.1 200 "), 10000);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }

    void oversizedHeadersAre431_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("one huge field") << "GET /ping HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(64 * 1024, 'a') +
                "\r\n\r\n";
        // These 200 fields take less than 2 kB together, so the number of fields gets the request
        // refused and not its size.
        QByteArray many = "GET /ping HTTP/1.1\r\nHost: x\r\n";
        for (int i = 0; i < 200; ++i)
            many += "X-" + QByteArray::number(i) + ": 1\r\n";
        QTest::newRow("too many fields") << many + "\r\n";
        // The request line falls under the header limits as well and gets the same 431.
        QTest::newRow("a huge request line") << "GET /" + QByteArray(64 * 1024, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    }

    void oversizedHeadersAre431()
    {
        QFETCH(QByteArray, request);
        start();
        bool closed = false;
        const QByteArray reply = fx->rawUntilClosed(request, 10000, &closed);
        QVERIFY2(reply.startsWith("HTTP/1.1 431 "), reply.left(200).constData());
        QVERIFY(closed);
    }

    void aFieldCountUnderTheCapIsFine()
    {
        start();
        QByteArray request = "GET /ping HTTP/1.1\r\nHost: x\r\n";
        // With Host this makes 91 fields, which must pass, while the 201 of the oversized case
        // must not.
        for (int i = 0; i < 90; ++i)
            request += "X-" + QByteArray::number(i) + ": 1\r\n";
        QCOMPARE(fx->raw(request + "\r\n").status, 200);
    }

    void aLengthOverTheLimitIsRefusedAtTheHeaders()
    {
        start();
        // Only the head is sent: the answer may not wait for the body.
        bool closed = false;
        // The declared length is 1 GiB. A server that waited for the body would not send the 413
        // expected here, as no body byte follows.
        const QByteArray reply =
            fx->rawUntilClosed("POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: 1073741824\r\n\r\n",
                               10000, &closed);
        QVERIFY2(reply.startsWith("HTTP/1.1 413 "), reply.constData());
        QVERIFY(closed);
    }

    void aChunkedBodyOverTheLimitIsCut()
    {
        start();
        QByteArray request = "POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Chunk sizes are hexadecimal: 800 is 2048 bytes, and forty of them make 81920. No total
        // is declared, so the server has to count as the chunks arrive and refuse before any last
        // chunk.
        for (int i = 0; i < 40; ++i)
            request += "800\r\n" + QByteArray(0x800, 'a') + "\r\n"; // 80 kB in 2 kB pieces, no end
        bool closed = false;
        const QByteArray reply = fx->rawUntilClosed(request, 10000, &closed);
        QVERIFY2(reply.startsWith("HTTP/1.1 413 "), reply.left(200).constData());
        QVERIFY(closed);
    }

    // A client pours 1 GB at the server, chunked or with a length; the server stays small and
    // keeps answering everyone else.
    void aGigabyteStreamLeavesMemoryFlat_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("chunked") << true;
        QTest::newRow("content-length") << false;
    }

    void aGigabyteStreamLeavesMemoryFlat()
    {
        QFETCH(bool, chunked);
        start();
        // One request is served before the peak is reset, so that start-up and first use do not
        // count in the measurement.
        QCOMPARE(fx->get("/ping").status, 200);
        resetPeakMemory();

        const quint16 port = fx->server().port();
        std::atomic<bool> done = false;
        std::atomic<qint64> sent = 0;
        // The sender blocks in send(), so it gets its own thread and leaves this one free to run
        // its event loop.
        std::thread client([&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                const qint64 total = qint64(1) << 30;
                const QByteArray head = chunked
                    ? QByteArray("POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
                    : "POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(total) + "\r\n\r\n";
                // 10000 in hexadecimal is 65536, the size of the data. With its framing a chunked
                // piece is 65545 bytes, and sent counts those extra bytes too.
                const QByteArray piece =
                    chunked ? "10000\r\n" + QByteArray(0x10000, 'a') + "\r\n" : QByteArray(0x10000, 'a');
                // MSG_NOSIGNAL makes send() return an error once the server has closed the
                // connection. Without it SIGPIPE would end the whole process, the server included.
                bool ok = ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size();
                while (ok && sent < total) {
                    const ssize_t n = ::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
                    ok = n > 0;
                    if (ok)
                        sent += n;
                }
            }
            ::close(fd);
            done = true;
        });
        // Polls the flag instead of calling join() at once, because join() would stop the event
        // loop of this thread until the client is done.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 120000);
        client.join();
        // The server may cut the stream early, so the test does not ask for the full gigabyte to
        // have gone out.
        QVERIFY(sent.load() > 0);
        const qint64 peakKb = statusKb("VmHWM");
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer adds its shadow memory and keeps freed blocks in its quarantine.
        constexpr qint64 boundKb = 200 * 1024;
#else
        // 100 MB is about a tenth of the stream, so a server that stored the body would go far
        // beyond it.
        constexpr qint64 boundKb = 100 * 1024;
#endif
        QVERIFY2(peakKb > 0 && peakKb < boundKb, qPrintable(QStringLiteral("peak resident %1 kB").arg(peakKb)));
        QCOMPARE(fx->get("/ping").status, 200);
    }

    void aHeadThatNeverEndsTimesOut()
    {
        ConnectionLimits limits;
        limits.headerTimeoutMs = 300;
        start(limits);
        bool closed = false;
        // The blank line that would end the head is missing, so only the 300 ms header limit can
        // bring an answer.
        const QByteArray reply = fx->rawUntilClosed("GET /ping HTTP/1.1\r\nHost: x\r\n", 10000, &closed);
        QVERIFY2(reply.startsWith("HTTP/1.1 408 "), reply.constData());
        QVERIFY(closed);
    }

    // Always some progress, never the end: the head and the body each have a deadline of
    // their own, whatever the pace of the bytes.
    void aTrickledRequestTimesOutThoughBytesKeepComing_data()
    {
        // Each trickle is valid progress for its stage: a whole header field, one body byte, or a
        // chunk of one byte.
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<QByteArray>("trickle");
        QTest::newRow("head") << QByteArray("GET /ping HTTP/1.1\r\n") << QByteArray("X: 1\r\n");
        QTest::newRow("body") << QByteArray("POST /resetPassword HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n")
                              << QByteArray("e");
        QTest::newRow("chunked body")
            << QByteArray("POST /resetPassword HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
            << QByteArray("1\r\ne\r\n");
    }

    void aTrickledRequestTimesOutThoughBytesKeepComing()
    {
        QFETCH(QByteArray, opening);
        QFETCH(QByteArray, trickle);
        ConnectionLimits limits;
        // With a piece every 50 ms, about ten arrive before the 500 ms are over. That is too few
        // to reach a size or field limit, and the gaps stay well under the idle limit of 400 ms.
        limits.headerTimeoutMs = 500;
        limits.bodyTimeoutMs = 500;
        limits.idleTimeoutMs = 400;
        start(limits);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, fx->server().port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(opening);
        QTimer timer;
        // Using the socket as context object ties the connection to its lifetime. The timer fires
        // only while the macro below runs the event loop.
        QObject::connect(&timer, &QTimer::timeout, &socket, [&socket, trickle] { socket.write(trickle); });
        timer.start(50);
        // Either a reply or a close ends the wait; bytes received before a close can still be read
        // afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() != QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0,
                                 10000);
        timer.stop();
        QVERIFY(socket.readAll().startsWith("HTTP/1.1 408 "));
    }

    // The body's deadline is for its own bytes: a body that is complete waits for its reply
    // as long as that takes, and the next request on the connection has a deadline anew.
    void aBodyInTimeIsAnsweredOnAKeptConnection()
    {
        ConnectionLimits limits;
        limits.bodyTimeoutMs = 300;
        start(limits);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, fx->server().port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray body = "email=a%40example.com";
        const QByteArray head =
            "POST /resetPassword HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n\r\n";
        QByteArray received;
        // Each round spends about 100 ms between the parts of its body, 300 ms in all. A deadline
        // carried over from the first round would therefore run out by the third.
        for (int round = 0; round < 3; ++round) {
            socket.write(head + body.left(5));
            // The timer is local to the round. It has fired before it goes out of scope, because
            // the wait below needs a reply and the reply needs the rest of the body.
            QTimer rest; // the rest within the deadline
            rest.setSingleShot(true);
            QObject::connect(&rest, &QTimer::timeout, &socket, [&socket, &body] { socket.write(body.mid(5)); });
            rest.start(100);
            QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).count("HTTP/1.1 ") == round + 1, 10000);
        }
        QCOMPARE(received.count("HTTP/1.1 200 "), 3);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }

    void anIdleConnectionIsClosed()
    {
        ConnectionLimits limits;
        limits.idleTimeoutMs = 300;
        start(limits);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, fx->server().port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"); // answered, then kept alive and unused
        QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > 0, 5000);
        QVERIFY(socket.readAll().startsWith("HTTP/1.1 200 "));
        // Nothing more is sent and this side does not close, so the end has to come from the
        // server's idle limit.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    }

    void connectionsPerAddressAreCapped()
    {
        ConnectionLimits limits;
        limits.maxConnectionsPerAddress = 3;
        start(limits);
        std::vector<std::unique_ptr<QTcpSocket>> held;
        // These sockets send nothing: open connections are what is counted, not requests.
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<QTcpSocket>());
            held.back()->connectToHost(QHostAddress::LocalHost, fx->server().port());
            QVERIFY(held.back()->waitForConnected(5000));
        }
        bool closed = false;
        QByteArray reply;
        // Tried repeatedly because a client can be connected before the server has accepted and
        // counted it, so an early try may still get through.
        QTRY_VERIFY_WITH_TIMEOUT((reply = fx->rawUntilClosed("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n", 2000, &closed))
                                     .startsWith("HTTP/1.1 503 "),
                                 10000);
        QVERIFY(closed);
        held.pop_back(); // one goes: room for a new one
        // The server notices the dropped socket only after a moment, so a 503 is tolerated until
        // then.
        QTRY_COMPARE_WITH_TIMEOUT(fx->raw("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n").status, 200, 10000);
    }

    void aClientThatReadsNoRepliesIsCutOff()
    {
        ConnectionLimits limits;
        // One picture of 200 KiB fits under this limit, but two waiting together, 400 KiB, do not.
        limits.maxUnsentBytes = 256 * 1024;
        start(limits);
        QFile picture(fx->contentDir() + "/quietfern-images/meditations/big.jpg");
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write(QByteArray(200 * 1024, 'p'));
        picture.close();
        QTcpSocket socket;
        socket.setReadBufferSize(1); // take (almost) nothing from the kernel
        socket.connectToHost(QHostAddress::LocalHost, fx->server().port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray request = "GET /quietfern-images/meditations/big.jpg HTTP/1.1\r\nHost: x\r\n\r\n";
        QTimer more;
        // The kernel's buffers on both sides take in an unknown amount first, so requests keep
        // coming, ten every 20 ms, until replies pile up in the server. The state check stops the
        // writing once the connection is gone.
        QObject::connect(&more, &QTimer::timeout, &socket, [&] {
            if (socket.state() == QAbstractSocket::ConnectedState)
                socket.write(request.repeated(10));
        });
        more.start(20);
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 30000);
        more.stop();
        // Only the client that did not read is cut off; a new request is still answered.
        QCOMPARE(fx->get("/ping").status, 200);
    }

    void deeplyNestedFavoritesAreRefused()
    {
        start();
        const QByteArray token = fx->anonymous().first;
        // The brackets balance, so this is valid JSON nested 5000 deep, and the 400 is not for a
        // syntax error.
        const QString deep = QString(QByteArray(5000, '[')) + QString(QByteArray(5000, ']'));
        QCOMPARE(fx->post("/saveFavorites", {{"favorites", deep}}, ServerFixture::bearer(token)).status, 400);
        // The same token still works, so the refusal harmed neither the session nor the server.
        QCOMPARE(fx->get("/profile", ServerFixture::bearer(token)).status, 200);
    }

    void aDeeplyNestedCatalogueIsNotPublished()
    {
        start();
        // Also valid JSON, with 100000 levels. A parser that calls itself for each level could
        // exhaust the stack and take this process down, which the ping afterwards would show.
        const QByteArray deep = "{\"Meditations\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
        // An empty result means that no version was published.
        QVERIFY(fx->publish(deep).isEmpty());
        QCOMPARE(fx->get("/ping").status, 200);
    }
};

DZ_SERVER_TEST_MAIN(LimitsTest)
#include "tst_limits.moc"
