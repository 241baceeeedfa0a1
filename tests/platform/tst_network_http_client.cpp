/*
 * Checks an HTTP client end to end by running it against a small scripted TCP server in the same
 * process and thread. A test sets the server's reply function, builds a request, and waits for the
 * client's coroutine; that wait spins the Qt event loop, which is also what lets the server read
 * and answer. The test then compares what the client reports with what the server recorded, such
 * as requests received and sockets closed. Covered are form encoding, streaming, decompression,
 * size and time bounds, redirects, address rules, local files, offline mode and logging.
 */
#include "platform/network/HttpBodyDecoder.h"
#include "platform/network/HttpUtil.h"
#include "platform/network/NetworkHttpClient.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <zlib.h>
#include <memory>

using dz::HttpRequest;
using dz::HttpResponse;
using dz::NetworkHttpClient;

namespace {

// A tiny HTTP/1.1 server on 127.0.0.1 that answers with whatever raw bytes a test writes.
class RawServer : public QObject {
public:
    // One parsed request. Header names keep the spelling that was sent, and lookup ignores case,
    // so tests may ask for any spelling.
    struct Received {
        QByteArray method, target, body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // The first match wins when a name is repeated. A missing header gives an empty array,
        // which onData() relies on: converted to a number it becomes 0, meaning no body.
        QByteArray header(const QByteArray &name) const
        {
            for (const auto &h : headers)
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            return {};
        }
    };
    // Called once the whole request arrived; writes the response on the socket.
    std::function<void(QTcpSocket *, const Received &)> respond;
    // Filled before respond runs, so once a test has its response the matching request is already
    // here. Its size also shows how many requests really reached the server.
    QList<Received> received;
    int connections = 0;
    // Tests that expect the client to give up wait for this to rise, since a failed response alone
    // does not show that the client let go of its socket.
    int disconnections = 0;

    // Port 0 lets the system pick a free port, which url() reads back, so several servers or
    // parallel test runs do not collide.
    RawServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection, because one newConnection signal may stand for more
            // than one waiting socket.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                // A pending socket starts as a child of the QTcpServer. Taking it over ties its
                // life to this object, for the case where it is still open when the test ends.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
                // The socket is the sender of this signal, so it is deleted later from the event
                // loop and not inside its own handler.
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    ++disconnections;
                    socket->deleteLater();
                });
            }
        });
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    // Content-Length is computed from the body, so this only builds well-formed lengths; tests
    // that need a wrong or absent length write the raw bytes themselves. Each line in extraHeaders
    // must end in \r\n, because the blank line that closes the headers is added right after it.
    static QByteArray reply(const QByteArray &statusLine, const QByteArray &body, const QByteArray &extraHeaders = {})
    {
        return statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" +
            extraHeaders + "\r\n" + body;
    }

private:
    // Runs for each arriving piece and returns early until the headers and the full body are
    // there, keeping the pieces in m_buffers. TCP may split a request anywhere, so a single read
    // must not be taken for a whole request.
    void onData(QTcpSocket *socket)
    {
        // This reference points into m_buffers. It is invalid after the remove() below, so the
        // body has to be copied out before that.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Received r;
        // Splitting at \n leaves a \r on the end of each line, which trimmed() takes off. "POST
        // /login HTTP/1.1" then gives the method "POST" and the target "/login"; value() yields an
        // empty array if a part is missing.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        const qsizetype length = r.header("Content-Length").toLongLong();
        // The 4 is the length of the blank-line marker \r\n\r\n. With the marker found at 100 and
        // a Content-Length of 20, the request is whole at 124 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        r.body = buffer.mid(end + 4, length);
        // Clears the entry before answering, so a further request on the same connection starts
        // from an empty buffer.
        m_buffers.remove(socket);
        received.append(r);
        // Without a respond function the request is recorded and left unanswered with the socket
        // open, which is how timeLimit() gets a silent server.
        if (respond)
            respond(socket, r);
    }

    QTcpServer m_server;
    // Bytes of requests that are not whole yet, kept apart per connection.
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Writes `body` on `socket` a piece at a time: `bytesPerTick` bytes every `intervalMs`, as a
// slow or hostile server does.
void trickle(QTcpSocket *socket, const QByteArray &body, int bytesPerTick, int intervalMs)
{
    // As a child of the socket the timer dies with it, so a client that hangs up halfway ends the
    // trickle and no write goes to a deleted socket.
    auto *timer = new QTimer(socket);
    // The count lives on the heap because the lambda is not mutable and could not change a plain
    // captured number. The body is captured by value, so the caller's array may go away.
    auto sent = std::make_shared<qsizetype>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body, bytesPerTick] {
        // mid() shortens the last piece by itself: 10 bytes at 4 per tick go out as 4, 4 and 2.
        // The first piece leaves after one interval, and the socket stays open at the end, so the
        // client must know the length from the headers.
        socket->write(body.mid(*sent, bytesPerTick));
        *sent += bytesPerTick;
        if (*sent >= body.size())
            timer->stop();
    });
    timer->start(intervalMs);
}

// Sets the address alone and leaves the other fields at their defaults; tests then change just
// what they are about.
HttpRequest get(const QUrl &url)
{
    HttpRequest r;
    r.url = url;
    return r;
}

// Compresses in a single deflate() call. That works because the output is sized from
// deflateBound(), which needs the initialised stream, so Z_FINISH has room to finish at once; the
// array is then cut to the bytes really written.
QByteArray gzip(const QByteArray &plain)
{
    z_stream z{};
    // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer in place of its
    // own zlib format.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(plain.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// Undoes form encoding independently of the client's own encoder. The map sorts by name, so the
// order in which fields were sent is lost and has to be checked on the raw body.
QMap<QString, QString> decodeForm(const QByteArray &body)
{
    QMap<QString, QString> fields;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // A plus becomes a space before the percent sequences are decoded. The other way round, a
        // literal plus sent as %2B would turn into a space as well.
        auto decode = [](QByteArray part) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(part.replace('+', ' ')));
        };
        fields.insert(decode(pair.left(eq)), decode(pair.mid(eq + 1)));
    }
    return fields;
}

} // namespace

// Each slot builds its own server and client, so no state is carried from one test to the next. A
// slot ending in _data supplies the rows for the slot of the same name, which runs once per row
// and reads the columns with QFETCH.
class TestNetworkHttpClient : public QObject {
    Q_OBJECT
private slots:
    // Uses values full of characters that mean something in a form body (+, &, =, %), a space, a
    // non-ASCII letter and an empty value. The Authorization header must arrive unchanged beside
    // them.
    void formValuesSurviveEncoding()
    {
        RawServer server;
        server.respond = [](QTcpSocket *s, const RawServer::Received &) {
            s->write(RawServer::reply("HTTP/1.1 200 OK", "{}"));
        };
        NetworkHttpClient client;
        HttpRequest r = get(server.url("/login"));
        r.method = HttpRequest::Method::PostForm;
        r.form = {{"username", "a b@c.d"}, {"password", "p+q&r=s%t ü"}, {"token", ""}};
        r.headers = {{"Authorization", "Bearer abc"}};
        const HttpResponse response = QCoro::waitFor(client.send(r));
        QVERIFY(response.completed);
        QCOMPARE(server.received.size(), 1);
        const auto &sent = server.received.first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, QByteArray("/login"));
        QVERIFY(sent.header("Content-Type").startsWith("application/x-www-form-urlencoded"));
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer abc"));
        // Neither the space nor the real plus may show up as a bare plus: the first has to be sent
        // as %20 and the second as %2B, so that no receiver can confuse them.
        QVERIFY(!sent.body.contains('+'));
        const auto fields = decodeForm(sent.body);
        QCOMPARE(fields.value("username"), QString("a b@c.d"));
        QCOMPARE(fields.value("password"), QString("p+q&r=s%t ü"));
        QVERIFY(fields.contains("token"));
        // The keys come back sorted, so this proves that exactly these three fields were sent. The
        // check after it covers the order: username goes first as listed, although password sorts
        // before it.
        QCOMPARE(fields.keys(), (QStringList{"password", "token", "username"}));
        QVERIFY(sent.body.startsWith("username="));
    }

    // Where the server gives no reason phrase the client is expected to fill in the standard one,
    // so "HTTP/1.1 304 " becomes "HTTP/1.1 304 Not Modified". A reason the server does send is
    // kept, even an unusual one.
    void statusLine_data()
    {
        QTest::addColumn<QByteArray>("sentLine");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("statusHeader");
        QTest::newRow("ok") << QByteArray("HTTP/1.1 200 OK") << 200 << "HTTP/1.1 200 OK";
        QTest::newRow("not modified") << QByteArray("HTTP/1.1 304 Not Modified") << 304 << "HTTP/1.1 304 Not Modified";
        QTest::newRow("304 without reason") << QByteArray("HTTP/1.1 304 ") << 304 << "HTTP/1.1 304 Not Modified";
        QTest::newRow("500 without reason")
            << QByteArray("HTTP/1.1 500 ") << 500 << "HTTP/1.1 500 Internal Server Error";
        QTest::newRow("own reason") << QByteArray("HTTP/1.1 404 Nothing Here") << 404 << "HTTP/1.1 404 Nothing Here";
        QTest::newRow("bad request") << QByteArray("HTTP/1.1 400 Bad Request") << 400 << "HTTP/1.1 400 Bad Request";
    }
    void statusLine()
    {
        QFETCH(QByteArray, sentLine);
        QFETCH(int, status);
        QFETCH(QString, statusHeader);
        RawServer server;
        // A 304 answer carries no body by the HTTP standard, so bytes sent after it would not be
        // read as one.
        const QByteArray body = status == 304 ? QByteArray() : QByteArray("body");
        server.respond = [&](QTcpSocket *s, const RawServer::Received &) {
            s->write(RawServer::reply(sentLine, body, "Duzuzuda-Authorization: tok\r\n"));
        };
        NetworkHttpClient client;
        HttpRequest r = get(server.url("/x"));
        r.headers = {{"If-Modified-Since", "Tue, 01 Jan 2030 00:00:00 GMT"}};
        const HttpResponse response = QCoro::waitFor(client.send(r));
        // A 400 or 500 still counts as completed, because the whole answer arrived. succeeded() is
        // the stricter question and also needs a status below 400, which makes 304 a success.
        QVERIFY2(response.completed, qPrintable(response.error));
        QCOMPARE(response.status, status);
        // The server sends no header of this name; the client adds the status line to the headers
        // under it.
        QCOMPARE(response.header("STATUS"), statusHeader);
        QCOMPARE(response.header("duzuzuda-authorization"), QString("tok"));
        QCOMPARE(response.succeeded(), status < 400);
        QCOMPARE(response.body, body);
        QCOMPARE(server.received.first().header("If-Modified-Since"), QByteArray("Tue, 01 Jan 2030 00:00:00 GMT"));
    }

    void bodyArrivesInChunksWithProgress_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::newRow("Content-Length") << true;
        QTest::newRow("until close") << false;
    }
    // Sends 300000 bytes as 100000 and, 50 ms later, the other 200000, so the receiver has to be
    // called at least twice. In the row without a length, closing the connection is what marks the
    // end of the body.
    void bodyArrivesInChunksWithProgress()
    {
        QFETCH(bool, withLength);
        RawServer server;
        QByteArray body(300000, '\0');
        // The pattern runs through all 256 byte values, zero included, so text handling or a cut
        // at a zero byte would show up in the comparison.
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(i * 7);
        server.respond = [&](QTcpSocket *s, const RawServer::Received &) {
            QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
            if (withLength)
                head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
            s->write(head + "\r\n" + body.left(100000));
            // The rest follows once the first part has reached the client.
            QTimer::singleShot(50, s, [s, rest = body.mid(100000)] {
                s->write(rest);
                s->disconnectFromHost();
            });
        };
        NetworkHttpClient client;
        HttpRequest r = get(server.url("/a.mp3"));
        QByteArray streamed;
        QList<qint64> totals;
        qint64 lastReceived = 0;
        bool increasing = true;
        r.onData = [&](const QByteArray &chunk, qint64 received, qint64 total) {
            streamed += chunk;
            totals.append(total);
            // The received count must grow with each call and already include the chunk being
            // handed over: after a first chunk of 1000 bytes it is 1000, not 0.
            increasing = increasing && received > lastReceived && received == streamed.size();
            lastReceived = received;
        };
        const HttpResponse response = QCoro::waitFor(client.send(r));
        QVERIFY2(response.completed, qPrintable(response.error));
        QVERIFY(totals.size() >= 2);
        QVERIFY(increasing);
        QCOMPARE(streamed, body);
        // A streamed body goes to onData alone; the response does not hold a second copy.
        QVERIFY(response.body.isEmpty());
        // The total is known from the first chunk when there is a Content-Length, and is -1
        // throughout when there is none.
        for (qint64 total : totals)
            QCOMPARE(total, withLength ? body.size() : -1);
    }

    void headersArriveBeforeTheBody_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<int>("status");
        QTest::newRow("found") << QByteArray("HTTP/1.1 200 OK") << 200;
        QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found") << 404;
        QTest::newRow("server error") << QByteArray("HTTP/1.1 500 Internal Server Error") << 500;
    }
    // The final status and headers reach the receiver once, before any body byte, and after a
    // redirect only the answer it leads to counts.
    void headersArriveBeforeTheBody()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(int, status);
        RawServer server;
        server.respond = [&](QTcpSocket *s, const RawServer::Received &r) {
            if (r.target == "/start")
                s->write(RawServer::reply("HTTP/1.1 302 Found", {}, "Location: /file.mp3\r\n"));
            else
                s->write(RawServer::reply(statusLine, QByteArray(50000, 'b'), "X-Kind: audio\r\n"));
        };
        NetworkHttpClient client;
        HttpRequest r = get(server.url("/start"));
        QList<int> statuses;
        QString kind;
        // Starts at -1 so that a handler that was never called differs from one called before any
        // data, which stores 0.
        qint64 bytesBeforeHeaders = -1;
        qint64 bytes = 0;
        r.onHeaders = [&](const HttpResponse &head) {
            statuses.append(head.status);
            kind = head.header(QStringLiteral("X-Kind")).value_or(QString());
            bytesBeforeHeaders = bytes;
        };
        r.onData = [&](const QByteArray &chunk, qint64, qint64) { bytes += chunk.size(); };
        const HttpResponse response = QCoro::waitFor(client.send(r));
        QVERIFY2(response.completed, qPrintable(response.error));
        // A list with exactly one entry rules out both a report of the 302 on the way and a second
        // report of the final status.
        QCOMPARE(statuses, QList<int>{status});
        QCOMPARE(kind, QStringLiteral("audio"));
        QCOMPARE(bytesBeforeHeaders, qint64(0));
        QCOMPARE(bytes, qint64(50000));
    }

    // The server promises 1000 bytes, sends 10 and closes. The 200 status has arrived by then, so
    // completed has to depend on the body and not on the status.
    void connectionLostMidBodyIsNotComplete()
    {
        RawServer server;
        server.respond = [](QTcpSocket *s, const RawServer::Received &) {
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
            s->disconnectFromHost();
        };
        NetworkHttpClient client;
        const HttpResponse response = QCoro::waitFor(client.send(get(server.url("/x"))));
        QVERIFY(!response.completed);
        QVERIFY(!response.succeeded());
        QVERIFY(!response.error.isEmpty());
    }

    // A compressed body cut short, or one that does not decode, is a failed transfer:
    // a kept file must never be replaced by part of a download.
    void compressedBodyIsDecoded()
    {
        QByteArray plain;
        for (int i = 0; i < 100000; ++i)
            plain += char('a' + (i * 31 % 26));
        RawServer server;
        server.respond = [&](QTcpSocket *s, const RawServer::Received &) {
            // Two gzip members, as a server that compresses in pieces sends them.
            const QByteArray body = gzip(plain.left(40000)) + gzip(plain.mid(40000));
            s->write(RawServer::reply("HTTP/1.1 200 OK", body, "Content-Encoding: gzip\r\n"));
        };
        NetworkHttpClient client;
        const HttpResponse response = QCoro::waitFor(client.send(get(server.url("/data/retrieve"))));
        QVERIFY2(response.completed, qPrintable(response.error));
        QCOMPARE(response.body, plain);
        // The length that was sent counts the compressed bytes and would be wrong for the decoded
        // body, so the client must not pass it on.
        QVERIFY(!response.header("Content-Length"));
        // The test sets no such header; offering gzip is the client's own doing.
        QVERIFY(server.received.first().header("Accept-Encoding").contains("gzip"));
    }

    void damagedBodiesAreNotComplete_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<int>("cut"); // percent of the encoded body sent before the close
        QTest::addColumn<bool>("corrupt");
        QTest::newRow("gzip cut at half") << QByteArray("gzip") << 50 << false;
        QTest::newRow("gzip cut near the end") << QByteArray("gzip") << 95 << false;
        QTest::newRow("gzip that does not decode") << QByteArray("gzip") << 100 << true;
        QTest::newRow("plain cut at half") << QByteArray() << 50 << false;
    }
    void damagedBodiesAreNotComplete()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(int, cut);
        QFETCH(bool, corrupt);
        QByteArray plain;
        for (int i = 0; i < 200000; ++i)
            plain += char('a' + (i * 7919 % 26));
        QByteArray sent = plain;
        if (!encoding.isEmpty()) {
            sent = gzip(plain);
            // Overwrites 64 bytes from a third of the way in without changing the size. The full
            // Content-Length arrives, so only decoding can reveal the damage.
            if (corrupt)
                for (qsizetype i = sent.size() / 3; i < sent.size() / 3 + 64; ++i)
                    sent[i] = char(0xff);
        }
        RawServer server;
        server.respond = [&](QTcpSocket *s, const RawServer::Received &) {
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(sent.size()) + "\r\n";
            if (!encoding.isEmpty())
                head += "Content-Encoding: " + encoding + "\r\n";
            // The header still announces the full size. The plain row announces 200000 bytes and
            // sends 200000 * 50 / 100 = 100000 of them.
            s->write(head + "\r\n" + sent.left(sent.size() * cut / 100));
            s->flush();
            s->disconnectFromHost();
        };
        for (bool streamed : {false, true}) {
            NetworkHttpClient client;
            HttpRequest r = get(server.url("/a.mp3"));
            QByteArray arrived;
            if (streamed)
                r.onData = [&](const QByteArray &chunk, qint64, qint64) { arrived += chunk; };
            const HttpResponse response = QCoro::waitFor(client.send(r));
            QVERIFY2(!response.completed, streamed ? "streamed" : "held");
            QVERIFY(!response.succeeded());
            QVERIFY(!response.error.isEmpty());
            // Holds for a held body too: what arrived before the failure is not handed out as if
            // it were a result.
            QVERIFY(response.body.isEmpty());
        }
    }

    void quietServerFailsTheRequest_data()
    {
        QTest::addColumn<QByteArray>("before"); // what the server sends before it goes quiet
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("headers") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
        QTest::newRow("part of the body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    }
    // The server writes the opening bytes and then leaves the connection open, so no close or
    // error comes to the client's help. The 0.3 s inactivity limit has to end the request at each
    // stage: before the headers, after them and within the body.
    void quietServerFailsTheRequest()
    {
        QFETCH(QByteArray, before);
        RawServer server;
        server.respond = [&](QTcpSocket *s, const RawServer::Received &) { s->write(before); };
        NetworkHttpClient client;
        HttpRequest r = get(server.url("/data/retrieve"));
        r.inactivitySeconds = 0.3;
        const HttpResponse response = QCoro::waitFor(client.send(r));
        QVERIFY(!response.completed);
        QVERIFY(response.timedOut);
        QVERIFY(!response.error.isEmpty());
        // The client must also drop the connection. QTRY keeps the event loop running while it
        // waits, which the server needs to notice the close.
        QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 5000);
    }

    // The gaps of 60 ms stay well under the limit of 250 ms, although 16 bytes need about 960 ms
    // in all. It passes only if arriving data restarts the quiet period.
    void slowButMovingTransferCompletes()
    {
        RawServer server;
        const QByteArray body = "0123456789abcdef";
        server.respond = [&](QTcpSocket *s, const RawServer::Received &) {
            s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
            // One byte every 60 ms: the whole body takes four times the quiet limit.
            trickle(s, body, 1, 60);
        };
        NetworkHttpClient client;
        HttpRequest r = get(server.url("/a.mp3"));
        r.inactivitySeconds = 0.25;
        const HttpResponse response = QCoro::waitFor(client.send(r));
        QVERIFY2(response.completed, qPrintable(response.error));
        QCOMPARE(response.body, body);
    }

    // A server that trickles keeps the quiet limit from ever passing: the default bounds end
    // the request (here made short), a whole-time limit for a held body, a least rate for a
    // streamed one.
    void tricklingServerIsCutOff_data()
    {
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<int>("bytesPerTick"); // every 20 ms
        QTest::addColumn<bool>("completed");
        // One byte per 20 ms would need 400 s for the 20000 bytes. That is far past the 1.5 s for
        // a held body, and brings about 20 bytes per 0.4 s where a streamed one needs 1000.
        QTest::newRow("held body, trickle") << false << 1 << false;
        QTest::newRow("streamed body, trickle") << true << 1 << false;
        // 400 bytes per tick make about 8000 per 0.4 s, above the least rate, and the body is
        // through after 50 ticks, roughly one second.
        QTest::newRow("streamed body, moving well") << true << 400 << true;
    }
    void tricklingServerIsCutOff()
    {
        QFETCH(bool, streamed);
        QFETCH(int, bytesPerTick);
        QFETCH(bool, completed);
        const QByteArray body(20000, 'x');
        RawServer server;
        server.respond = [&](QTcpSocket *s, const RawServer::Received &) {
            s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
            trickle(s, body, bytesPerTick, 20);
        };
        NetworkHttpClient client;
        // A held body may take 1.5 s in all; a streamed one must bring 1000 bytes every 0.4 s.
        client.setDefaultLimits({.heldBodySeconds = 1.5, .minimumRate = {1000, 0.4}});
        HttpRequest r = get(server.url(streamed ? "/a.mp3" : "/data/retrieve"));
        qint64 handed = 0;
        if (streamed)
            r.onData = [&](const QByteArray &chunk, qint64, qint64) { handed += chunk.size(); };
        QElapsedTimer clock;
        clock.start();
        const HttpResponse response = QCoro::waitFor(client.send(r));
        QCOMPARE(response.completed, completed);
        QCOMPARE(response.timedOut, !completed);
        if (completed) {
            QCOMPARE(handed, qint64(body.size()));
        } else {
            QVERIFY(!response.error.isEmpty());
            // Loose enough for a slow machine, yet far below the 400 s the trickle would take, so
            // it shows that the client ended the request early.
            QVERIFY(clock.elapsed() < 10000);
            QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 5000);
        }
    }

    // The request's own bounds win over the defaults: a held body with a long limit of its
    // own and no least rate goes on past the default whole-time limit.
    void theRequestsOwnBoundsWin()
    {
        // 40 bytes at one per 20 ms take about 800 ms, past the default 0.3 s, and bring about 10
        // bytes per 0.2 s where the default rate asks for 1000. Either default would end this
        // request.
        const QByteArray body(40, 'x');
        RawServer server;
        server.respond = [&](QTcpSocket *s, const RawServer::Received &) {
            s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
            trickle(s, body, 1, 20);
        };
        NetworkHttpClient client;
        client.setDefaultLimits({.heldBodySeconds = 0.3, .minimumRate = {1000, 0.2}});
        HttpRequest r = get(server.url("/data/retrieve"));
        r.timeoutSeconds = 30;
        // An empty rate is set on purpose to ask for no least rate; leaving the field alone would
        // let the client's default apply.
        r.minimumRate = dz::HttpMinimumRate{};
        const HttpResponse response = QCoro::waitFor(client.send(r));
        QVERIFY2(response.completed, qPrintable(response.error));
        QCOMPARE(response.body, body);
    }

    // A few kilobytes of gzip that inflate to 64 MiB: decoding stops at the bound, whether the
    // body is held or streamed.
    void compressedBombStopsAtTheBound()
    {
        const QByteArray bomb = gzip(QByteArray(64 * 1024 * 1024, '\0'));
        // The compressed size must stay below the 1 MiB bound used here. Otherwise the request
        // could fail on its Content-Length and decoding would not be tested at all.
        QVERIFY(bomb.size() < 200 * 1024);
        RawServer server;
        server.respond = [&](QTcpSocket *s, const RawServer::Received &) {
            s->write(RawServer::reply("HTTP/1.1 200 OK", bomb, "Content-Encoding: gzip\r\n"));
        };
        for (bool streamed : {false, true}) {
            NetworkHttpClient client;
            HttpRequest r = get(server.url("/picture.jpg"));
            r.maxBodyBytes = 1024 * 1024;
            qint64 handed = 0;
            if (streamed)
                r.onData = [&](const QByteArray &chunk, qint64, qint64) { handed += chunk.size(); };
            const HttpResponse response = QCoro::waitFor(client.send(r));
            QVERIFY(!response.completed);
            QVERIFY(response.tooLarge);
            // The receiver may get data before the bound is hit, but not a byte beyond it.
            QVERIFY(handed <= 1024 * 1024);
        }
        // The decoder itself never holds more than the room it was given, plus one piece.
        auto decoder = dz::HttpBodyDecoder::forEncoding("gzip");
        QVERIFY(decoder);
        QVERIFY(!decoder->feed(bomb, 1024 * 1024));
        QVERIFY(decoder->overflowed());
        auto plain = dz::HttpBodyDecoder::forEncoding("");
        // Eleven bytes against room for ten: a single byte too many makes feed() fail and sets
        // overflowed().
        QVERIFY(!plain->feed(QByteArray(11, 'x'), 10));
        QVERIFY(plain->overflowed());
    }

    // The compressed size is bounded too: a stream of empty compressed blocks inflates to
    // nothing while the bytes keep coming.
    void compressedSizeIsBoundedToo()
    {
        // A gzip header, then empty stored blocks, none of them the last.
        QByteArray empty("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
        for (int i = 0; i < 50000; ++i)
            empty += QByteArray("\x00\x00\x00\xff\xff", 5);
        QVERIFY(empty.size() > 100000);
        RawServer server;
        server.respond = [&](QTcpSocket *s, const RawServer::Received &) {
            // No Content-Length is sent, so the 4096 byte bound can only take effect while the
            // bytes are being counted on arrival. Counting decoded bytes alone would never reach
            // it.
            s->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Encoding: gzip\r\n\r\n" + empty);
            s->disconnectFromHost();
        };
        NetworkHttpClient client;
        HttpRequest r = get(server.url("/picture.jpg"));
        r.maxBodyBytes = 4096;
        const HttpResponse response = QCoro::waitFor(client.send(r));
        QVERIFY(!response.completed);
        QVERIFY(response.tooLarge);
    }

    // The bound is inclusive: 4096 bytes pass and 4097 fail. With a length the excess is announced
    // in the headers; without one it shows only as data arrives, so those rows send far more than
    // the bound.
    void bodyAboveTheBoundFails_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("completed");
        QTest::newRow("at the bound") << true << false << 4096 << true;
        QTest::newRow("at the bound, streamed") << false << true << 4096 << true;
        QTest::newRow("Content-Length above") << true << false << 4097 << false;
        QTest::newRow("Content-Length above, streamed") << true << true << 4097 << false;
        QTest::newRow("no length, above") << false << false << 100000 << false;
        QTest::newRow("no length, above, streamed") << false << true << 100000 << false;
    }
    void bodyAboveTheBoundFails()
    {
        QFETCH(bool, withLength);
        QFETCH(bool, streamed);
        QFETCH(int, size);
        QFETCH(bool, completed);
        const QByteArray body(size, 'x');
        RawServer server;
        server.respond = [&](QTcpSocket *s, const RawServer::Received &) {
            QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
            if (withLength)
                head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
            s->write(head + "\r\n" + body);
            s->disconnectFromHost();
        };
        NetworkHttpClient client;
        HttpRequest r = get(server.url("/data/retrieve"));
        r.maxBodyBytes = 4096;
        qint64 handed = 0;
        if (streamed)
            r.onData = [&](const QByteArray &chunk, qint64, qint64) { handed += chunk.size(); };
        const HttpResponse response = QCoro::waitFor(client.send(r));
        QCOMPARE(response.completed, completed);
        // The failure must be marked as tooLarge, so that a caller can tell it from a lost
        // connection.
        QCOMPARE(response.tooLarge, !completed);
        QVERIFY(handed <= 4096);
        QVERIFY(response.body.size() <= 4096);
        // The size is counted where the body went: through onData when streamed, in response.body
        // when held.
        if (completed)
            QCOMPARE(streamed ? handed : response.body.size(), qint64(size));
    }

    // The byte bound applies to file addresses as well: 5000 bytes on disk against 4096. The inner
    // block closes the file, which flushes it, before the client reads it.
    void localFileAboveTheBoundFails()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("kept.mp3");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(5000, 'x'));
        }
        NetworkHttpClient client;
        HttpRequest r = get(QUrl::fromLocalFile(path));
        r.maxBodyBytes = 4096;
        const HttpResponse response = QCoro::waitFor(client.send(r));
        QVERIFY(!response.completed);
        QVERIFY(response.tooLarge);
    }

    // The server hangs up without answering to force a failure that gets logged. The log must
    // still name the general path, but not the identifier at its end, the query or the form
    // values.
    void failuresLogNoIdentifierOrSecret()
    {
        RawServer server;
        server.respond = [](QTcpSocket *s, const RawServer::Received &) { s->disconnectFromHost(); };
        // A Qt message handler is a plain function pointer, so its lambda cannot capture anything
        // and needs a static list. The list outlives the call and is cleared first for that
        // reason.
        static QStringList logged;
        logged.clear();
        const auto previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { logged.append(text); });
        NetworkHttpClient client;
        HttpRequest r = get(server.url("/changePassword/reset-id-1234?token=tok-5678"));
        r.method = HttpRequest::Method::PostForm;
        r.form = {{"password", "pass-9012"}};
        const HttpResponse response = QCoro::waitFor(client.send(r));
        // The old handler goes back before any check, because a failing QVERIFY returns at once
        // and would leave this one installed for later tests.
        qInstallMessageHandler(previous);
        QVERIFY(!response.completed);
        // Without this the search for secrets would also pass when nothing was logged.
        QVERIFY(!logged.isEmpty());
        const QString all = logged.join('\n');
        QVERIFY(all.contains("/changePassword/"));
        for (const char *secret : {"reset-id-1234", "tok-5678", "pass-9012"})
            QVERIFY2(!all.contains(secret), secret);
    }

    // Sets a limit on the whole request and no inactivity limit of its own. The short 0.2 s must
    // end it as a timeout and close the connection.
    void timeLimit()
    {
        RawServer server; // reads the request and never answers
        NetworkHttpClient client;
        HttpRequest r = get(server.url("/ping"));
        r.timeoutSeconds = 0.2;
        const HttpResponse response = QCoro::waitFor(client.send(r));
        QVERIFY(!response.completed);
        QVERIFY(response.timedOut);
        QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 5000);
    }

    // Destroying the context object must abort the transfer and leave the waiting coroutine
    // suspended for good. Code after co_await may use the dead owner, so even an error result must
    // not resume it.
    void contextDeathAbortsAndDropsTheRequest()
    {
        RawServer server;
        NetworkHttpClient client;
        auto owner = std::make_unique<QObject>();
        HttpRequest r = get(server.url("/slow"));
        r.context = owner.get();
        bool resumed = false;
        // Everything is passed as a parameter because parameters are kept in the coroutine's
        // frame, while captures would live in the temporary lambda, gone after this statement. The
        // two references point to locals of the test. waitFor() cannot be used, as the coroutine
        // is not meant to finish.
        [](NetworkHttpClient &client, HttpRequest r, bool &resumed) -> QCoro::Task<> {
            co_await client.send(std::move(r));
            resumed = true;
        }(client, r, resumed);
        // Waits until the request is on the server, so that the owner dies during a running
        // transfer and not before it starts.
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 5000);
        owner.reset();
        QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 5000);
        QVERIFY(!resumed);
    }

    // Plain http is allowed for loopback alone: any 127.x.x.x address, ::1 and localhost in any
    // letter case. Private network addresses do not count. The lookalike rows are ordinary host
    // names that merely begin like a loopback one, which a prefix comparison would let through.
    void insecureAddressesAreRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://server.example/ping" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/ping" << true;
        QTest::newRow("http loopback /8") << "http://127.1.2.3/ping" << true;
        QTest::newRow("http ::1") << "http://[::1]:8080/ping" << true;
        QTest::newRow("http localhost") << "http://LocalHost:8080/ping" << true;
        QTest::newRow("http remote") << "http://server.example/ping" << false;
        QTest::newRow("http private address") << "http://10.0.0.1/ping" << false;
        QTest::newRow("http localhost lookalike") << "http://localhost.example/ping" << false;
        QTest::newRow("http 127 lookalike") << "http://127.0.0.1.example/ping" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/ping" << false;
        QTest::newRow("no host") << "https:///ping" << false;
    }
    void insecureAddressesAreRefused()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        // refusalReason() gives no value for an address that may be used. Allowed rows end after
        // this check, so nothing is sent to the addresses in them.
        QCOMPARE(!dz::http::refusalReason(QUrl(url)).has_value(), allowed);
        if (allowed)
            return;
        NetworkHttpClient client;
        // The rule is checked again through send(), since the client has to apply it itself and
        // report an error.
        const HttpResponse response = QCoro::waitFor(client.send(get(QUrl(url))));
        QVERIFY(!response.completed);
        QVERIFY(!response.error.isEmpty());
    }

    void redirectsGoOnlyWhereTheClientMayGo_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("followed");
        QTest::newRow("same server") << "/moved" << true;
        QTest::newRow("plain http elsewhere") << "http://server.example/moved" << false;
    }
    // A redirect target has to meet the same address rule as the first request. The server is
    // reached twice, for /start and /moved, when it is followed, and once when the target is
    // refused.
    void redirectsGoOnlyWhereTheClientMayGo()
    {
        QFETCH(QString, location);
        QFETCH(bool, followed);
        RawServer server;
        server.respond = [&](QTcpSocket *s, const RawServer::Received &r) {
            if (r.target == "/start")
                s->write(RawServer::reply("HTTP/1.1 302 Found", {}, "Location: " + location.toUtf8() + "\r\n"));
            else
                s->write(RawServer::reply("HTTP/1.1 200 OK", "arrived"));
        };
        NetworkHttpClient client;
        const HttpResponse response = QCoro::waitFor(client.send(get(server.url("/start"))));
        QCOMPARE(response.completed && response.body == "arrived", followed);
        QCOMPARE(server.received.size(), followed ? 2 : 1);
    }

    void offlineRefusesTheNetworkButReadsFiles()
    {
        RawServer server;
        server.respond = [](QTcpSocket *s, const RawServer::Received &) {
            s->write(RawServer::reply("HTTP/1.1 200 OK", "x"));
        };
        QTemporaryDir dir;
        const QString path = dir.filePath("cached.mp3");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("ID3 cached bytes");
        }
        // The constructor argument starts the client offline; setOffline(false) below lifts that
        // on the same object.
        NetworkHttpClient client(true);
        const HttpResponse refused = QCoro::waitFor(client.send(get(server.url("/ping"))));
        QVERIFY(!refused.completed);
        QVERIFY(!refused.error.isEmpty());

        const HttpResponse file = QCoro::waitFor(client.send(get(QUrl::fromLocalFile(path))));
        QVERIFY(file.completed);
        // No server is involved, so the client makes up the status and status line for a file, and
        // takes Last-Modified from the file's modification time. Callers can then treat a file
        // like a download.
        QCOMPARE(file.status, 200);
        QCOMPARE(file.header("STATUS"), QString("HTTP/1.1 200 OK"));
        QCOMPARE(file.body, QByteArray("ID3 cached bytes"));
        const auto modified = file.header("last-modified");
        QVERIFY(modified.has_value());
        QCOMPARE(*modified, dz::http::httpDate(QFileInfo(path).lastModified()));
        QVERIFY(modified->endsWith(" GMT"));

        const HttpResponse missing = QCoro::waitFor(client.send(get(QUrl::fromLocalFile(dir.filePath("none")))));
        // A missing file is reported as a 404, so it looks like a missing document on a server.
        QCOMPARE(missing.status, 404);
        QVERIFY(!missing.succeeded());

        client.setOffline(false);
        QVERIFY(QCoro::waitFor(client.send(get(server.url("/ping")))).completed);
        // One request in total: the later one got through, and the one refused while offline never
        // touched the server.
        QCOMPARE(server.received.size(), 1);
    }

    // Tests the encoder directly with exact bytes: + becomes %2B, a space %20, ~ stays as it is,
    // and ü becomes its two UTF-8 bytes %C3%BC. An empty value keeps its name and equals sign.
    void formEncoding()
    {
        const QByteArray body = dz::http::encodeForm({{"password", "a+b&c=d e~ü/"}, {"x", ""}});
        QCOMPARE(body, QByteArray("password=a%2Bb%26c%3Dd%20e~%C3%BC%2F&x="));
    }
};

// Runs the tests under a QCoreApplication, which gives the event loop that sockets and timers need
// without a display. The .moc include after it is required because the Q_OBJECT class is declared
// in a source file.
QTEST_GUILESS_MAIN(TestNetworkHttpClient)
#include "tst_network_http_client.moc"
