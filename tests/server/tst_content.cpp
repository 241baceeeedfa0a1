/*
 * Runs a ServerFixture per test and talks to it over HTTP to check how files in its content folder
 * are served: headers, conditional requests, refused paths, streaming of large files and framing
 * on kept-alive connections. init() builds the fixture and fills the folder through put(), which
 * gives each file the same fixed modification time, so the expected dates can be written out as
 * literals. Simple cases go through the fixture's get() or raw(). Cases with several replies on
 * one connection collect bytes themselves and cut them up with splitReplies(). Clients that block
 * run on their own thread, because the test function has to keep the event loop turning meanwhile.
 */
#include "HttpDate.h"
#include "ServerTestMain.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace dz::server;
using namespace dz::server::test;

namespace {

// Byte i is the low eight bits of (i * 7919) >> 3, so i = 1 gives 989, stored as 221, and i = 2
// gives 1979, stored as 187. Neighbouring bytes differ, so a few bytes lost or doubled inside a
// stream show up in a plain comparison.
QByteArray patterned(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The product is computed in 64 bits because it passes the range of a 32-bit int from i =
    // 271182 on, and the tests ask for several megabytes.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((qint64(i) * 7919) >> 3);
    return bytes;
}

// Replies read one after the other as a client of a kept-alive connection reads them: each
// body is as long as its Content-Length says (none after a HEAD request). Stops at the first
// reply that is not whole.
QList<HttpResult> splitReplies(QByteArray data, const QList<bool> &headOnly = {})
{
    // `data` is a copy and is eaten from the front, one whole reply per turn. The caller's buffer
    // stays as it was, so it can be passed again once more bytes have been added to it.
    QList<HttpResult> replies;
    while (!data.isEmpty()) {
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        HttpResult r;
        const QList<QByteArray> lines = data.left(end).split('\n');
        // "HTTP/1.1 200 OK" splits into three fields, of which the second is the status. value(1)
        // yields an empty array when there is no second field, and the status is then 0.
        r.status = lines.first().split(' ').value(1).toInt();
        // Starts at 1 to step over the status line. Splitting at the line feed leaves a carriage
        // return on each line, which trimmed() takes off the value.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        // replies.size() is the index of the reply being read, so it picks that reply's flag. Past
        // the end of `headOnly` value() gives false, which is why an empty list means that all
        // replies carry bodies.
        const qint64 length = headOnly.value(replies.size()) ? 0 : r.header("Content-Length").toLongLong();
        // Without a stated length the end of the reply is unknown, so parsing stops here.
        // Otherwise the headers, the 4 bytes of the blank line and the body must all be present:
        // with end = 60 and a length of 9, the body starts at 64 and 73 bytes are needed.
        if (!r.hasHeader("Content-Length") || data.size() < end + 4 + length)
            break;
        r.body = data.mid(end + 4, length);
        data.remove(0, end + 4 + length);
        replies.append(r);
    }
    return replies;
}

// A client on a plain socket with a small receive window, on its own thread so that the
// server's loop runs meanwhile: it sends `request`, then reads a little at a time until
// `replies` whole replies have come (or 30 s pass), then sends `more` and reads one more.
struct SlowClient {
    // Filled by the client thread without a lock. The test may read it only after it has seen
    // `done` turn true.
    QByteArray received;
    std::atomic<bool> done{false};
    // Declared last, since members are built in order of declaration: `received` and `done` must
    // exist before the thread starts to use them.
    std::thread thread;

    // The lambda copies the request texts, as the constructor's arguments may be gone before the
    // thread gets to them. It also keeps `this`, so the object has to stay where it was built.
    SlowClient(quint16 port, QByteArray request, int replies, QByteArray more)
        : thread([this, port, request, replies, more] { run(port, request, replies, more); })
    { }
    // A std::thread destroyed while joinable ends the program, hence the join. It blocks until
    // run() returns, so the thread that drives the server should wait for `done` first.
    ~SlowClient() { thread.join(); }

    void run(quint16 port, const QByteArray &request, int replies, const QByteArray &more)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before connect(), so that the small buffer already counts when the connection and
        // its receive window are set up.
        const int window = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // If connecting fails, `received` stays empty and `done` is still set, so the test fails
        // on the number of replies and not on a timeout. MSG_NOSIGNAL on the sends below makes
        // writing to a closed connection return an error; a SIGPIPE would end the whole test
        // process.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            // `count` is a total since the start, because `received` is never emptied and is split
            // anew before each read. That is why the second call below asks for replies + 1.
            auto readReplies = [&](int count) {
                char piece[1024];
                pollfd p{fd, POLLIN, 0};
                // The 30 s limit applies to each wait on its own: a piece that arrives starts it
                // again.
                while (splitReplies(received).size() < count && ::poll(&p, 1, 30000) > 0) {
                    const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
                    // 0 means that the server closed the connection, a negative value that reading
                    // failed. In both cases the bytes received so far are kept for the test to
                    // judge.
                    if (n <= 0)
                        break;
                    received.append(piece, n);
                }
            };
            ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            readReplies(replies);
            ::send(fd, more.constData(), size_t(more.size()), MSG_NOSIGNAL);
            readReplies(replies + 1);
        }
        ::close(fd);
        // Comes after the last change to `received`. The atomic store makes those bytes visible to
        // the thread that reads true from it.
        done = true;
    }
};

} // namespace

// The content store under the server's own listener: files as the app addresses them,
// conditional requests, and no way out of the content folder.
class ContentTest : public QObject {
    Q_OBJECT
public:
    explicit ContentTest(Backend backend) : m_backend(backend) { }

private:
    Backend m_backend;
    // Replaced before each test function and each data row, so what one row does to its files is
    // set up afresh for the next.
    std::unique_ptr<ServerFixture> fx;
    // A whole second in UTC, because HTTP dates carry no fractions and are given in GMT. Several
    // tests spell this moment out as text, so those literals have to change along with it.
    const QDateTime modified = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);

    // Creates or overwrites a file, whose folder must already exist, and dates it `modified`. A
    // failed check only leaves this helper: the failure is recorded, but the calling test runs on.
    void put(const QString &relative, const QByteArray &bytes)
    {
        QFile file(fx->contentDir() + '/' + relative);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // The time is set in a second opening, after close() has written out the buffer, since a
        // later write would move it to the present. ReadWrite is needed because WriteOnly alone
        // would truncate the file just written.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // The target goes into the request line as it stands, so dot segments and percent escapes are
    // not tidied up on the way. `extra` has to be whole header lines, each with its own line end,
    // because the blank line that closes the headers follows directly.
    HttpResult rawGet(const QByteArray &target, const QByteArray &extra = {})
    {
        return fx->raw("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
    }

private slots:
    void initTestCase()
    {
        // backendUnavailable() gives a reason, or an empty string when the backend can be used. A
        // skip in initTestCase() skips the test functions of the whole class.
        if (const QString why = backendUnavailable(m_backend); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    void init()
    {
        fx = std::make_unique<ServerFixture>(m_backend);
        // Checked before the first put(), which writes into the fixture's content folder.
        QVERIFY2(fx->ok(), qPrintable(fx->error()));
        // The contents differ from file to file, so a body tells which file was sent: the two
        // named calm.jpg, for instance, hold "JPEG-calm" and "JPEG-banner".
        put("quietfern-images/meditations/calm.jpg", "JPEG-calm");
        put("quietfern-images/music/rain.jpg", "JPEG-rain");
        put("quietfern-images/backgrounds/hills.jpg", "JPEG-hills");
        put("quietfern-images/categories/sleep.png", "PNG-sleep");
        put("quietfern-audio/meditations/calm.mp3", "MP3-calm");
        put("quietfern-audio/backgrounds/rain.mp3", "MP3-rain");
        put("meditation-banners/calm.jpg", "JPEG-banner");
        put("quietfern-audio/meditations/soft rain.mp3", "MP3-soft");
    }
    void cleanup()
    {
        // Read before the fixture goes, so that each test also checks that no reply was counted as
        // lacking a length, whatever else it was about.
        if (fx)
            QCOMPARE(fx->repliesWithoutLength, 0);
        fx.reset();
    }

    void servesTheLayoutTheAppAddresses_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("meditation picture")
            << "/quietfern-images/meditations/calm.jpg" << QByteArray("JPEG-calm") << QByteArray("image/jpeg");
        QTest::newRow("track picture") << "/quietfern-images/music/rain.jpg" << QByteArray("JPEG-rain")
                                       << QByteArray("image/jpeg");
        QTest::newRow("player background")
            << "/quietfern-images/backgrounds/hills.jpg" << QByteArray("JPEG-hills") << QByteArray("image/jpeg");
        QTest::newRow("tile") << "/quietfern-images/categories/sleep.png" << QByteArray("PNG-sleep")
                              << QByteArray("image/png");
        QTest::newRow("guided audio") << "/quietfern-audio/meditations/calm.mp3" << QByteArray("MP3-calm")
                                      << QByteArray("audio/mpeg");
        QTest::newRow("music") << "/quietfern-audio/backgrounds/rain.mp3" << QByteArray("MP3-rain")
                               << QByteArray("audio/mpeg");
        QTest::newRow("banner") << "/meditation-banners/calm.jpg" << QByteArray("JPEG-banner")
                                << QByteArray("image/jpeg");
        // The file on disk has a real space in its name, so this row passes only if the path is
        // decoded before the file is looked up.
        QTest::newRow("encoded space") << "/quietfern-audio/meditations/soft%20rain.mp3" << QByteArray("MP3-soft")
                                       << QByteArray("audio/mpeg");
    }
    void servesTheLayoutTheAppAddresses()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        const HttpResult r = fx->get(path);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, body);
        QCOMPARE(r.header("Content-Type"), type);
        QCOMPARE(r.header("Content-Length"), QByteArray::number(body.size()));
        // The literal is `modified` in HTTP form, the time put() gave to the file.
        QCOMPARE(r.header("Last-Modified"), QByteArray("Sun, 01 Mar 2026 12:00:00 GMT"));
    }

    void ifModifiedSince_data()
    {
        QTest::addColumn<QByteArray>("since");
        QTest::addColumn<int>("status");
        QTest::newRow("same time") << QByteArray("Sun, 01 Mar 2026 12:00:00 GMT") << 304;
        QTest::newRow("later") << QByteArray("Mon, 02 Mar 2026 08:00:00 GMT") << 304;
        // The file is dated 12:00:00 and the client's copy 11:59:59, so one second is enough to
        // count as changed.
        QTest::newRow("one second earlier") << QByteArray("Sun, 01 Mar 2026 11:59:59 GMT") << 200;
        // The older forms that HTTP still accepts: here the year has two digits and must be read
        // as 2026, and in the asctime row a one-digit day is padded with a second space.
        QTest::newRow("RFC 850 form") << QByteArray("Sunday, 01-Mar-26 12:00:00 GMT") << 304;
        QTest::newRow("asctime form") << QByteArray("Sun Mar  1 12:00:00 2026") << 304;
        // A date that cannot be read is ignored and the file is sent as if the header were absent.
        QTest::newRow("not a date") << QByteArray("yesterday") << 200;
    }
    void ifModifiedSince()
    {
        QFETCH(QByteArray, since);
        QFETCH(int, status);
        const HttpResult r = rawGet("/quietfern-images/meditations/calm.jpg", "If-Modified-Since: " + since + "\r\n");
        QCOMPARE(r.status, status);
        // Required of a 304 as well: splitReplies() and the fixture's count in cleanup() both rely
        // on a stated length.
        QVERIFY(r.hasHeader("Content-Length"));
        QCOMPARE(r.header("Last-Modified"), QByteArray("Sun, 01 Mar 2026 12:00:00 GMT"));
        QCOMPARE(r.body.isEmpty(), status == 304);
    }

    void missingFilesAre404_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("no such file") << "/quietfern-images/meditations/none.jpg";
        QTest::newRow("a folder") << "/quietfern-images/meditations";
        QTest::newRow("a folder with slash") << "/quietfern-images/meditations/";
        // The file name does exist in other folders, so only the unknown top folder can make this
        // a 404.
        QTest::newRow("other top folder") << "/other/calm.jpg";
    }
    void missingFilesAre404()
    {
        QFETCH(QString, path);
        QCOMPARE(fx->get(path).status, 404);
    }

    void nothingLeavesTheContentFolder_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("dot dot") << QByteArray("/quietfern-images/../secret.txt");
        QTest::newRow("dot dot twice") << QByteArray("/quietfern-images/meditations/../../secret.txt");
        QTest::newRow("dot dot to the system") << QByteArray("/quietfern-images/../../../../../../etc/passwd");
        // Decoded, this climbs two levels from quietfern-images: the first reaches the content
        // folder, the second the folder that holds it. The rows that follow reach the same place
        // with other spellings.
        QTest::newRow("encoded dot dot") << QByteArray("/quietfern-images/%2e%2e/%2e%2e/secret.txt");
        QTest::newRow("upper-case encoding") << QByteArray("/quietfern-images/%2E%2E/%2E%2E/secret.txt");
        QTest::newRow("encoded slash") << QByteArray("/quietfern-images/..%2f..%2fsecret.txt");
        QTest::newRow("encoded everything") << QByteArray("/quietfern-images%2f%2e%2e%2f%2e%2e%2fsecret.txt");
        // The empty segment leaves "/etc/passwd" as the rest of the path, which must not be taken
        // for an absolute path.
        QTest::newRow("double slash absolute") << QByteArray("/quietfern-images//etc/passwd");
        QTest::newRow("encoded absolute") << QByteArray("/quietfern-images/%2fetc%2fpasswd");
        QTest::newRow("backslash") << QByteArray("/quietfern-images/..%5c..%5csecret.txt");
        QTest::newRow("absolute-form target") << QByteArray("http://127.0.0.1/quietfern-images/../../secret.txt");
        // With the dot segment resolved this would name an existing picture. It still has to be
        // refused, so such segments are not quietly cleaned up.
        QTest::newRow("dot segment") << QByteArray("/quietfern-images/./meditations/calm.jpg");
        // A C string ends at the decoded zero byte, which would turn this into the existing
        // calm.jpg.
        QTest::newRow("nul byte") << QByteArray("/quietfern-images/meditations/calm.jpg%00.txt");
    }
    void nothingLeavesTheContentFolder()
    {
        QFETCH(QByteArray, target);
        const HttpResult r = rawGet(target);
        // Either refusal will do, as a target can be turned down as malformed or as not found. The
        // body is searched too, so that a refusing status with a file's text behind it would not
        // pass; "root:" is how /etc/passwd usually begins.
        QVERIFY2(r.status == 404 || r.status == 400, qPrintable(QString::number(r.status)));
        QVERIFY(!r.body.contains("outside the content folder"));
        QVERIFY(!r.body.contains("root:"));
    }

    void aLinkOutOfTheFolderIsNotFollowed()
    {
        // The requested path has nothing odd in it, so looking at its text is not enough: what
        // counts is where the link leads.
        QVERIFY(QFile::link(fx->outsideFile(), fx->contentDir() + "/quietfern-images/meditations/link.jpg"));
        const HttpResult r = fx->get("/quietfern-images/meditations/link.jpg");
        QCOMPARE(r.status, 404);
    }

    // Counterpart of the test above: refusing links altogether would pass there and fail here.
    void aLinkThatStaysInsideIsFollowed()
    {
        QVERIFY(QFile::link(fx->contentDir() + "/quietfern-images/meditations/calm.jpg",
                            fx->contentDir() + "/quietfern-images/meditations/same.jpg"));
        const HttpResult r = fx->get("/quietfern-images/meditations/same.jpg");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("JPEG-calm"));
    }

    void onlyRegularFilesAreServed()
    {
        // A folder with a picture's extension, so that the name alone cannot decide what is
        // served.
        QVERIFY(QDir().mkpath(fx->contentDir() + "/quietfern-images/meditations/folder.jpg"));
        QCOMPARE(fx->get("/quietfern-images/meditations/folder.jpg").status, 404);
        const QByteArray fifo = QFile::encodeName(fx->contentDir() + "/quietfern-audio/meditations/pipe.mp3");
        // Opening a pipe for reading normally blocks until somebody opens it for writing, and
        // nobody does here. A server that opened it that way would stop answering.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(fx->get("/quietfern-audio/meditations/pipe.mp3").status, 404); // and nothing hangs
    }

    void aLargeFileIsStreamedWhole_data()
    {
        QTest::addColumn<int>("size");
        // The sizes are 262144 bytes, one byte more, and 5243003, which is no round multiple of a
        // block, so the last piece sent is a short one.
        QTest::newRow("a quarter megabyte") << 256 * 1024;
        QTest::newRow("just over") << 256 * 1024 + 1;
        QTest::newRow("several megabytes") << 5 * 1024 * 1024 + 123;
    }
    void aLargeFileIsStreamedWhole()
    {
        QFETCH(int, size);
        const QByteArray bytes = patterned(size);
        put("quietfern-audio/meditations/long.mp3", bytes);
        const HttpResult r = fx->get("/quietfern-audio/meditations/long.mp3");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Length").toLongLong(), qint64(size));
        QCOMPARE(r.header("Content-Type"), QByteArray("audio/mpeg"));
        QVERIFY(r.body == bytes);
        // Conditional requests are answered from the file's metadata alone.
        QCOMPARE(
            rawGet("/quietfern-audio/meditations/long.mp3", "If-Modified-Since: " + httpdate::format(modified) + "\r\n")
                .status,
            304);
        // Shows that the server still takes requests after the large transfer.
        QCOMPARE(fx->get("/ping").status, 200);
    }

    // A file is kept open between requests, yet a change on disk shows in the very next
    // reply: rewritten in place, replaced by a rename, or deleted.
    void aFileChangedOnDiskIsServedAsItIsNow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The new text has 21 bytes where the old had 9, and the one in the next row has 8. A
        // length remembered from the first reply would therefore cut the one short and run past
        // the end of the other.
        QTest::newRow("rewritten in place") << "rewrite" << 200 << QByteArray("JPEG-calm, longer now");
        QTest::newRow("replaced by a rename") << "rename" << 200 << QByteArray("JPEG-new");
        QTest::newRow("deleted") << "delete" << 404 << QByteArray();
    }
    void aFileChangedOnDiskIsServedAsItIsNow()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const QString path = fx->contentDir() + "/quietfern-images/meditations/calm.jpg";
        // This first request matters: it gives the server the chance to open the file and keep it,
        // which the change below then has to get past.
        QCOMPARE(fx->get("/quietfern-images/meditations/calm.jpg").body, QByteArray("JPEG-calm"));
        const QDateTime later = modified.addDays(1);
        if (change == "rewrite") {
            QFile file(path);
            // Truncating keeps the same file on disk, so a descriptor opened earlier sees the new
            // content, while its size and time have changed.
            QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
            file.write(body);
            // The buffer has to be written out before the time is set, or the later write would
            // replace the time with the present.
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(later, QFileDevice::FileModificationTime));
        } else if (change == "rename") {
            QFile file(path + ".new");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(body);
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(later, QFileDevice::FileModificationTime));
            file.close();
            // The name now belongs to a different file, while a descriptor opened earlier still
            // leads to the old bytes. The POSIX call is used because it replaces an existing
            // target, which QFile::rename() refuses to do.
            QCOMPARE(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
        } else {
            // On Unix an open descriptor stays readable after the name is gone, so having the file
            // open must not be enough to serve it.
            QVERIFY(QFile::remove(path));
        }
        const HttpResult r = fx->get("/quietfern-images/meditations/calm.jpg");
        QCOMPARE(r.status, status);
        if (status != 200)
            return;
        QCOMPARE(r.body, body);
        QCOMPARE(r.header("Last-Modified"), httpdate::format(later));
        // Asked with the old date, the new file is sent whole.
        QCOMPARE(rawGet("/quietfern-images/meditations/calm.jpg",
                        "If-Modified-Since: " + httpdate::format(modified) + "\r\n")
                     .status,
                 200);
    }

    // Replies on one connection follow each other exactly: each states its length and the
    // next starts right after it, a file's reply too, and the connection stays open after it.
    void pipelinedRepliesKeepTheirFraming_data()
    {
        QTest::addColumn<QByteArray>("requests");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QList<bool>>("headOnly");
        const QByteArray big = "GET /quietfern-audio/meditations/long.mp3 HTTP/1.1\r\nHost: x\r\n\r\n";
        const QByteArray small = "GET /quietfern-images/meditations/calm.jpg HTTP/1.1\r\nHost: x\r\n\r\n";
        const QByteArray ping = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
        // This date equals the file's, so the answer is a 304 without a body. splitReplies() takes
        // its Content-Length at its word, so it must be 0 for the next reply to be found.
        const QByteArray notModified = "GET /quietfern-images/meditations/calm.jpg HTTP/1.1\r\nHost: x\r\n"
                                       "If-Modified-Since: Sun, 01 Mar 2026 12:00:00 GMT\r\n\r\n";
        // The reply may state the length of a body that it does not carry. The `headOnly` flags
        // tell splitReplies() at which positions, here 0 and 2, to expect no bytes after the
        // headers.
        const QByteArray missingHead = "HEAD /nothing HTTP/1.1\r\nHost: x\r\n\r\n";
        QTest::newRow("a large file between small replies")
            << ping + big + ping << QList<int>{200, 200, 200} << QList<bool>{};
        QTest::newRow("two large files") << big + big << QList<int>{200, 200} << QList<bool>{};
        QTest::newRow("not modified, small file, large file")
            << notModified + small + big + ping << QList<int>{304, 200, 200, 200} << QList<bool>{};
        QTest::newRow("a HEAD reply has no body")
            << missingHead + big + missingHead + ping << QList<int>{404, 200, 404, 200}
            << QList<bool>{true, false, true, false};
    }
    void pipelinedRepliesKeepTheirFraming()
    {
        QFETCH(QByteArray, requests);
        QFETCH(QList<int>, statuses);
        QFETCH(QList<bool>, headOnly);
        const QByteArray bytes = patterned(3 * 1024 * 1024 + 17);
        put("quietfern-audio/meditations/long.mp3", bytes);
        QByteArray data;
        QList<HttpResult> replies;
        // Status lines inside a file's bytes cannot be counted: read until the replies parse.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, fx->server().port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(requests);
        // Each try runs the event loop, adds what has arrived and splits the whole buffer again;
        // the comma operator then leaves the reply count to compare. The outer parentheses keep
        // the macro from taking these commas as its own.
        QTRY_VERIFY_WITH_TIMEOUT(
            (data += socket.readAll(), replies = splitReplies(data, headOnly)).size() >= statuses.size(), 30000);
        // The wait also ends with too many replies, which this comparison catches.
        QCOMPARE(replies.size(), statuses.size());
        for (qsizetype i = 0; i < replies.size(); ++i) {
            QCOMPARE(replies[i].status, statuses[i]);
            // Among these requests only the large file has this type, so its bytes are what the
            // body must equal.
            if (replies[i].header("Content-Type") == "audio/mpeg")
                QVERIFY(replies[i].body == bytes);
        }
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }

    // A client that takes the bytes slowly makes the kernel refuse most of each write: the
    // rest waits for it and goes out in order, and the connection carries on afterwards.
    void aSlowReaderGetsEveryByteInOrder()
    {
        const QByteArray bytes = patterned(8 * 1024 * 1024 + 5);
        put("quietfern-audio/meditations/long.mp3", bytes);
        const QByteArray ping = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
        // Three requests go out at once, the large file first, so the two small replies must wait
        // behind it. The last ping is sent only after all three have been read.
        auto client = std::make_unique<SlowClient>(
            fx->server().port(),
            "GET /quietfern-audio/meditations/long.mp3 HTTP/1.1\r\nHost: x\r\n\r\n" + ping +
                "GET /quietfern-images/meditations/calm.jpg HTTP/1.1\r\nHost: x\r\n\r\n",
            3, ping);
        // Waiting this way keeps the server's loop running, which a join() would not. The limit is
        // longer than a single 30 s wait in the client.
        QTRY_VERIFY_WITH_TIMEOUT(client->done, 60000);
        const QList<HttpResult> replies = splitReplies(client->received);
        // Joins the thread, which is at its end once `done` is set, so this does not hold up the
        // server. The replies are copies and stay valid.
        client.reset();
        QCOMPARE(replies.size(), 4);
        QCOMPARE(replies[0].status, 200);
        QCOMPARE(replies[0].body.size(), bytes.size());
        QVERIFY(replies[0].body == bytes);
        QCOMPARE(replies[1].body, QByteArray("ok"));
        QCOMPARE(replies[2].body, QByteArray("JPEG-calm"));
        QCOMPARE(replies[3].body, QByteArray("ok"));
    }

    // A client that leaves in the middle of a file costs the server nothing more.
    void aClientThatLeavesDuringAFileIsLetGo()
    {
        put("quietfern-audio/meditations/long.mp3", patterned(8 * 1024 * 1024));
        for (int round = 0; round < 3; ++round) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, fx->server().port());
            QVERIFY(socket.waitForConnected(5000));
            socket.write("GET /quietfern-audio/meditations/long.mp3 HTTP/1.1\r\nHost: x\r\n\r\n");
            // Leaves only once bytes have arrived, so that the transfer is under way when abort()
            // drops the connection without waiting for the rest.
            QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > 0, 10000);
            socket.abort();
        }
        QTRY_COMPARE_WITH_TIMEOUT(fx->get("/ping").status, 200, 10000);
        QCOMPARE(fx->get("/quietfern-images/meditations/calm.jpg").body, QByteArray("JPEG-calm"));
    }

    // Every file waiting for a client holds a descriptor: one that asks for many at once and
    // reads none is cut off, long before its idle time runs out.
    void aClientThatAsksForManyFilesAndReadsNoneIsCutOff()
    {
        put("quietfern-audio/meditations/long.mp3", patterned(8 * 1024 * 1024));
        std::atomic<int> outcome{0}; // 1: the server ended the connection, 2: it did not
        // `outcome` is taken by reference, so the thread has to be joined before this function's
        // variables go.
        std::thread client([port = fx->server().port(), &outcome] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const int window = 4096;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                // Together these ask for 40 times 8 MiB, of which the client reads nothing.
                const QByteArray requests =
                    QByteArray("GET /quietfern-audio/meditations/long.mp3 HTTP/1.1\r\nHost: x\r\n\r\n").repeated(40);
                ::send(fd, requests.constData(), size_t(requests.size()), MSG_NOSIGNAL);
                pollfd p{fd, 0, 0}; // no reading: only a hang-up or an error wakes this
                // Hang-up and error are reported although no events were asked for. A timeout
                // gives 2, as does a wake-up with neither flag, since the conditional applies to
                // the whole condition before it.
                outcome = ::poll(&p, 1, 10000) > 0 && (p.revents & (POLLHUP | POLLERR)) ? 1 : 2;
            }
            ::close(fd);
        });
        // Twice the 10 s of the client's own wait, so its verdict comes in first.
        QTRY_VERIFY_WITH_TIMEOUT(outcome != 0, 20000);
        client.join();
        QCOMPARE(int(outcome), 1);
        QCOMPARE(fx->get("/ping").status, 200);
    }

    void onlyGet()
    {
        // The length of 0 makes the request complete, so the reply is about the method. It is a
        // plain 404, though the same path works with GET.
        const HttpResult r = fx->raw("POST /quietfern-images/meditations/calm.jpg HTTP/1.1\r\nHost: x\r\n"
                                     "Content-Length: 0\r\n\r\n");
        QCOMPARE(r.status, 404);
    }

    void headIsAnsweredWithoutABody()
    {
        // Two requests on one connection. raw() reads Content-Length bytes after the HEAD
        // reply's headers: they must be the start of the second reply, not a body.
        const HttpResult r = fx->raw("HEAD /quietfern-images/meditations/calm.jpg HTTP/1.1\r\nHost: x\r\n\r\n"
                                     "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
        // The picture exists, yet HEAD for it is answered as not found.
        QCOMPARE(r.status, 404);
        QVERIFY(r.hasHeader("Content-Length"));
        QCOMPARE(r.body.left(5), QByteArray("HTTP/"));
    }

    void httpDatesRoundTrip()
    {
        const QByteArray text = httpdate::format(modified);
        QCOMPARE(text, QByteArray("Sun, 01 Mar 2026 12:00:00 GMT"));
        // Equality holds because `modified` has no milliseconds; the text form would drop them.
        QCOMPARE(httpdate::parse(text).value(), modified);
    }
};

// Q_OBJECT stands in a .cpp file here, so the generated .moc file has to be included after the
// class.
DZ_SERVER_TEST_MAIN(ContentTest)
#include "tst_content.moc"
