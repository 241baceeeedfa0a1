/*
 * Tests the player that runs a session of two audio slots in step: slot 0 leads and sets the
 * length unless one is given, slot 1 carries the music under a voice. start() loads the tracks and
 * waits for the outcome; the tests then move a virtual clock and compare sample counts and stop
 * times of a fake device, so start and end can be checked to the sample. Playing() tells whether
 * the session is running, UserPlaying() whether the user wants it to, and several tests rest on
 * the difference.
 */
#include "CriticalCounter.h"
#include "MediaTestSupport.h"

#include "media/BufferedAudio.h"
#include "media/SynchronizedMultiAudio.h"

#include "platform/system/ILoadingIndicator.h"
#include "audio/AudioClip.h"
#include "audio/IAudioDevice.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using dz::BufferedAudio;
using dz::SynchronizedMultiAudio;

namespace {
const QString kVoiceUrl = QStringLiteral("https://content.test/voice.mp3");
const QString kMusicUrl = QStringLiteral("https://content.test/music.mp3");
const QString kOtherMusicUrl = QStringLiteral("https://content.test/other.mp3");

class CountingIndicator : public dz::ILoadingIndicator {
public:
    void ShowLoadingScreen() override { ++shown; }
    void HideLoadingScreen() override { ++hidden; }
    int shown = 0, hidden = 0;
};

// Exact zeros are required. An empty block counts as silent too, so the stop test's check for
// sound before the stop matters.
bool silent(const std::vector<float> &block)
{
    return std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; });
}
} // namespace

class TestSynchronizedMultiAudio : public QObject {
    Q_OBJECT

private:
    QTemporaryDir media;
    QByteArray voice3, music2, music240;
    std::unique_ptr<MediaTestPlatform> tp;
    CountingIndicator indicator;
    // Owned through pointers, so the addresses handed to the player stay valid while the list
    // grows.
    std::vector<std::unique_ptr<FakeTrack>> tracks;
    std::unique_ptr<SynchronizedMultiAudio> player;
    // Empty while Initialize() runs, then its result: false means it ended without a usable lead
    // clip.
    std::optional<bool> started;
    std::unique_ptr<QCoro::Task<>> running;

    FakeTrack *track(const QString &id, const QString &url, const QByteArray &body, double bytesPerSecond = 0)
    {
        // An empty body scripts no answer, which leaves room for one the test has set itself, such
        // as the 404.
        if (!body.isEmpty())
            tp->http.on("GET", url, FakeReply{.body = body, .bytesPerSecond = bytesPerSecond});
        tracks.push_back(std::make_unique<FakeTrack>(id, url, tp->dataDir.filePath(id + QStringLiteral(".mp3")), true));
        return tracks.back().get();
    }
    dz::AudioOutput *out(int slot) const { return player->Audios().at(slot)->Source(); }
    // A length of -1 takes the session's length from the lead clip; a positive one sets it in
    // seconds and the music loops to fill it.
    void start(float overrideLength, QList<dz::IRemoteAudioTrack *> list)
    {
        running = std::make_unique<QCoro::Task<>>(storeResult(player->Initialize(overrideLength, list), &started));
        QVERIFY(spinUntil(tp->loop, [&] { return started.has_value(); }));
    }
    void advance(double seconds)
    {
        const double end = tp->loop.realtime() + seconds;
        // Steps of at most 1/60 s, the last one shortened to land on the end: half a second takes
        // about 30. The 1e-9 keeps a rounding rest from causing one more tiny step.
        while (tp->loop.realtime() < end - 1e-9)
            tp->loop.step(std::min(1.0 / 60.0, end - tp->loop.realtime()));
    }
    qint64 now() const { return tp->device.samplesRendered(); }

private slots:
    void initTestCase()
    {
        QVERIFY(media.isValid());
        voice3 = FakeAudioDecoder::clip(3.0, 0.4f);
        // Shorter than the 3 s voice, so the music has to loop to reach the voice's end.
        music2 = FakeAudioDecoder::clip(2.5);
        music240 = FakeAudioDecoder::clip(240.0);
        QVERIFY(!voice3.isEmpty() && !music2.isEmpty() && !music240.isEmpty());
    }

    void init()
    {
        tp = std::make_unique<MediaTestPlatform>();
        dz::Platform platform = tp->platform();
        platform.loading = &indicator;
        indicator = CountingIndicator();
        player = std::make_unique<SynchronizedMultiAudio>(platform);
        // The scripted decoder decodes at once; its news reaches the clips before each render.
        tp->beforeRender = [this] {
            QList<dz::AudioClip *> clips;
            for (BufferedAudio *slot : player->Audios())
                if (!slot->ClipWWW()) // a clip still streaming cannot be waited for to its end
                    clips.append(slot->Clip());
            waitForDecoded(clips);
        };
        started.reset();
    }
    void cleanup()
    {
        // The render hook reads the player and its clips, so it is cleared before they are
        // destroyed.
        tp->beforeRender = {};
        player.reset();
        running.reset();
        tracks.clear();
        tp.reset();
    }

    void guidedSessionStartsAndEndsOnTheSameSample()
    {
        auto *voice = track(QStringLiteral("voice"), kVoiceUrl, voice3);
        auto *music = track(QStringLiteral("music"), kMusicUrl, music2);
        {
            // The inner block limits the counter to the start of the session.
            const CriticalCounter errors;
            start(-1, {voice, music});
            QCOMPARE(errors.lines(), QStringList()); // a session that starts well logs no error
        }
        QCOMPARE(started, std::optional<bool>(true));
        QCOMPARE(indicator.shown, 1);
        QCOMPARE(indicator.hidden, 1);
        QVERIFY(player->Playing());
        const double length = player->Audios()[0]->Clip()->length();
        QVERIFY(std::abs(length - 3.0) < 1e-6); // gapless: exactly the voice's samples
        QCOMPARE(player->ClipLength(), float(length));
        // Both stop times lie at the voice's end on the audio clock.
        const double startedAt = double(out(0)->startedAtSample()) / 44100.0;
        QVERIFY(std::abs(out(1)->stopTime() - (startedAt + length)) < 1e-9);
        QVERIFY(std::abs(out(0)->stopTime() - (startedAt + length)) < 1e-9);
        QVERIFY(out(1)->loop() && !out(0)->loop());

        // stoppedAtSample() is negative until the output has stopped.
        QVERIFY(spinUntil(tp->loop, [&] { return out(0)->stoppedAtSample() >= 0 && out(1)->stoppedAtSample() >= 0; }));
        QCOMPARE(out(0)->startedAtSample(), out(1)->startedAtSample());
        QCOMPARE(out(0)->stoppedAtSample(), out(1)->stoppedAtSample());
        // 3 s at 44100 samples per second are 132300 samples.
        QCOMPARE(out(0)->stoppedAtSample() - out(0)->startedAtSample(), qint64(std::llround(length * 44100)));
    }

    void playerStopHalfASecondEarlySilencesBothAtOnce()
    {
        auto *voice = track(QStringLiteral("voice"), kVoiceUrl, voice3);
        auto *music = track(QStringLiteral("music"), kMusicUrl, music2);
        start(-1, {voice, music});
        QVERIFY(spinUntil(tp->loop, [&] { return player->CurrentTime() >= player->ClipLength() - 0.5f; }));
        QVERIFY(!silent(tp->lastBlock));
        player->Stop();
        // One rendered block is enough to see the stop, and it must be silent from its first
        // sample, with no tail of either track.
        tp->loop.step();
        QVERIFY(silent(tp->lastBlock));
        QVERIFY(out(0)->isPaused() && out(1)->isPaused());
        QVERIFY(!player->Playing() && !player->UserPlaying());
    }

    void unguidedSessionLoopsAndAPauseMovesItsEnd()
    {
        auto *music = track(QStringLiteral("unguided"), kMusicUrl, music240);
        // 1800 s are seven and a half passes of the 240 s clip, so the session ends in the middle
        // of one.
        start(1800, {music});
        QVERIFY(player->Playing());
        QVERIFY(out(0)->loop());
        QVERIFY(!player->Audios()[1]->VolumeContainerVisible());
        const qint64 begin = out(0)->startedAtSample();
        const double length = player->Audios()[0]->ClipLength();
        QVERIFY2(std::abs(length - 240.0) < 0.1, qPrintable(QString::number(length, 'f', 6)));

        // Two and a half passes in, at about 120 s of the clip.
        advance(600.0);
        // A loop pass has no gap: the position is the playing time modulo the clip's length.
        QVERIFY(std::abs(out(0)->position() - std::fmod(double(now() - begin) / 44100.0, length)) < 1e-3);
        // Every pass fades: half a second before a seam the music plays at a quarter.
        const double toSeam = length - out(0)->position();
        advance(toSeam - 0.5);
        QVERIFY(std::abs(out(0)->volume() - 0.25f) < 0.02f);
        advance(1.0); // half a second into the next pass: a quarter again
        QVERIFY(std::abs(out(0)->volume() - 0.25f) < 0.02f);

        player->Pause(true, true);
        const float pausedAt = player->CurrentTime();
        advance(60.0);
        QCOMPARE(player->CurrentTime(), pausedAt); // the session clock stands still
        player->UnPause(true);
        QVERIFY(player->Playing());

        QVERIFY(spinUntil(
            tp->loop, [&] { return out(0)->stoppedAtSample() >= 0; }, 60.0));
        const double sounded = double(out(0)->stoppedAtSample() - begin) / 44100.0;
        // 1800 s of music plus the 60 s pause, to within a frame.
        QVERIFY2(std::abs(sounded - 1860.0) < 1.0 / 60.0 + 1e-6, qPrintable(QString::number(sounded, 'f', 6)));
        // The session clock leaves the pause out, so it reads 1800 although 1860 s passed on the
        // device.
        QVERIFY(std::abs(player->CurrentTime() - 1800.0f) < 0.05f);
    }

    void longerSessionMovesTheStopTime()
    {
        auto *music = track(QStringLiteral("unguided"), kMusicUrl, music2);
        start(300, {music});
        advance(10.0);
        player->SetOverrideClipLength(600);
        QCOMPARE(player->ClipLength(), 600.0f);
        // At 10 s of 600 the end lies about 590 s ahead; it is counted from the present position,
        // not from the start.
        const double expected = tp->device.audioTime() + 600.0 - double(player->CurrentTime());
        QVERIFY(std::abs(out(0)->stopTime() - expected) < 1e-3);
    }

    void seekInUnguidedSessionMovesTheEnd_data()
    {
        QTest::addColumn<float>("elapsed");
        QTest::addColumn<bool>("stopsAtOnce");
        // With a length of 300, seeking to -20 puts the end 320 s ahead, to 100 puts it 200 s
        // ahead, and to 400 puts it 100 s in the past, so that the next render stops the output.
        QTest::newRow("before the start") << -20.0f << false;
        QTest::newRow("inside") << 100.0f << false;
        QTest::newRow("beyond the end") << 400.0f << true;
    }
    void seekInUnguidedSessionMovesTheEnd()
    {
        QFETCH(float, elapsed);
        QFETCH(bool, stopsAtOnce);
        auto *music = track(QStringLiteral("unguided"), kMusicUrl, music2);
        start(300, {music});
        player->UpdateElapsedTime(elapsed);
        QVERIFY(std::abs(player->CurrentTime() - elapsed) < 1e-3f);
        const double expected = tp->device.audioTime() + 300.0 - elapsed;
        QVERIFY(std::abs(out(0)->stopTime() - expected) < 1e-3);
        tp->loop.step();
        QCOMPARE(out(0)->isPlaying(), !stopsAtOnce);
    }

    void seekDragHoldsTheVoiceAndKeepsTheMusic()
    {
        auto *voice = track(QStringLiteral("voice"), kVoiceUrl, voice3);
        auto *music = track(QStringLiteral("music"), kMusicUrl, music2);
        start(-1, {voice, music});
        advance(0.5);
        player->StartEditElapsedTime();
        // The drag suspends the session without changing the user's wish, so it goes on by itself
        // afterwards.
        QVERIFY(player->EditingElapsedTime() && !player->Playing() && player->UserPlaying());
        player->UpdateElapsedTimePercent(0.5f);
        // Half of the 3 s voice is 1.5 s, and the clock must stay there for as long as the drag
        // lasts, though the music sounds on.
        advance(0.5);
        QVERIFY(out(0)->isPaused());
        QVERIFY(out(1)->isPlaying());
        QVERIFY(std::abs(player->CurrentTime() - 1.5f) < 1e-3f);
        player->EndEditElapsedTime();
        tp->loop.step();
        QVERIFY(player->Playing());
        QVERIFY(out(0)->isPlaying());
        // The music's end follows the voice's, although it played on through the drag.
        QVERIFY(std::abs(out(1)->stopTime() - out(0)->stopTime()) < 1e-9);
        QVERIFY(spinUntil(tp->loop, [&] { return out(0)->stoppedAtSample() >= 0 && out(1)->stoppedAtSample() >= 0; }));
        QCOMPARE(out(1)->stoppedAtSample(), out(0)->stoppedAtSample());
    }

    void changingTheMusicWhilePausedResumesTheSession()
    {
        auto *voice = track(QStringLiteral("voice"), kVoiceUrl, voice3);
        auto *music = track(QStringLiteral("music"), kMusicUrl, music2);
        // Half the body per second, so the new music takes about two seconds to arrive.
        auto *other = track(QStringLiteral("other"), kOtherMusicUrl, music2, music2.size() / 2.0);
        start(-1, {voice, music});
        advance(0.5);
        player->Pause(true, true);
        QVERIFY(!player->UserPlaying());
        // A new music track resumes the session although the user had paused it, as soon as the
        // track can play.
        player->ChangeTrack(other, 1);
        QVERIFY(spinUntil(tp->loop, [&] { return player->Playing(); }));
        QCOMPARE(player->Audios()[1]->Track(), other);
        QVERIFY(out(1)->isPlaying() && out(0)->isPlaying());
        QVERIFY(out(1)->position() < 0.1); // the new music starts from its own beginning
        QVERIFY(std::abs(out(1)->stopTime() - out(0)->stopTime()) < 1e-6);
    }

    void leadWithoutClipWaitsForever()
    {
        tp->http.on("GET", kVoiceUrl, FakeReply{.status = 404});
        auto *voice = track(QStringLiteral("voice"), kVoiceUrl, {});
        auto *music = track(QStringLiteral("music"), kMusicUrl, music2);
        start(-1, {voice, music});
        QCOMPARE(started, std::optional<bool>(false));
        QCOMPARE(player->ClipLength(), 0.0f);
        advance(2.0);
        QVERIFY(!player->Playing());
        QVERIFY(player->UserPlaying()); // waiting, and it would resume by itself
        // Pressing play cannot start a session without a lead clip; the supervision goes on
        // waiting until Cleanup() ends it.
        player->UnPause(true);
        tp->loop.step();
        QVERIFY(!player->Playing());
        QVERIFY(player->SupervisionRunning());
        player->Cleanup();
        QVERIFY(!player->SupervisionRunning());
    }

    void playPressedWhileTheLeadLoadsStartsByItself()
    {
        auto *voice = track(QStringLiteral("voice"), kVoiceUrl, voice3);
        auto *music = track(QStringLiteral("music"), kMusicUrl, music2);
        auto *voice2 = track(QStringLiteral("voice2"), kOtherMusicUrl, voice3, voice3.size() / 3.0);
        start(-1, {voice, music});
        player->Pause(true, true);
        player->ChangeTrack(voice2, 0);
        tp->loop.step();
        // The new voice takes about three seconds to arrive, so the play press falls into the
        // loading; it is remembered in UserPlaying() and carried out once the clip can play.
        QVERIFY(!player->CanPlay());
        player->UnPause(true);
        QVERIFY(!player->Playing());
        QVERIFY(player->UserPlaying());
        QVERIFY(spinUntil(tp->loop, [&] { return player->Playing(); }));
        QVERIFY(player->CanPlay());
        QVERIFY(out(0)->isPlaying() && out(1)->isPlaying());
    }
};

// The class with Q_OBJECT is declared in this source file, so its moc file is included after the
// main.
QTEST_GUILESS_MAIN(TestSynchronizedMultiAudio)
#include "tst_synchronizedmultiaudio.moc"
