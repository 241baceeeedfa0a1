#include "MediaTestSupport.h"

#include "media/AudioDownloadHandler.h"
#include "media/AudioTransfer.h"
#include "media/BufferedAudio.h"
#include "media/DownloadTrackButton.h"
#include "protocol/KeptAudioFiles.h"

#include "audio/AudioClip.h"
#include "audio/IAudioDevice.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using dz::BufferedAudio;

namespace {
const QString kUrl = QStringLiteral("https://content.test/quietfern-audio/meditations/calm.mp3");
const QString kOtherUrl = QStringLiteral("https://content.test/quietfern-audio/backgrounds/rain.mp3");
} // namespace

// Files that a kept track uses, as the catalogue would tell.
struct KeptPaths : dz::KeptAudioFiles {
    bool IsAudioFileKept(const QString &path) const override { return paths.contains(path); }
    QSet<QString> paths;
};

class TestBufferedAudio : public QObject {
    Q_OBJECT

private:
    QTemporaryDir media;
    QByteArray voice10, music60, long600;
    std::unique_ptr<MediaTestPlatform> tp;
    KeptPaths kept;
    std::unique_ptr<BufferedAudio> slot;
    QString cachePath;

    // Tracks are catalogue records: they outlive the slot.
    std::vector<std::unique_ptr<FakeTrack>> tracks;
    FakeTrack *makeTrack(const QString &id, const QString &url, const QString &path, bool keep)
    {
        tracks.push_back(std::make_unique<FakeTrack>(id, url, path, keep));
        return tracks.back().get();
    }
    FakeTrack *track(const QString &url = kUrl, bool keep = false)
    {
        return makeTrack(QStringLiteral("calm"), url, cachePath, keep);
    }
    // Starts a load and runs frames until its operation has completed.
    bool load(FakeTrack *t, bool loop, bool buffer, double realSeconds = 20.0)
    {
        auto result = runTask(tp->loop, slot->Initialize(t, loop, buffer), realSeconds);
        if (!result)
            qWarning("the load did not end");
        return result.value_or(false);
    }
    // Runs frames until the slot's transfer has ended and the file it keeps (written off the
    // main loop) has landed.
    void settle()
    {
        QVERIFY(spinUntil(tp->loop, [&] { return !slot->ClipWWW(); }));
        for (int i = 0; i < 3; ++i) {
            tp->loop.step();
            QCoreApplication::processEvents();
        }
    }
    QByteArray fileBytes() const { return tp->dataDir.readBytes(cachePath).value_or(QByteArray()); }

private slots:
    void initTestCase()
    {
        QVERIFY(media.isValid());
        voice10 = FakeAudioDecoder::clip(10.0);
        music60 = FakeAudioDecoder::clip(60.0);
        long600 = FakeAudioDecoder::clip(600.0);
        QVERIFY(!voice10.isEmpty() && !music60.isEmpty() && !long600.isEmpty());
    }

    void init()
    {
        tp = std::make_unique<MediaTestPlatform>();
        slot = std::make_unique<BufferedAudio>(tp->platform(), &kept);
        cachePath = tp->dataDir.filePath(QStringLiteral("meditations/audio/calm.mp3"));
        kept.paths.clear();
    }
    void cleanup()
    {
        slot.reset();
        tracks.clear();
        tp.reset();
    }

    void voiceSlotWaitsForTheWholeBodyAndKeepsIt()
    {
        tp->http.on("GET", kUrl, FakeReply{.body = voice10, .bytesPerSecond = voice10.size() / 5.0});
        auto t = track();
        const double start = tp->loop.realtime();
        QVERIFY(load(t, false, false));
        // 5 s of transfer: the whole body arrived before the slot had a clip.
        QVERIFY(tp->loop.realtime() - start >= 5.0 - 1e-6);
        QVERIFY(slot->Clip());
        QVERIFY(!slot->IsCached());
        QVERIFY(!slot->IsInitializing());
        QVERIFY(!tp->http.requests().first().header("If-Modified-Since"));
        settle();
        QVERIFY(!slot->ClipWWW());
        QVERIFY(slot->CanPlay(0));
        QCOMPARE(fileBytes(), voice10);
        QCOMPARE(slot->ClipLength(), 10.0f);
    }

    void clipWithoutAKnownLengthCannotPlay()
    {
        // A body that decodes to nothing: the session could not measure its stop times.
        tp->http.on("GET", kUrl, FakeReply{.body = QByteArray(4096, 'x')});
        auto t = track();
        load(t, false, false);
        tp->loop.step();
        QVERIFY(slot->Clip());
        QCOMPARE(slot->ClipLength(), 0.0f);
        QVERIFY(!slot->CanPlay(0));
    }

    void musicSlotStartsAfterATenthOfItsBody()
    {
        // The body takes 100 virtual seconds to arrive.
        tp->http.on("GET", kOtherUrl, FakeReply{.body = music60, .bytesPerSecond = music60.size() / 100.0});
        auto t = track(kOtherUrl, true);
        QVERIFY(load(t, true, true));
        QVERIFY(slot->Clip());
        QVERIFY(slot->ClipWWW());
        const double progress = slot->ClipWWW()->progress();
        QVERIFY2(progress >= 0.1 && progress < 0.5, qPrintable(QString::number(progress)));
        QVERIFY(!QFileInfo::exists(cachePath));
        QVERIFY(slot->CanPlay(0));
        // It plays on while the rest streams in; the finished body becomes the cache file.
        slot->Play();
        settle();
        QCOMPARE(fileBytes(), music60);
        QVERIFY(slot->Source()->isPlaying());
    }

    void cachedFileAnsweredNotModifiedIsPlayedAndNotRewritten()
    {
        QVERIFY(tp->dataDir.writeBytes(cachePath, voice10));
        const QDateTime written = QFileInfo(cachePath).lastModified();
        tp->http.on("GET", kUrl, FakeReply{.status = 304});
        auto t = track();
        QVERIFY(load(t, false, false));
        QVERIFY(slot->IsCached());
        QVERIFY(tp->http.requests().first().header("If-Modified-Since"));
        tp->loop.advance(0.5);
        QVERIFY(!slot->ClipWWW());
        QCOMPARE(QFileInfo(cachePath).lastModified(), written);
        QCOMPARE(fileBytes(), voice10);
        QVERIFY(slot->CanPlay(0));
    }

    void failuresFallBackToTheFile_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("transportError");
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<bool>("expectClip");
        QTest::newRow("no address, file") << QString() << 200 << false << true << true;
        QTest::newRow("no address, no file") << QString() << 200 << false << false << false;
        QTest::newRow("not found, file") << kUrl << 404 << false << true << true;
        QTest::newRow("not found, no file") << kUrl << 404 << false << false << false;
        QTest::newRow("no network, file") << kUrl << 0 << true << true << true;
        QTest::newRow("no network, no file") << kUrl << 0 << true << false << false;
    }
    void failuresFallBackToTheFile()
    {
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(bool, transportError);
        QFETCH(bool, hasFile);
        QFETCH(bool, expectClip);
        if (hasFile)
            QVERIFY(tp->dataDir.writeBytes(cachePath, voice10));
        tp->http.on("GET", kUrl, FakeReply{.status = status, .body = "missing", .transportError = transportError});
        auto t = track(url, true);
        QCOMPARE(load(t, false, false), expectClip);
        QCOMPARE(slot->Clip() != nullptr, expectClip);
        QCOMPARE(slot->IsCached(), hasFile);
        QCOMPARE(slot->CanPlay(0), expectClip);
        if (!expectClip)
            QCOMPARE(slot->ClipLength(), 0.0f);
        else
            QCOMPARE(fileBytes(), voice10);
    }

    void errorStatusWithACachedFilePlaysTheFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("buffer");
        QTest::newRow("voice, not found") << 404 << false;
        QTest::newRow("voice, server error") << 500 << false;
        QTest::newRow("voice, unavailable") << 503 << false;
        QTest::newRow("music, not found") << 404 << true;
        QTest::newRow("music, server error") << 500 << true;
        QTest::newRow("music, unavailable") << 503 << true;
    }
    // The error page is long and arrives in pieces: a tenth of it is in well before it ends.
    // The status alone decides, as soon as it is known.
    void errorStatusWithACachedFilePlaysTheFile()
    {
        QFETCH(int, status);
        QFETCH(bool, buffer);
        QVERIFY(tp->dataDir.writeBytes(cachePath, voice10));
        const QByteArray page = "<html>" + QByteArray(20000, 'e') + "</html>";
        tp->http.on("GET", kUrl, FakeReply{.status = status, .body = page, .bytesPerSecond = page.size() / 30.0});
        auto t = track(kUrl, true);
        QVERIFY(load(t, buffer, buffer));
        QVERIFY(slot->IsCached());
        QVERIFY(slot->Clip());
        settle();
        QCOMPARE(slot->ClipLength(), 10.0f);
        QVERIFY(slot->CanPlay(0));
        QCOMPARE(fileBytes(), voice10);
        QCOMPARE(tp->http.pending(), 0); // nothing more of the error page is read
    }

    void errorStatusWithoutAFileEndsAtOnce()
    {
        const QByteArray page(20000, 'e');
        tp->http.on("GET", kUrl, FakeReply{.status = 500, .body = page, .bytesPerSecond = 10});
        auto t = track();
        const double start = tp->loop.realtime();
        QVERIFY(!load(t, false, false));
        QVERIFY(tp->loop.realtime() - start < 1.0);
        QVERIFY(!slot->Clip());
        QVERIFY(!QFileInfo::exists(cachePath));
    }

    void failedDownloadKeepsAndPlaysTheKeptFile_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("failAfter");
        const QByteArray fresh = FakeAudioDecoder::clip(4.0, 0.25f);
        // The transport reports a whole body, but the audio stops halfway through what it announced.
        QTest::newRow("cut, reported complete") << fresh.left(fresh.size() / 2) << qint64(-1);
        QTest::newRow("connection lost") << fresh << qint64(fresh.size() / 2);
        QTest::newRow("not audio") << QByteArray(4000, 'z') << qint64(-1);
    }
    void failedDownloadKeepsAndPlaysTheKeptFile()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, failAfter);
        QVERIFY(tp->dataDir.writeBytes(cachePath, voice10));
        tp->http.on("GET", kUrl,
                    FakeReply{.body = body, .bytesPerSecond = body.size() / 2.0, .failAfterBytes = failAfter});
        auto t = track(kUrl, true);
        QVERIFY(load(t, false, false));
        settle();
        QVERIFY(slot->IsCached());
        QCOMPARE(slot->ClipLength(), 10.0f);
        QCOMPARE(fileBytes(), voice10);
        QCOMPARE(QDir(QFileInfo(cachePath).absolutePath()).entryList(QDir::Files),
                 QStringList{QStringLiteral("calm.mp3")});
    }

    void cutMusicPlaysWhatArrivedAndLeavesTheKeptFile()
    {
        QVERIFY(tp->dataDir.writeBytes(cachePath, voice10));
        const QByteArray fresh = FakeAudioDecoder::clip(60.0, 0.25f);
        tp->http.on("GET", kOtherUrl,
                    FakeReply{.body = fresh.left(fresh.size() / 2), .bytesPerSecond = fresh.size() / 10.0});
        auto t = track(kOtherUrl, true);
        QVERIFY(load(t, true, true));
        QVERIFY(!slot->IsCached());
        settle();
        QVERIFY(slot->Clip() && slot->Clip()->isTruncated());
        QCOMPARE(fileBytes(), voice10);
    }

    void bodyOverTheBoundIsAFailedDownload()
    {
        tp->http.on("GET", kUrl, FakeReply{.body = FakeAudioDecoder::clip(30.0), .bytesPerSecond = 1000});
        dz::HttpRequest request;
        request.url = QUrl(kUrl);
        auto handler =
            std::make_unique<dz::AudioDownloadHandler>(&tp->audioDecoder, 44100, tp->files.openStream(cachePath));
        dz::AudioTransfer transfer(&tp->http, request, std::move(handler), 1500);
        transfer.start();
        QVERIFY(spinUntil(tp->loop, [&] { return transfer.isDone(); }));
        QVERIFY(transfer.hasError());
        QVERIFY(transfer.handler().bytesReceived() <= 1500);
        QVERIFY(tp->loop.realtime() < 3.0); // ended when the bound was passed, not at the body's end
    }

    void realMp3IsKeptOnlyWhenItDecodesWhole_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("whole") << false;
        QTest::newRow("cut at half, reported complete") << true;
    }
    // With the MP3 decoder: the Info tag's frame count tells a cut body from a whole one.
    void realMp3IsKeptOnlyWhenItDecodesWhole()
    {
        QFETCH(bool, cut);
        QTemporaryDir dir;
        const QByteArray mp3 = makeMp3(dir.path(), QStringLiteral("real"), 4.0);
        QVERIFY(!mp3.isEmpty());
        tp->realDecoder = true;
        slot = std::make_unique<BufferedAudio>(tp->platform(), &kept);
        const QByteArray old = makeMp3(dir.path(), QStringLiteral("old"), 2.0);
        QVERIFY(tp->dataDir.writeBytes(cachePath, old));
        tp->http.on("GET", kUrl, FakeReply{.body = cut ? mp3.left(mp3.size() / 2) : mp3});
        auto t = track(kUrl, true);
        QVERIFY(load(t, false, false));
        settle();
        waitForDecoded({slot->Clip()});
        QCOMPARE(slot->IsCached(), cut);
        QVERIFY2(std::abs(slot->ClipLength() - (cut ? 2.0f : 4.0f)) < 1e-3f,
                 qPrintable(QString::number(slot->ClipLength())));
        QCOMPARE(fileBytes(), cut ? old : mp3);
    }

    void networkLossMidStreamKeepsWhatArrivedAndWritesNothing()
    {
        const qint64 cut = music60.size() / 3;
        tp->http.on("GET", kOtherUrl,
                    FakeReply{.body = music60, .bytesPerSecond = music60.size() / 30.0, .failAfterBytes = cut});
        auto t = track(kOtherUrl, true);
        QVERIFY(load(t, true, true));
        slot->Play();
        dz::AudioClip *clip = slot->Clip();
        QVERIFY(spinUntil(tp->loop, [&] { return !slot->ClipWWW(); }));
        waitForDecoded({clip});
        QVERIFY(slot->Clip() == clip);
        QVERIFY(clip->isLoaded());
        // About a third of the minute was received and stays playable.
        QVERIFY2(clip->length() > 15.0 && clip->length() < 25.0, qPrintable(QString::number(clip->length())));
        QVERIFY(slot->CanPlay(0));
        QVERIFY(slot->Source()->isPlaying());
        QVERIFY(!QFileInfo::exists(cachePath));
    }

    void canPlayNeedsThreeSecondsBeyondThePosition_data()
    {
        QTest::addColumn<float>("elapsed");
        QTest::newRow("10 s") << 10.0f;
        QTest::newRow("100 s") << 100.0f;
        QTest::newRow("300 s") << 300.0f;
    }
    void canPlayNeedsThreeSecondsBeyondThePosition()
    {
        QFETCH(float, elapsed);
        // 600 s of music arriving over 300 virtual seconds.
        tp->http.on("GET", kOtherUrl, FakeReply{.body = long600, .bytesPerSecond = long600.size() / 300.0});
        auto t = track(kOtherUrl, true);
        QVERIFY(load(t, true, true));
        const double length = slot->ClipLength();
        QVERIFY2(std::abs(length - 600.0) < 0.5, qPrintable(QString::number(length)));
        const double threshold = (elapsed + 3.0) / length;
        double firstTrue = -1;
        QVERIFY(spinUntil(tp->loop, [&] {
            if (!slot->ClipWWW())
                return true;
            if (slot->CanPlay(elapsed)) {
                firstTrue = slot->ClipWWW()->progress();
                return true;
            }
            return false;
        }));
        const double oneFrame = 1.0 / 300.0 / 60.0 + 1e-9;
        if (threshold <= 0.1)
            QVERIFY(firstTrue >= 0.1 - 1e-9);
        else
            QVERIFY2(firstTrue >= threshold && firstTrue <= threshold + oneFrame,
                     qPrintable(QStringLiteral("%1 vs %2").arg(firstTrue).arg(threshold)));
    }

    void setTime_data()
    {
        QTest::addColumn<bool>("buffer");
        QTest::addColumn<float>("time");
        QTest::addColumn<float>("expected");
        QTest::newRow("beyond the end wraps") << false << 70.0f << 10.0f;
        QTest::newRow("twice beyond wraps") << false << 130.0f << 10.0f;
        QTest::newRow("the end is capped") << false << 60.0f << 59.99f;
        QTest::newRow("inside") << false << 30.0f << 30.0f;
        QTest::newRow("buffered slot ignores seeks") << true << 30.0f << 0.0f;
    }
    void setTime()
    {
        QFETCH(bool, buffer);
        QFETCH(float, time);
        QFETCH(float, expected);
        tp->http.on("GET", kOtherUrl, FakeReply{.body = music60});
        auto t = track(kOtherUrl, true);
        QVERIFY(load(t, true, buffer));
        waitForDecoded({slot->Clip()});
        QVERIFY(std::abs(slot->ClipLength() - 60.0f) < 0.1f);
        // The rule is stated for a clip of exactly 60 s; scale the cases to the decoded length.
        const float length = slot->ClipLength();
        time = time / 60.0f * length;
        expected = expected == 59.99f ? length - 0.01f : expected / 60.0f * length;
        slot->SetTime(time);
        QVERIFY2(std::abs(slot->CurrentTime() - expected) < 1e-3f, qPrintable(QString::number(slot->CurrentTime())));
    }

    void loopFadesEveryPass_data()
    {
        QTest::addColumn<float>("position");
        QTest::addColumn<float>("factor");
        QTest::newRow("1 s: half") << 1.0f << 0.5f;
        QTest::newRow("half a second before the end: a quarter") << -0.5f << 0.25f;
        QTest::newRow("start: silent") << 0.0f << 0.0f;
        QTest::newRow("middle: as chosen") << 30.0f << 1.0f;
    }
    void loopFadesEveryPass()
    {
        QFETCH(float, position);
        QFETCH(float, factor);
        tp->http.on("GET", kOtherUrl, FakeReply{.body = music60});
        auto t = track(kOtherUrl, true);
        QVERIFY(load(t, true, false));
        waitForDecoded({slot->Clip()});
        slot->OnVolumeChanged(0.8f);
        slot->Play();
        // Negative: that far before the end of the clip.
        slot->SetTime(position < 0 ? slot->ClipLength() + position : position);
        tp->loop.step(1.0 / 6000.0); // the fade follows the position
        QVERIFY2(std::abs(slot->Source()->volume() - 0.8f * factor) < 1e-3f,
                 qPrintable(QString::number(slot->Source()->volume())));
        // What sounds: a sine of amplitude 0.5 (mono on both channels) scaled by that volume.
        const std::vector<float> &out = tp->device.render(441);
        float peak = 0;
        for (float v : out)
            peak = std::max(peak, std::abs(v));
        QVERIFY2(std::abs(peak - 0.5f * 0.8f * factor) < 0.08f * 0.4f + 0.005f, qPrintable(QString::number(peak)));
    }

    void oneShotTrackIsNeverFaded()
    {
        tp->http.on("GET", kUrl, FakeReply{.body = voice10});
        auto t = track();
        QVERIFY(load(t, false, false));
        slot->OnVolumeChanged(0.7f);
        slot->Play();
        tp->loop.step();
        QCOMPARE(slot->Source()->volume(), 0.7f);
    }

    void cleanupDeletesTheFileOfATrackNotKept_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("usedByKeptTrack");
        QTest::addColumn<bool>("fileRemains");
        QTest::newRow("not kept") << false << false << false;
        QTest::newRow("kept on the device") << true << false << true;
        QTest::newRow("not kept, shared with a kept background") << false << true << true;
    }
    void cleanupDeletesTheFileOfATrackNotKept()
    {
        QFETCH(bool, keep);
        QFETCH(bool, usedByKeptTrack);
        QFETCH(bool, fileRemains);
        if (usedByKeptTrack)
            kept.paths.insert(cachePath);
        tp->http.on("GET", kUrl, FakeReply{.body = voice10});
        auto t = track(kUrl, keep);
        QVERIFY(load(t, false, false));
        settle();
        QVERIFY(QFileInfo::exists(cachePath)); // there while the player is open
        slot->Cleanup();
        QVERIFY(!slot->Clip());
        QCOMPARE(QFileInfo::exists(cachePath), fileRemains);
    }

    void nextInitializeReleasesThePreviousTrack()
    {
        tp->http.on("GET", kUrl, FakeReply{.body = voice10});
        tp->http.on("GET", kOtherUrl, FakeReply{.body = music60});
        auto first = track(kUrl, false);
        QVERIFY(load(first, false, false));
        settle();
        QVERIFY(QFileInfo::exists(cachePath));
        auto second = makeTrack(QStringLiteral("rain"), kOtherUrl,
                                tp->dataDir.filePath(QStringLiteral("backgrounds/audio/rain.mp3")), true);
        QVERIFY(load(second, true, true));
        QVERIFY(!QFileInfo::exists(cachePath));
        QCOMPARE(slot->Track(), second);
    }

    void refusedPathReadsWritesAndDeletesNothing()
    {
        cachePath.clear();
        tp->http.on("GET", kUrl, FakeReply{.body = voice10});
        auto t = track(kUrl, false);
        QVERIFY(load(t, false, false));
        tp->loop.step();
        QVERIFY(!tp->http.requests().first().header("If-Modified-Since"));
        slot->Cleanup();
        QCOMPARE(QDir(tp->dataDir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void newInitializeAbandonsTheEarlierLoad()
    {
        tp->http.on("GET", kUrl, FakeReply{.body = voice10, .bytesPerSecond = 100});
        tp->http.on("GET", kOtherUrl, FakeReply{.body = music60});
        auto slow = track(kUrl, false);
        auto fast = makeTrack(QStringLiteral("rain"), kOtherUrl,
                              tp->dataDir.filePath(QStringLiteral("backgrounds/audio/rain.mp3")), true);
        std::optional<bool> earlier;
        auto first = storeResult(slot->Initialize(slow, false, false), &earlier);
        tp->loop.advance(1.0);
        QCOMPARE(tp->http.pending(), 1);
        auto second = slot->Initialize(fast, true, true);
        QCOMPARE(earlier, std::optional<bool>(false)); // completed at once, without a clip
        QCOMPARE(tp->http.pending(), 1); // the earlier transfer was released
        auto result = runTask(tp->loop, std::move(second));
        QCOMPARE(result, std::optional<bool>(true));
        QCOMPARE(slot->Track(), fast);
        QVERIFY(slot->BufferTrack());
        tp->loop.advance(2.0);
        QVERIFY(!QFileInfo::exists(cachePath)); // nothing of the abandoned load reached the disk
    }

    void abandonedWhileWaitingForTheAddress()
    {
        auto slow = track(kUrl, false);
        slow->urlDelay = 5.0;
        tp->http.on("GET", kOtherUrl, FakeReply{.body = music60});
        auto other = makeTrack(QStringLiteral("rain"), kOtherUrl, cachePath, true);
        std::optional<bool> earlier;
        auto first = storeResult(slot->Initialize(slow, false, false), &earlier);
        tp->loop.advance(1.0);
        QVERIFY(load(other, true, true));
        QCOMPARE(earlier, std::optional<bool>(false));
        tp->loop.advance(6.0);
        QCOMPARE(tp->http.count(kUrl), 0); // the address came too late and was not used
        QCOMPARE(slot->Track(), other);
    }

    void downloadButtonShowsTheMarkAndTheCheck()
    {
        dz::DownloadTrackButton button;
        slot->SetDownloadTrackButton(&button);
        tp->http.on("GET", kUrl, FakeReply{.body = voice10, .bytesPerSecond = voice10.size() / 4.0});
        auto t = track(kUrl, false);
        std::optional<bool> loaded;
        auto running = storeResult(slot->Initialize(t, false, false), &loaded);
        QVERIFY(!button.UsesDownloadFont());
        QVERIFY(!button.DownloadedCheckMarkVisible());
        tp->loop.advance(1.0);
        button.Press(); // marked while the download runs: no check mark yet
        QVERIFY(t->shouldCache);
        QVERIFY(button.UsesDownloadFont());
        QVERIFY(!button.DownloadedCheckMarkVisible());
        QVERIFY(spinUntil(tp->loop, [&] { return loaded.has_value(); }));
        settle();
        QVERIFY(button.DownloadedCheckMarkVisible());
        button.Press();
        QVERIFY(!button.UsesDownloadFont() && !button.DownloadedCheckMarkVisible());
        button.Press();
        QVERIFY(button.DownloadedCheckMarkVisible()); // the file is already there
        slot->Cleanup();
        QVERIFY(QFileInfo::exists(cachePath)); // and it is kept
    }
};

QTEST_GUILESS_MAIN(TestBufferedAudio)
#include "tst_bufferedaudio.moc"
