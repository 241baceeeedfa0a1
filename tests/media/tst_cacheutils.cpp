#include "MediaTestSupport.h"

#include "media/CacheUtils.h"
#include "media/HttpDate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <QtTest>

#include <cstdlib>
#include <ctime>

using dz::CacheUtils;
using dz::Texture;

class TestCacheUtils : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestPlatform> tp;
    std::unique_ptr<CacheUtils> cache;
    QImage placeholder;
    const QString url = QStringLiteral("https://content.test/quietfern-images/meditations/calm.jpg");
    QString cachePath;

    Texture get(const QString &path)
    {
        auto result = runTask(tp->loop, cache->GetCachedImage(url, path));
        if (!result)
            qFatal("GetCachedImage did not end");
        return std::move(*result);
    }
    void writeFile(const QByteArray &bytes)
    {
        QVERIFY(tp->dataDir.writeBytes(cachePath, bytes));
    }
    static QRgb colourOf(const Texture &t) { return t.image() ? t.image()->pixel(0, 0) : 0; }

private slots:
    void init()
    {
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
        tp->http.on("GET", url, FakeReply{.status = status, .body = "<html>gone</html>", .transportError = transportError});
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
        QVERIFY(t.isPlaceholder());
        QVERIFY(!QFileInfo::exists(cachePath));
    }

    void refusedPathReadsAndWritesNothing()
    {
        tp->http.on("GET", url, FakeReply{.body = makePicture(Qt::red)});
        Texture t = get(QString());
        QCOMPARE(colourOf(t), QColor(Qt::red).rgb());
        QVERIFY(cache->RetrievedPaths().isEmpty());
        QVERIFY(!tp->http.requests().first().header("If-Modified-Since"));
        QCOMPARE(QDir(tp->dataDir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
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
        qputenv("TZ", "Asia/Tokyo");
        tzset();
        const QLocale oldLocale;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

        writeFile(makePicture(Qt::green));
        const QDateTime written(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
        QFile file(cachePath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
        file.close();
        tp->http.on("GET", url, FakeReply{.status = 304});
        get(cachePath);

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
        QTest::newRow("east of utc, day before in GMT")
            << QDateTime(QDate(2023, 1, 1), QTime(3, 0, 0), Qt::OffsetFromUTC, 9 * 3600) << "Sat, 31 Dec 2022 18:00:00 GMT";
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
