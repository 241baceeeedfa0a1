/*
 * Checks audio outputs by rendering them on an offline device and comparing the interleaved stereo
 * floats, or the sample numbers of starts and stops, with values worked out from the clips'
 * decoded samples. Three clips are made and decoded once in the setup and then shared, while the
 * tests build their own devices and outputs. The offline tests move time on by explicit render
 * calls, so their results do not hang on the machine's speed. The null device tests run against
 * the wall clock and therefore use tolerances. The streaming test reads b.mp3 back from disk, so
 * the setup has to come first.
 */
#include "Mp3Maker.h"
#include "core/FrameLoop.h"
#include "audio/AudioClip.h"
#include "audio/ClipData.h"
#include "audio/NullAudioDevice.h"
#include "audio/OfflineAudioDevice.h"
#include "audio/Pcm16.h"
#include "audio/WavWriter.h"
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>
#include <cmath>

using namespace dz;

namespace {

// Clips are decoded to this rate and the offline device renders at it by default, so one clip
// frame lasts exactly one device sample.
constexpr int kRate = 44100;
// 44100 / 60 divides evenly, so 60 of these make exactly one second with no rounding.
constexpr qint64 kFrame = 735; // one 60 Hz frame at 44.1 kHz

// Gives one decoded sample as a float, with -32768 mapped to -1.0. A mono clip returns its single
// channel for both sides. The frame must already be decoded.
float clipSample(const AudioClip &clip, qint64 frame, int channel)
{
    // Holding the shared pointer keeps the samples alive while p points into them.
    auto data = clip.data();
    qint64 contiguous = 0;
    const qint16 *p = data->framesAt(frame, &contiguous);
    return float(p[data->channels() == 1 ? 0 : channel]) / 32768.0f;
}

// One output's expected part in a rendered buffer.
struct Part {
    // Borrowed: the clip must stay loaded until expectedMix has read it.
    const AudioClip *clip;
    float volume = 1;
    qint64 from = 0; // buffer frame where it starts sounding
    qint64 to = -1; // buffer frame where it stops (exclusive); -1: end of clip or buffer
    qint64 clipStart = 0; // clip frame played at `from`
    bool loop = false;
};

// Acts as the reference mixer: each part's samples, scaled by its volume, are added into a buffer
// that starts silent. Sums are not clamped, and parts may overlap or follow one another.
std::vector<float> expectedMix(qint64 frames, const std::vector<Part> &parts)
{
    std::vector<float> out(size_t(2 * frames), 0.0f);
    for (const Part &p : parts) {
        const qint64 total = p.clip->decodedFrames();
        // A stop beyond the buffer is cut to its end: with 100 frames, a `to` of 250 gives 100.
        const qint64 end = p.to < 0 ? frames : std::min(p.to, frames);
        qint64 pos = p.clipStart;
        for (qint64 f = p.from; f < end; ++f, ++pos) {
            // Tested before the read, so the frame at `total` is not touched. For a looping clip
            // of 44100 frames, pos goes from 44099 straight to 0.
            if (pos >= total) {
                if (!p.loop)
                    break;
                pos = 0;
            }
            for (int c = 0; c < 2; ++c)
                out[size_t(2 * f + c)] += clipSample(*p.clip, pos, c) * p.volume;
        }
    }
    return out;
}

// Index of the first differing frame, or -1.
qint64 firstDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    // A length mismatch is reported as frame 0, which fails a comparison with -1 and keeps the
    // loop below from reading past the shorter buffer.
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // One 16-bit step is about 3e-5, so this limit forgives float rounding but still catches a
        // sample that is off by a single step. Halving the index turns interleaved values into
        // frames: 7 belongs to frame 3.
        if (std::abs(a[i] - b[i]) > 1e-6f)
            return qint64(i / 2);
    }
    return -1;
}

} // namespace

class TestAudioMixer : public QObject {
    Q_OBJECT

    Mp3Maker m_mp3;
    // Shared by the tests, so none of them may unload these. Being declared after m_mp3, they are
    // destroyed before its temporary directory is removed.
    std::unique_ptr<AudioClip> m_noiseA, m_noiseB, m_sine;

    // Makes an MP3 and blocks until it is decoded. Null stands for both a failed tool and a clip
    // that did not load within 10 seconds, so callers must check the result.
    std::unique_ptr<AudioClip> load(const QString &name, const Mp3Maker::Spec &spec)
    {
        const QString path = m_mp3.make(name, spec);
        if (path.isEmpty())
            return nullptr;
        std::unique_ptr<AudioClip> clip(AudioClip::fromFile(path));
        // The spy sees only signals emitted from here on, so this relies on loaded arriving
        // through the event loop and not from inside fromFile.
        QSignalSpy loaded(clip.get(), &AudioClip::loaded);
        if (!loaded.wait(10000))
            return nullptr;
        return clip;
    }

    // Renders `frames` in 60 Hz frames, as a test driven by the frame clock would.
    static std::vector<float> renderFrames(OfflineAudioDevice &device, qint64 frames)
    {
        std::vector<float> all;
        for (qint64 done = 0; done < frames;) {
            // The last step is shortened so that exactly `frames` are rendered: 2222 frames become
            // three steps of 735 and one of 17.
            const qint64 n = std::min(kFrame, frames - done);
            const auto &b = device.render(n);
            // Copied out at once, so the result does not depend on what the next render call does
            // with its buffer.
            all.insert(all.end(), b.begin(), b.end());
            done += n;
        }
        return all;
    }

private slots:
    void initTestCase()
    {
        Mp3Maker::Spec noise;
        // Noise hardly resembles itself when shifted, so a start or seek that is one frame off
        // shows up in the comparison. A sine would hide a shift of a whole period.
        noise.synth = QStringLiteral("whitenoise");
        noise.gain = 0.3;
        noise.seconds = 1.5;
        m_noiseA = load(QStringLiteral("a.mp3"), noise);
        noise.seconds = 2.5;
        // The second clip is mono, so mixing it with the first also covers one channel being
        // spread to both sides.
        noise.channels = 1;
        m_noiseB = load(QStringLiteral("b.mp3"), noise);
        Mp3Maker::Spec sine; // 441 whole periods in one second: loops seamlessly
        m_sine = load(QStringLiteral("sine.mp3"), sine);
        // load reports failure as null. A failed check here makes Qt Test skip the remaining
        // tests, so they can use the pointers unchecked.
        QVERIFY(m_noiseA && m_noiseB && m_sine);
        // The loop and seek tests count on a clip of exactly one second; leftover encoder padding
        // would move the seam and the wrap point.
        QCOMPARE(m_sine->decodedFrames(), qint64(kRate));
    }

    void sameFrameStartsOnSameSample_data()
    {
        QTest::addColumn<int>("framesBetween");
        QTest::newRow("same frame") << 0;
        QTest::newRow("next frame") << 1;
        QTest::newRow("ten frames later") << 10;
    }
    void sameFrameStartsOnSameSample()
    {
        QFETCH(int, framesBetween);
        OfflineAudioDevice device;
        renderFrames(device, 20 * kFrame); // the clock is not at zero
        auto a = device.createOutput(), b = device.createOutput();
        a->setClip(m_noiseA.get());
        b->setClip(m_noiseB.get());
        b->setVolume(0.5f);
        const qint64 t0 = device.samplesRendered();
        a->play();
        // With framesBetween at 0 this renders nothing, so both play calls come before the same
        // render and must share a start sample. With 10, the second output starts 7350 samples
        // later.
        std::vector<float> head = renderFrames(device, framesBetween * kFrame);
        b->play();
        std::vector<float> rest = renderFrames(device, 60 * kFrame);
        head.insert(head.end(), rest.begin(), rest.end());

        const qint64 offset = framesBetween * kFrame;
        QCOMPARE(a->startedAtSample(), t0);
        QCOMPARE(b->startedAtSample(), t0 + offset);
        const qint64 frames = qint64(head.size() / 2);
        QCOMPARE(firstDifference(head, expectedMix(frames, {{m_noiseA.get(), 1, 0}, {m_noiseB.get(), 0.5f, offset}})),
                 -1);
    }

    void stopTimesStopOnTheSameSample_data()
    {
        QTest::addColumn<double>("stopAfter"); // seconds after the start
        QTest::addColumn<qint64>("expectedStop"); // frames after the start
        // 0.3001 * 44100 is 13234.41, so the stop rounds to 13234, four samples after the boundary
        // at 18 * 735 = 13230.
        QTest::newRow("inside a frame") << 0.3001 << qint64(std::llround(0.3001 * kRate));
        QTest::newRow("on a frame boundary") << 0.5 << qint64(30 * kFrame);
        QTest::newRow("already past: at once") << -1.0 << qint64(0);
        QTest::newRow("before the clock began") << -10.0 << qint64(0);
    }
    void stopTimesStopOnTheSameSample()
    {
        QFETCH(double, stopAfter);
        QFETCH(qint64, expectedStop);
        OfflineAudioDevice device;
        renderFrames(device, 7 * kFrame);
        auto a = device.createOutput(), b = device.createOutput();
        a->setClip(m_noiseA.get());
        b->setClip(m_noiseB.get());
        // One output is one-shot and the other loops, as the stop time has to act alike on both.
        b->setLoop(true);
        const qint64 t0 = device.samplesRendered();
        a->play();
        b->play();
        // Seven frames put the clock at about 0.117 s, so -1.0 asks for a stop at about -0.883 and
        // -10.0 for one at about -9.883. Both must stop the outputs on their start sample without
        // a single frame being heard.
        const double stopAt = device.audioTime() + stopAfter;
        a->setStopTime(stopAt);
        b->setStopTime(stopAt);
        // Rendering a full second goes past every expected stop, so the comparison also proves
        // that silence follows.
        const std::vector<float> out = renderFrames(device, 60 * kFrame);
        QCOMPARE(a->stoppedAtSample(), t0 + expectedStop);
        QCOMPARE(b->stoppedAtSample(), t0 + expectedStop);
        QVERIFY(!a->isPlaying());
        QVERIFY(!b->isPlaying());
        QCOMPARE(
            firstDifference(
                out,
                expectedMix(60 * kFrame, {{m_noiseA.get(), 1, 0, expectedStop}, {m_noiseB.get(), 1, 0, expectedStop}})),
            -1);
    }

    // A one-shot clip ends on its last sample; music given that end as its stop
    // time stops on the very same sample.
    void oneShotEndMatchesStopTime()
    {
        OfflineAudioDevice device;
        // Leaves the clock at sample 2222, which is no multiple of 735, so the stop time is worked
        // out from a clock value between 60 Hz frames.
        renderFrames(device, 3 * kFrame + 17);
        auto voice = device.createOutput(), music = device.createOutput();
        voice->setClip(m_noiseA.get());
        music->setClip(m_sine.get());
        music->setLoop(true);
        const qint64 t0 = device.samplesRendered();
        voice->play();
        music->play();
        // Nothing has been rendered since play, so position is still 0 here; subtracting it keeps
        // the formula right for a voice already under way. The sum in seconds has to convert back
        // to the exact sample on which the voice ends.
        music->setStopTime(device.audioTime() + m_noiseA->length() - voice->position());
        renderFrames(device, 2 * kRate);
        QCOMPARE(voice->stoppedAtSample(), t0 + m_noiseA->decodedFrames());
        QCOMPARE(music->stoppedAtSample(), voice->stoppedAtSample());
        // After the end the position stays at the clip's length instead of going back to 0.
        QCOMPARE(voice->position(), m_noiseA->length());
    }

    // Looping repeats the clip back to back: the rendered sound is the clip tiled
    // exactly, and the seam of a sine whose period divides the clip is smooth.
    void loopHasNoGap()
    {
        OfflineAudioDevice device;
        auto out = device.createOutput();
        out->setClip(m_sine.get());
        out->setLoop(true);
        out->play();
        const std::vector<float> buffer = renderFrames(device, qint64(3.5 * kRate));
        // Three and a half passes cross the seams at 44100, 88200 and 132300.
        QCOMPARE(firstDifference(buffer, expectedMix(qint64(3.5 * kRate), {{m_sine.get(), 1, 0, -1, 0, true}})), -1);
        // 2π * 441 / 44100 is about 0.0628 radians per frame; at amplitude 0.5 that is a step of
        // 0.0314, or 0.0377 with the slack. The tone crosses zero at the seam, just where it is
        // steepest.
        const float maxStep = float(2 * M_PI * 441 / kRate * 0.5) * 1.2f; // steepest slope of the sine, with slack
        for (qint64 seam : {qint64(kRate), qint64(2 * kRate), qint64(3 * kRate)}) {
            for (int c = 0; c < 2; ++c) {
                const float step = std::abs(buffer[size_t(2 * seam + c)] - buffer[size_t(2 * (seam - 1) + c)]);
                QVERIFY2(step < maxStep, qPrintable(QStringLiteral("seam %1: step %2").arg(seam).arg(step)));
            }
        }
        QVERIFY(out->isPlaying());
        // The position is folded into the clip: 3.5 s played reads as 0.5.
        QVERIFY(std::abs(out->position() - 0.5) < 1e-9);
    }

    void pauseShiftsStopTime_data()
    {
        QTest::addColumn<QString>("script"); // action@seconds after the start, in 60 Hz frames
        QTest::addColumn<double>("expectedStop"); // seconds after the start when it stops sounding
        QTest::addColumn<double>("played"); // seconds of clip sounded by then
        QTest::newRow("no pause") << "stop+2@0" << 2.0 << 2.0;
        QTest::newRow("pause before the stop time") << "stop+2@0 pause@0.5 resume@1.5" << 3.0 << 2.0;
        // Half a second was left when the pause began, so resuming at 3 puts the stop at 3.5,
        // although the time first asked for went by during the pause.
        QTest::newRow("stop time passes while paused") << "stop+1@0 pause@0.5 resume@3" << 3.5 << 1.0;
        QTest::newRow("two pauses") << "stop+2@0 pause@0.5 resume@1 pause@1.5 resume@2.5" << 3.5 << 2.0;
        // Set at 1, the stop is due at 2. The second still to wait before the resume moves it to
        // 3, and the clip sounds for 0.5 s before the pause and 1 s after it.
        QTest::newRow("stop time set while paused") << "pause@0.5 stop+1@1 resume@2" << 3.0 << 1.5;
        QTest::newRow("pause after the stop: stays stopped") << "stop+1@0 pause@1.5 resume@2" << 1.0 << 1.0;
    }
    // The pause rule: a stop time counts only while the output plays, so a
    // pause moves it later by the pause's length and never cuts the session short.
    void pauseShiftsStopTime()
    {
        QFETCH(QString, script);
        QFETCH(double, expectedStop);
        QFETCH(double, played);
        OfflineAudioDevice device;
        auto out = device.createOutput();
        out->setClip(m_sine.get());
        out->setLoop(true);
        const qint64 t0 = device.samplesRendered();
        out->play();
        struct Step {
            QString action;
            qint64 frame;
        };
        std::vector<Step> steps;
        for (const QString &item : script.split(' ')) {
            const QStringList parts = item.split('@');
            steps.push_back({parts[0], std::llround(parts[1].toDouble() * 60)});
        }
        // Six seconds reach well past the latest expected stop at 3.5. Actions run before their
        // frame is rendered, so one at frame 30 takes effect on sample 30 * 735 = 22050.
        for (qint64 frame = 0; frame < 6 * 60; ++frame) {
            for (const Step &s : steps) {
                if (s.frame != frame)
                    continue;
                // Whatever is neither pause nor resume is taken as "stop+N": mid(5) drops "stop+"
                // and leaves the seconds.
                if (s.action == QLatin1String("pause"))
                    out->pause();
                else if (s.action == QLatin1String("resume"))
                    out->resume();
                else
                    out->setStopTime(device.audioTime() + s.action.mid(5).toDouble());
            }
            device.render(kFrame);
        }
        QCOMPARE(out->stoppedAtSample(), t0 + std::llround(expectedStop * kRate));
        // The clip lasts 1 s, so 1.5 s played reads as 0.5, and a stop right on the seam reads as
        // 0 rather than 1.
        QCOMPARE(out->position(), std::fmod(played, 1.0));
        QVERIFY(!out->isPlaying());
    }

    void volumeScales_data()
    {
        QTest::addColumn<float>("volume");
        QTest::newRow("full") << 1.0f;
        QTest::newRow("half") << 0.5f;
        QTest::newRow("quarter") << 0.25f;
        QTest::newRow("silent") << 0.0f;
    }
    void volumeScales()
    {
        QFETCH(float, volume);
        OfflineAudioDevice device;
        auto out = device.createOutput();
        out->setClip(m_noiseB.get());
        out->play();
        std::vector<float> buffer = renderFrames(device, 10 * kFrame);
        out->setVolume(volume); // from the next frame on
        const std::vector<float> rest = renderFrames(device, 50 * kFrame);
        buffer.insert(buffer.end(), rest.begin(), rest.end());
        QCOMPARE(out->volume(), volume);
        // The second part takes over at buffer frame 7350 from clip frame 7350, so the new volume
        // must apply in full from that sample, with no ramp and no jump in the clip.
        QCOMPARE(firstDifference(buffer,
                                 expectedMix(60 * kFrame,
                                             {{m_noiseB.get(), 1, 0, 10 * kFrame},
                                              {m_noiseB.get(), volume, 10 * kFrame, -1, 10 * kFrame}})),
                 -1);
    }

    void setPosition_data()
    {
        QTest::addColumn<bool>("loop");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("expected");
        QTest::newRow("inside") << false << 0.25 << 0.25;
        // Two whole passes of the 1 s clip are taken off: 2.25 - 2 = 0.25.
        QTest::newRow("looping, beyond the end wraps") << true << 2.25 << 0.25;
        QTest::newRow("one-shot, beyond the end clamps") << false << 5.0 << 1.0;
        QTest::newRow("negative") << false << -3.0 << 0.0;
    }
    void setPosition()
    {
        QFETCH(bool, loop);
        QFETCH(double, seconds);
        QFETCH(double, expected);
        OfflineAudioDevice device;
        auto out = device.createOutput();
        out->setClip(m_sine.get());
        out->setLoop(loop);
        out->setPosition(seconds);
        // Until a render, only negative values are corrected; 2.25 and 5.0 read back as given,
        // whether or not they lie beyond the clip.
        QCOMPARE(out->position(), std::max(0.0, seconds)); // asked, not yet applied
        // A single frame is enough to apply the seek, and as the output is not playing yet, it
        // does not move the position on.
        device.render(1);
        QCOMPARE(out->position(), expected);
        out->play();
        device.render(kFrame);
        // A one-shot output clamped to the end has nothing left to sound, so its first rendered
        // frame finishes it.
        QCOMPARE(out->isPlaying(), expected < 1.0);
    }

    // Playback starts on what is decoded, holds when it catches up with the
    // decoder, and goes on without skipping once more arrives.
    void playsWhileStreaming()
    {
        // Uses the file that initTestCase left in the temporary directory, so the two names must
        // agree.
        QFile f(m_mp3.path(QStringLiteral("b.mp3")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        AudioClip clip;
        clip.appendBytes(bytes.left(bytes.size() / 3));
        QTRY_VERIFY_WITH_TIMEOUT(clip.decodedSeconds() > 0.5, 10000);
        const qint64 firstPart = clip.decodedFrames();
        OfflineAudioDevice device;
        auto out = device.createOutput();
        out->setClip(&clip);
        out->play();
        // Two seconds are more than the third of the 2.5 s clip that was fed, so the output runs
        // dry. It must go on counting as playing, because the clip is not finished.
        renderFrames(device, 2 * kRate);
        QVERIFY(out->isPlaying());
        QCOMPARE(out->position(), double(firstPart) / kRate); // holding at the decoded end

        QSignalSpy loaded(&clip, &AudioClip::loaded);
        clip.appendBytes(bytes.mid(bytes.size() / 3));
        clip.finish();
        QVERIFY(loaded.wait(10000));
        const qint64 resumedAt = device.samplesRendered();
        const std::vector<float> rest = renderFrames(device, 3 * kRate);
        // Time spent holding is not made up: the frames still unheard begin at resumedAt, and the
        // stop comes once they have all sounded.
        QCOMPARE(out->stoppedAtSample(), resumedAt + clip.decodedFrames() - firstPart);
        // The reference begins at clip frame firstPart, so a frame skipped or repeated at the join
        // would show.
        QCOMPARE(firstDifference(rest, expectedMix(3 * kRate, {{&clip, 1, 0, -1, firstPart}})), -1);
    }

    void releasesClipOnUnloadOrDestruction_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("unload") << false;
        QTest::newRow("destroyed") << true;
    }
    void releasesClipOnUnloadOrDestruction()
    {
        QFETCH(bool, destroy);
        auto clip = load(QStringLiteral("gone.mp3"), Mp3Maker::Spec{});
        QVERIFY(clip);
        // Watches the samples without keeping them alive, so that expiry shows the last owner has
        // let go.
        std::weak_ptr<ClipData> samples = clip->data();
        OfflineAudioDevice device;
        auto out = device.createOutput();
        out->setClip(clip.get());
        out->setLoop(true);
        out->play();
        renderFrames(device, 10 * kFrame);
        if (destroy)
            clip.reset();
        else
            clip->unload();
        // Checked before any further render, so the output has to drop its clip during the unload
        // or destruction itself.
        QCOMPARE(out->clip(), nullptr);
        const std::vector<float> after = renderFrames(device, 10 * kFrame);
        // Only 20 frames, a third of a second, are rendered in all, so the 1 s clip cannot have
        // run out: the silence comes from the release.
        QVERIFY(std::all_of(after.begin(), after.end(), [](float v) { return v == 0.0f; }));
        device.commit(); // frees what the render thread has let go of
        QTRY_VERIFY(samples.expired()); // the decoding worker may hold it a moment longer
    }

    // Rendering each frame's length from the frame clock keeps both clocks
    // equal to the sample, however uneven the frames.
    void followsTheFrameClock()
    {
        FrameLoop loop(FrameLoop::Mode::Manual);
        OfflineAudioDevice device;
        connect(&loop, &FrameLoop::frame, &device, [&] { device.renderSeconds(loop.frameDelta()); });
        // A frame of 1/59 s is 747.46 samples long and one of 0.0123 s is 542.43. Rounding each
        // frame by itself would lose about half a sample every time and let the clocks drift
        // apart, so the fraction has to carry over.
        loop.advance(61.3, 1.0 / 59.0);
        loop.advance(0.5, 0.0123);
        QCOMPARE(device.samplesRendered(), std::llround(loop.realtime() * kRate));
        // Half a sample is the most that rounding the total to a whole sample can cost.
        QVERIFY(std::abs(device.audioTime() - loop.realtime()) < 0.5 / kRate);
    }

    void writesWav()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.wav"));
        OfflineAudioDevice device;
        WavWriter wav;
        QVERIFY(wav.open(path));
        device.setWavWriter(&wav);
        auto out = device.createOutput();
        out->setClip(m_noiseA.get());
        out->play();
        renderFrames(device, kRate / 2);
        QVERIFY(!QFile::exists(path)); // appears whole at close
        QVERIFY(wav.close());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // A 44-byte header, then 22050 frames of two 16-bit channels: 88244 bytes.
        QCOMPARE(bytes.size(), 44 + kRate / 2 * 4);
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
        // Byte offsets in the header: 22 holds the channel count, 24 the sample rate, 34 the bits
        // per sample and 40 the size of the sample data.
        QCOMPARE(qFromLittleEndian<quint16>(p + 22), quint16(2));
        QCOMPARE(qFromLittleEndian<quint32>(p + 24), quint32(kRate));
        QCOMPARE(qFromLittleEndian<quint16>(p + 34), quint16(16));
        QCOMPARE(qFromLittleEndian<quint32>(p + 40), quint32(kRate / 2 * 4));
        for (qint64 frame : {0, 1000, 20000}) {
            const qint16 left = qFromLittleEndian<qint16>(p + 44 + frame * 4);
            // The tolerance is about two 16-bit steps, which leaves room for the conversion to 16
            // bits.
            QVERIFY(std::abs(left / 32767.0 - clipSample(*m_noiseA, frame, 0)) < 1.0 / 16000);
        }
    }

    // The block conversion (four samples at a time) rounds and clips as the one-sample form.
    void blockConversionMatchesOneSample()
    {
        std::vector<float> in;
        // Values beyond ±1 test the clipping, and the odd halves over 32767 sit at the midpoint
        // between two steps, where ways of rounding differ.
        for (float v : {-2.0f, -1.0f, -0.99999f, -0.5f, -1.5f / 32767, -0.5f / 32767, 0.0f, 0.5f / 32767, 1.5f / 32767,
                        2.5f / 32767, 0.25f, 0.99999f, 1.0f, 3.0f})
            in.push_back(v);
        // With the 14 values above this makes 1015 inputs, three more than a multiple of four, so
        // the leftover samples after the last full block are tested too. The factor 1.2 pushes the
        // peaks into clipping.
        for (int i = 0; i < 1001; ++i)
            in.push_back(std::sin(float(i) * 0.37f) * 1.2f);
        std::vector<qint16> out(in.size());
        dz::toPcm16LittleEndian(in.data(), out.data(), qint64(in.size()));
        // The block form writes little-endian samples, so they are turned to the host's byte order
        // before the comparison.
        for (size_t i = 0; i < in.size(); ++i)
            QCOMPARE(qFromLittleEndian(out[i]), dz::toPcm16(in[i]));
    }

    void startUpSetsTheMixerRate()
    {
        OfflineAudioDevice device(48000);
        AudioConfiguration config = device.configuration();
        QCOMPARE(config.sampleRate, 48000);
        // Changing a copy of the current configuration keeps the fields this test does not name.
        config.sampleRate = 44100;
        config.dspBufferSize = 512;
        QVERIFY(device.reset(config));
        QCOMPARE(device.sampleRate(), 44100);
        QCOMPARE(device.configuration(), config);
    }

    // Where no sound card exists the clock still runs in real time, and stop
    // times fire on it.
    void nullDeviceKeepsRealTime()
    {
        NullAudioDevice device;
        QElapsedTimer wall;
        wall.start();
        auto out = device.createOutput();
        out->setClip(m_sine.get());
        out->setLoop(true);
        out->play();
        out->setStopTime(device.audioTime() + 0.3);
        QTRY_VERIFY_WITH_TIMEOUT(out->stoppedAtSample() >= 0, 5000);
        const double elapsed = wall.nsecsElapsed() / 1e9;
        // The wall timer starts just after the device is made, so the two clocks can be compared
        // directly; the margin covers thread scheduling and the polling above.
        QVERIFY2(std::abs(device.audioTime() - elapsed) < 0.15,
                 qPrintable(QStringLiteral("audio %1 s, wall %2 s").arg(device.audioTime()).arg(elapsed)));
        QVERIFY(!out->isPlaying());
    }

    // While nothing sounds the device does not wake at all, and its clock still reads the wall.
    void nullDeviceSleepsWhileNothingSounds()
    {
        NullAudioDevice device;
        QVERIFY(!device.isAwake());
        QElapsedTimer wall;
        wall.start();
        // The device's clock was running before the wall timer started, so only the time gone by
        // since this reading is compared.
        const double start = device.audioTime();
        QTRY_VERIFY_WITH_TIMEOUT(device.audioTime() - start >= 0.05, 5000);
        // Reading the clock repeatedly must not wake the device either.
        QVERIFY(!device.isAwake());
        QVERIFY(std::abs((device.audioTime() - start) - wall.nsecsElapsed() / 1e9) < 0.02);

        auto out = device.createOutput();
        out->setClip(m_sine.get());
        out->play();
        // play has to wake the device before it returns; there is no waiting here.
        QVERIFY(device.isAwake());
        out->setStopTime(device.audioTime() + 0.1);
        QTRY_VERIFY_WITH_TIMEOUT(out->stoppedAtSample() >= 0, 5000);
        // Polled, because the device may fall asleep a little after the output's stop becomes
        // visible.
        QTRY_VERIFY_WITH_TIMEOUT(!device.isAwake(), 5000);
        // The output sounded for its 0.1 s on a clock that had kept pace with the wall.
        QVERIFY(std::abs(double(out->stoppedAtSample() - out->startedAtSample()) / device.sampleRate() - 0.1) < 0.02);
    }
};

// Provides a QCoreApplication without a GUI; the signal spies and QTRY checks need its event loop.
QTEST_GUILESS_MAIN(TestAudioMixer)
#include "tst_audio_mixer.moc"
