/*
 * Tests the cached picture fetch: which request goes out, what lands on disk, which texture the
 * caller gets and whether the path counts as retrieved. init() sets up a new fake platform,
 * placeholder and cache before a test, which then scripts a reply, may write an older file, and
 * runs the fetch to its end with get(). The retrieved paths link two requests, since a recorded
 * path is served from its file without the network. One test uses the real client and a local
 * socket server instead.
 */
#include "GzipOfZeros.h"
#include "MediaTestSupport.h"

#include "media/CacheUtils.h"
#include "media/HttpDate.h"
#include "platform/network/NetworkHttpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QtTest>

#include <cstdlib>
#include <ctime>
#include <zlib.h>

using dz::CacheUtils;
using dz::Texture;
using dz::test::gzipOfZeros;

namespace {

// A PNG of width x height black RGB pixels: tiny on the wire, large once decoded.
QByteArray pngOfZeros(int width, int height)
{
    // Builds one PNG chunk: length, type, data, CRC. The length counts the data alone, but the CRC
    // covers type and data, so the two are joined before it is taken. IEND has no data and still
    // gets a CRC over its four letters.
    const auto chunk = [](const char *type, const QByteArray &data) {
        QByteArray c;
        const quint32 length = quint32(data.size());
        for (int shift : {24, 16, 8, 0})
            c += char((length >> shift) & 0xff);
        const QByteArray typed = QByteArray(type) + data;
        c += typed;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size())));
        for (int shift : {24, 16, 8, 0})
            c += char((crc >> shift) & 0xff);
        return c;
    };
    QByteArray header;
    for (quint32 v : {quint32(width), quint32(height)})
        for (int shift : {24, 16, 8, 0})
            header += char((v >> shift) & 0xff);
    // The explicit length keeps the zero bytes, at which a plain C string would end. With the two
    // 4-byte sizes this makes the 13 bytes an IHDR needs.
    header += QByteArray("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, no interlace
    // One filter byte (0, no filter) and three bytes per pixel, so 15001 bytes at a width of 5000.
    // The same row is fed in for each line, which keeps the whole raw picture out of memory.
    const QByteArray row(1 + 3 * width, '\0');
    QByteArray packed(64 * 1024, '\0');
    QByteArray idat;
    z_stream z{};
    deflateInit(&z, 9);
    for (int y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled output buffer may mean that more is waiting, so deflate is called
        // again until it leaves room. By then the row is used up and the next one can be set.
        do {
            z.next_out = reinterpret_cast<Bytef *>(packed.data());
            z.avail_out = uInt(packed.size());
            deflate(&z, flush);
            idat += packed.left(packed.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", idat) + chunk("IEND", {});
}

} // namespace

class TestCacheUtils : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestPlatform> tp;
    std::unique_ptr<CacheUtils> cache;
    QImage placeholder;
    const QString url = QStringLiteral("https://content.test/quietfern-images/meditations/calm.jpg");
    QString cachePath;

    // Runs one fetch of the fixed address to its end. QVERIFY cannot be used here, because it
    // returns without a value, so a fetch that does not end aborts the test program.
    Texture get(const QString &path)
    {
        auto result = runTask(tp->loop, cache->GetCachedImage(url, path));
        if (!result)
            qFatal("GetCachedImage did not end");
        return std::move(*result);
    }
    void writeFile(const QByteArray &bytes) { QVERIFY(tp->dataDir.writeBytes(cachePath, bytes)); }
    static QRgb colourOf(const Texture &t) { return t.image() ? t.image()->pixel(0, 0) : 0; }

private slots:
    void init()
    {
        // The old cache must go before the platform it was built on is replaced.
        cache.reset();
        tp = std::make_unique<TestPlatform>();
        placeholder = QImage(2, 2, QImage::Format_RGB32);
        placeholder.fill(Qt::magenta);
        cache = std::make_unique<CacheUtils>(tp->platform(), &placeholder);
        cachePath = tp->dataDir.filePath(QStringLiteral("meditations/images/calm.jpg"));
    }

    void firstRequestWritesTheFileAndLaterOnesUseIt()
    {
        const QByteArray body = makePicture(Qt::red);
        tp->http.on("GET", url, FakeReply{.body = body});
        Texture first = get(cachePath);
        QCOMPARE(tp->http.count(url), 1);
        QVERIFY(!tp->http.requests().first().header("If-Modified-Since"));
        QVERIFY(!first.isPlaceholder());
        QCOMPARE(colourOf(first), QColor(Qt::red).rgb());
        QCOMPARE(tp->dataDir.readBytes(cachePath).value_or(QByteArray()), body);
        QVERIFY(cache->RetrievedPaths().contains(cachePath));

        Texture second = get(cachePath);
        QCOMPARE(tp->http.count(url), 1);
        QCOMPARE(colourOf(second), QColor(Qt::red).rgb());
        QVERIFY(first.image() != second.image()); // each caller owns its own picture
    }

    void notModifiedDecodesTheFile()
    {
        const QByteArray old = makePicture(Qt::green);
        writeFile(old);
        // A 304 carries no picture, so the green one can come from the file alone; its bytes must
        // stay as they were, and the path counts as retrieved just as after a full answer.
        tp->http.on("GET", url, FakeReply{.status = 304});
        Texture t = get(cachePath);
        QCOMPARE(colourOf(t), QColor(Qt::green).rgb());
        QVERIFY(tp->http.requests().first().header("If-Modified-Since"));
        QVERIFY(cache->RetrievedPaths().contains(cachePath));
        QCOMPARE(tp->dataDir.readBytes(cachePath).value_or(QByteArray()), old);
        get(cachePath);
        QCOMPARE(tp->http.count(url), 1);
    }

    void newBytesReplaceTheFile()
    {
        writeFile(makePicture(Qt::green));
        const QByteArray fresh = makePicture(Qt::blue);
        tp->http.on("GET", url, FakeReply{.body = fresh});
        Texture t = get(cachePath);
        QCOMPARE(colourOf(t), QColor(Qt::blue).rgb());
        QCOMPARE(tp->dataDir.readBytes(cachePath).value_or(QByteArray()), fresh);
    }

    void failureFallsBackToFileOrPlaceholder_data()
    {
        // What the caller gets depends on hasFile alone: the three kinds of failure must end
        // alike. Status 0 goes with a transport error.
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<bool>("transportError");
        QTest::addColumn<int>("status");
        QTest::newRow("file, no network") << true << true << 0;
        QTest::newRow("file, server error") << true << false << 500;
        QTest::newRow("file, not found") << true << false << 404;
        QTest::newRow("no file, no network") << false << true << 0;
        QTest::newRow("no file, not found") << false << false << 404;
    }
    void failureFallsBackToFileOrPlaceholder()
    {
        QFETCH(bool, hasFile);
        QFETCH(bool, transportError);
        QFETCH(int, status);
        if (hasFile)
            writeFile(makePicture(Qt::green));
        tp->http.on("GET", url,
                    FakeReply{.status = status, .body = "<html>gone</html>", .transportError = transportError});
        Texture t = get(cachePath);
        if (hasFile) {
            QVERIFY(!t.isPlaceholder());
            QCOMPARE(colourOf(t), QColor(Qt::green).rgb());
        } else {
            QVERIFY(t.isPlaceholder());
            QCOMPARE(t.image(), &placeholder);
        }
        QCOMPARE(tp->dataDir.exists(cachePath), hasFile);
        // Not recorded: the next request in this run tries the network again.
        QVERIFY(!cache->RetrievedPaths().contains(cachePath));
        get(cachePath);
        QCOMPARE(tp->http.count(url), 2);
    }

    void undecodableAnswerGivesThePlaceholder()
    {
        tp->http.on("GET", url, FakeReply{.body = "not a picture"});
        Texture t = get(cachePath);
        QVERIFY(t.isPlaceholder());
    }

    void writeFailureWithoutOldFileGivesThePlaceholder()
    {
        // The cache folder's place is taken by a plain file, so the answer cannot be written.
        const QString blocked = tp->dataDir.filePath(QStringLiteral("blocked"));
        QVERIFY(tp->dataDir.writeBytes(blocked, "x"));
        cachePath = blocked + QStringLiteral("/calm.jpg");
        tp->http.on("GET", url, FakeReply{.body = makePicture(Qt::red)});
        Texture t = get(cachePath);
        // The body is a good red picture, so the placeholder shows that a picture that could not
        // be stored is not handed out either.
        QVERIFY(t.isPlaceholder());
        QVERIFY(!QFileInfo::exists(cachePath));
    }

    void refusedPathReadsAndWritesNothing()
    {
        tp->http.on("GET", url, FakeReply{.body = makePicture(Qt::red)});
        // A null path switches the cache off for this call: the picture still comes from the
        // network, but no date is sent, no path recorded and nothing created in the data folder.
        Texture t = get(QString());
        QCOMPARE(colourOf(t), QColor(Qt::red).rgb());
        QVERIFY(cache->RetrievedPaths().isEmpty());
        QVERIFY(!tp->http.requests().first().header("If-Modified-Since"));
        QCOMPARE(QDir(tp->dataDir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // A picture body above the bound, announced or not, is a failed fetch: the file from an
    // earlier run, else the placeholder; the file is never replaced by it.
    void oversizedPictureIsAFailedFetch_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("oldFile");
        QTest::newRow("Content-Length above, no file") << true << false;
        QTest::newRow("Content-Length above, old file") << true << true;
        QTest::newRow("longer body, no file") << false << false;
        QTest::newRow("longer body, old file") << false << true;
    }
    void oversizedPictureIsAFailedFetch()
    {
        QFETCH(bool, announced);
        QFETCH(bool, oldFile);
        const QByteArray old = makePicture(Qt::blue);
        if (oldFile)
            writeFile(old);
        FakeReply reply;
        if (announced) {
            // One byte above the bound is announced while the real body is small, so the refusal
            // has to come from the header.
            reply.headers = {{QStringLiteral("Content-Length"), QString::number(CacheUtils::MAX_PICTURE_BYTES + 1)}};
            reply.body = makePicture(Qt::red);
        } else {
            // A valid red picture followed by enough zeros to pass the bound by the picture's own
            // size, with no Content-Length header set. A decoder might still read red from its
            // start, so blue or the placeholder shows that the body was dropped.
            reply.body = makePicture(Qt::red) + QByteArray(CacheUtils::MAX_PICTURE_BYTES, '\0');
        }
        tp->http.on("GET", url, reply);
        const Texture t = get(cachePath);
        QCOMPARE(t.isPlaceholder(), !oldFile);
        if (oldFile) {
            QCOMPARE(colourOf(t), QColor(Qt::blue).rgb());
            QCOMPARE(tp->dataDir.readBytes(cachePath).value_or(QByteArray()), old);
        } else {
            QVERIFY(!QFileInfo::exists(cachePath));
        }
        QVERIFY(!cache->RetrievedPaths().contains(cachePath));
    }

    // A few kilobytes whose header promises 25 million pixels (100 MB decoded) are refused
    // before any pixel is decoded.
    void pictureWithTooManyPixelsGivesThePlaceholder()
    {
        const QByteArray huge = pngOfZeros(5000, 5000);
        QVERIFY(huge.size() < 1024 * 1024);
        tp->http.on("GET", url, FakeReply{.body = huge});
        QVERIFY(get(cachePath).isPlaceholder());
        const QByteArray fits = pngOfZeros(400, 300);
        tp->http.on("GET", url, FakeReply{.body = fits});
        // A new cache has no recorded paths, so the second picture is requested whatever the first
        // fetch left behind in the old one.
        cache = std::make_unique<CacheUtils>(tp->platform(), &placeholder);
        const Texture t = get(cachePath);
        QVERIFY(!t.isPlaceholder());
        QCOMPARE(t.image()->size(), QSize(400, 300));
    }

    // A hostile content server over a real socket: an endless body, or a small gzip body that
    // inflates without end, ends as the placeholder with nothing written.
    void hostileContentServerGivesThePlaceholder_data()
    {
        QTest::addColumn<bool>("compressed");
        QTest::newRow("endless body") << false;
        QTest::newRow("gzip bomb") << true;
    }
    void hostileContentServerGivesThePlaceholder()
    {
        QFETCH(bool, compressed);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QByteArray bomb = compressed ? gzipOfZeros(qint64(256) * 1024 * 1024) : QByteArray();
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *s = server.nextPendingConnection();
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, s, [s, compressed, bomb] {
                if (!s->readAll().contains("\r\n\r\n"))
                    return;
                if (compressed) {
                    // The announced length is the true packed size, so it gives no warning; the
                    // 256 MiB show up only while the body is inflated.
                    s->write("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                             QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb);
                    return;
                }
                s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                // More whenever the last has gone out, for as long as the client listens.
                const QByteArray piece(256 * 1024, 'x');
                connect(s, &QTcpSocket::bytesWritten, s, [s, piece] {
                    // Adding a piece only when less than one is pending keeps the server's own
                    // buffer under 512 KiB, however long the client reads.
                    if (s->bytesToWrite() < piece.size())
                        s->write(piece);
                });
                s->write(piece);
            });
        });
        dz::NetworkHttpClient network;
        // The real client takes the place of the fake one, while folder, files and images are
        // those of the test platform. The client is declared first and so outlives the cache.
        CacheUtils hostile(&network, &tp->dataDir, &tp->files, &tp->images, &placeholder);
        const QString address = QStringLiteral("http://127.0.0.1:%1/pictures/calm.jpg").arg(server.serverPort());
        auto result = runTask(tp->loop, hostile.GetCachedImage(address, cachePath), 60.0);
        QVERIFY(result.has_value());
        QVERIFY(result->isPlaceholder());
        QVERIFY(!QFileInfo::exists(cachePath));
    }

    void cachedTextureOfMissingFileIsThePlaceholder()
    {
        auto t = runTask(tp->loop, cache->GetCachedTexture(cachePath));
        QVERIFY(t && t->isPlaceholder());
        QCOMPARE(tp->http.count(url), 0);
    }

    void conditionalDateIsEnglishGmtWhateverTheLocale()
    {
        const QByteArray oldTz = qgetenv("TZ");
        // With these settings a date in local form would read 17:49:37, nine hours ahead, and its
        // weekday would be the German So instead of Sun. tzset() makes the C library take up the
        // new zone.
        qputenv("TZ", "Asia/Tokyo");
        tzset();
        const QLocale oldLocale;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

        writeFile(makePicture(Qt::green));
        const QDateTime written(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
        QFile file(cachePath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The time is set after the picture is written, as writing would move it again. The header
        // must carry this file time.
        QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
        file.close();
        tp->http.on("GET", url, FakeReply{.status = 304});
        get(cachePath);

        // Locale and zone are put back before the header is compared, because a failing QCOMPARE
        // returns at once and would leave them changed for later tests.
        QLocale::setDefault(oldLocale);
        if (oldTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
        QCOMPARE(tp->http.requests().first().header("If-Modified-Since").value_or(QByteArray()),
                 QByteArray("Sun, 06 Nov 1994 08:49:37 GMT"));
    }

    void httpDate_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        QTest::newRow("utc") << QDateTime(QDate(2024, 2, 29), QTime(23, 5, 9), Qt::UTC)
                             << "Thu, 29 Feb 2024 23:05:09 GMT";
        // 03:00 at nine hours ahead is 18:00 the day before, so weekday, day, month and year must
        // all change together.
        QTest::newRow("east of utc, day before in GMT")
            << QDateTime(QDate(2023, 1, 1), QTime(3, 0, 0), Qt::OffsetFromUTC, 9 * 3600)
            << "Sat, 31 Dec 2022 18:00:00 GMT";
        QTest::newRow("west of utc") << QDateTime(QDate(2021, 7, 4), QTime(20, 30, 0), Qt::OffsetFromUTC, -5 * 3600)
                                     << "Mon, 05 Jul 2021 01:30:00 GMT";
    }
    void httpDate()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        QCOMPARE(dz::toHttpDate(time), expected);
    }

    void releasingFreesOwnedPicturesOnly()
    {
        // The first texture only points at the placeholder, while the second holds its own 1x1
        // picture; release() must empty both but free just the second.
        Texture shared = Texture::shared(&placeholder);
        Texture owned = Texture::owned(QImage(1, 1, QImage::Format_RGB32));
        shared.release();
        owned.release();
        QVERIFY(shared.isNull() && owned.isNull());
        QCOMPARE(placeholder.width(), 2); // the placeholder lives on for every other caller
    }
};

QTEST_GUILESS_MAIN(TestCacheUtils)
#include "tst_cacheutils.moc"
