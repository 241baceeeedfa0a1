#include "HttpDate.h"
#include "ServerTestMain.h"

#include "HttpRoutes.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

using namespace dz::server;
using namespace dz::server::test;

// The content store under the server's own listener: files as the app addresses them,
// conditional requests, and no way out of the content folder.
class ContentTest : public QObject {
    Q_OBJECT
public:
    explicit ContentTest(Backend backend) : m_backend(backend) {}

private:
    Backend m_backend;
    std::unique_ptr<ServerFixture> fx;
    const QDateTime modified = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);

    void put(const QString &relative, const QByteArray &bytes)
    {
        QFile file(fx->contentDir() + '/' + relative);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    HttpResult rawGet(const QByteArray &target, const QByteArray &extra = {})
    {
        return fx->raw("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
    }

private slots:
    void initTestCase()
    {
        if (const QString why = backendUnavailable(m_backend); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    void init()
    {
        fx = std::make_unique<ServerFixture>(m_backend);
        QVERIFY2(fx->ok(), qPrintable(fx->error()));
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
        if (fx)
            QCOMPARE(fx->repliesWithoutLength, 0);
        fx.reset();
    }

    void servesTheLayoutTheAppAddresses_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("meditation picture") << "/quietfern-images/meditations/calm.jpg" << QByteArray("JPEG-calm") << QByteArray("image/jpeg");
        QTest::newRow("track picture") << "/quietfern-images/music/rain.jpg" << QByteArray("JPEG-rain") << QByteArray("image/jpeg");
        QTest::newRow("player background") << "/quietfern-images/backgrounds/hills.jpg" << QByteArray("JPEG-hills") << QByteArray("image/jpeg");
        QTest::newRow("tile") << "/quietfern-images/categories/sleep.png" << QByteArray("PNG-sleep") << QByteArray("image/png");
        QTest::newRow("guided audio") << "/quietfern-audio/meditations/calm.mp3" << QByteArray("MP3-calm") << QByteArray("audio/mpeg");
        QTest::newRow("music") << "/quietfern-audio/backgrounds/rain.mp3" << QByteArray("MP3-rain") << QByteArray("audio/mpeg");
        QTest::newRow("banner") << "/meditation-banners/calm.jpg" << QByteArray("JPEG-banner") << QByteArray("image/jpeg");
        QTest::newRow("encoded space") << "/quietfern-audio/meditations/soft%20rain.mp3" << QByteArray("MP3-soft") << QByteArray("audio/mpeg");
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
        QCOMPARE(r.header("Last-Modified"), QByteArray("Sun, 01 Mar 2026 12:00:00 GMT"));
    }

    void ifModifiedSince_data()
    {
        QTest::addColumn<QByteArray>("since");
        QTest::addColumn<int>("status");
        QTest::newRow("same time") << QByteArray("Sun, 01 Mar 2026 12:00:00 GMT") << 304;
        QTest::newRow("later") << QByteArray("Mon, 02 Mar 2026 08:00:00 GMT") << 304;
        QTest::newRow("one second earlier") << QByteArray("Sun, 01 Mar 2026 11:59:59 GMT") << 200;
        QTest::newRow("RFC 850 form") << QByteArray("Sunday, 01-Mar-26 12:00:00 GMT") << 304;
        QTest::newRow("asctime form") << QByteArray("Sun Mar  1 12:00:00 2026") << 304;
        QTest::newRow("not a date") << QByteArray("yesterday") << 200;
    }
    void ifModifiedSince()
    {
        QFETCH(QByteArray, since);
        QFETCH(int, status);
        const HttpResult r = rawGet("/quietfern-images/meditations/calm.jpg", "If-Modified-Since: " + since + "\r\n");
        QCOMPARE(r.status, status);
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
        QTest::newRow("encoded dot dot") << QByteArray("/quietfern-images/%2e%2e/%2e%2e/secret.txt");
        QTest::newRow("upper-case encoding") << QByteArray("/quietfern-images/%2E%2E/%2E%2E/secret.txt");
        QTest::newRow("encoded slash") << QByteArray("/quietfern-images/..%2f..%2fsecret.txt");
        QTest::newRow("encoded everything") << QByteArray("/quietfern-images%2f%2e%2e%2f%2e%2e%2fsecret.txt");
        QTest::newRow("double slash absolute") << QByteArray("/quietfern-images//etc/passwd");
        QTest::newRow("encoded absolute") << QByteArray("/quietfern-images/%2fetc%2fpasswd");
        QTest::newRow("backslash") << QByteArray("/quietfern-images/..%5c..%5csecret.txt");
        QTest::newRow("absolute-form target") << QByteArray("http://127.0.0.1/quietfern-images/../../secret.txt");
        QTest::newRow("dot segment") << QByteArray("/quietfern-images/./meditations/calm.jpg");
        QTest::newRow("nul byte") << QByteArray("/quietfern-images/meditations/calm.jpg%00.txt");
    }
    void nothingLeavesTheContentFolder()
    {
        QFETCH(QByteArray, target);
        const HttpResult r = rawGet(target);
        QVERIFY2(r.status == 404 || r.status == 400, qPrintable(QString::number(r.status)));
        QVERIFY(!r.body.contains("outside the content folder"));
        QVERIFY(!r.body.contains("root:"));
    }

    void aLinkOutOfTheFolderIsNotFollowed()
    {
        QVERIFY(QFile::link(fx->outsideFile(), fx->contentDir() + "/quietfern-images/meditations/link.jpg"));
        const HttpResult r = fx->get("/quietfern-images/meditations/link.jpg");
        QCOMPARE(r.status, 404);
    }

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
        QVERIFY(QDir().mkpath(fx->contentDir() + "/quietfern-images/meditations/folder.jpg"));
        QCOMPARE(fx->get("/quietfern-images/meditations/folder.jpg").status, 404);
        const QByteArray fifo = QFile::encodeName(fx->contentDir() + "/quietfern-audio/meditations/pipe.mp3");
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(fx->get("/quietfern-audio/meditations/pipe.mp3").status, 404);   // and nothing hangs
    }

    void aLargeFileIsStreamedWhole_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("just inline") << int(HttpRoutes::INLINE_FILE_BYTES);
        QTest::newRow("streamed") << int(HttpRoutes::INLINE_FILE_BYTES) + 1;
        QTest::newRow("several megabytes") << 5 * 1024 * 1024 + 123;
    }
    void aLargeFileIsStreamedWhole()
    {
        QFETCH(int, size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char((unsigned(i) * 7919u) >> 3);
        put("quietfern-audio/meditations/long.mp3", bytes);
        const HttpResult r = fx->get("/quietfern-audio/meditations/long.mp3");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Length").toLongLong(), qint64(size));
        QCOMPARE(r.header("Content-Type"), QByteArray("audio/mpeg"));
        QVERIFY(r.body == bytes);
        // Conditional requests are answered from the file's metadata alone.
        QCOMPARE(rawGet("/quietfern-audio/meditations/long.mp3", "If-Modified-Since: " + httpdate::format(modified) + "\r\n").status,
                 304);
        QCOMPARE(fx->get("/ping").status, 200);
    }

    void onlyGet()
    {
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
        QCOMPARE(r.status, 404);
        QVERIFY(r.hasHeader("Content-Length"));
        QCOMPARE(r.body.left(5), QByteArray("HTTP/"));
    }

    void httpDatesRoundTrip()
    {
        const QByteArray text = httpdate::format(modified);
        QCOMPARE(text, QByteArray("Sun, 01 Mar 2026 12:00:00 GMT"));
        QCOMPARE(httpdate::parse(text).value(), modified);
    }
};

DZ_SERVER_TEST_MAIN(ContentTest)
#include "tst_content.moc"
