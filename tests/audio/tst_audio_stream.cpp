#include "Mp3Maker.h"
#include "audio/AudioClip.h"
#include "audio/ClipData.h"
#include "audio/Mpg123AudioDecoder.h"
#include "audio/OfflineAudioDevice.h"
#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>

using namespace dz;

namespace {

constexpr int kRate = 44100;
constexpr qint64 kFrame = 735; // one 60 Hz frame at 44.1 kHz

// Clips from a second on stream through a ring of half a second: the files stay small and
// every pass, seek and refill of a long session happens many times over.
ClipDecoderOptions streamingOptions()
{
    ClipDecoderOptions options;
    options.keepWholeBelowSeconds = 1.0;
    options.windowSeconds = 0.5;
    return options;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<float> renderFrames(OfflineAudioDevice &device, qint64 frames)
{
    std::vector<float> all;
    for (qint64 done = 0; done < frames;) {
        const qint64 n = std::min(kFrame, frames - done);
        const auto &b = device.render(n);
        all.insert(all.end(), b.begin(), b.end());
        done += n;
    }
    return all;
}

// What one output makes of a clip: from `from` seconds, for `frames` frames.
struct Take {
    std::vector<float> samples;
    qint64 stoppedAt = -1;
};

Take play(AudioClip &clip, bool loop, double from, qint64 frames)
{
    OfflineAudioDevice device;
    auto out = device.createOutput();
    out->setClip(&clip);
    out->setLoop(loop);
    out->setPosition(from);
    out->play();
    Take take;
    take.samples = renderFrames(device, frames);
    take.stoppedAt = out->stoppedAtSample();
    return take;
}

qint64 firstDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return qint64(i / 2);
    }
    return -1;
}

// The first frame where a and b (16-bit samples as floats) differ by more than `steps` steps.
qint64 firstDifferenceBeyond(const std::vector<float> &a, const std::vector<float> &b, int steps)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] - b[i]) * 32768.0f > float(steps) + 0.001f)
            return qint64(i / 2);
    }
    return -1;
}

bool waitLoaded(AudioClip &clip, int timeoutMs = 30000)
{
    if (clip.isLoaded())
        return true;
    QSignalSpy loaded(&clip, &AudioClip::loaded);
    return loaded.wait(timeoutMs);
}

} // namespace

class TestAudioStream : public QObject {
    Q_OBJECT

    Mp3Maker m_mp3;
    Mpg123AudioDecoder m_streaming{streamingOptions()};

    QString make(const QString &name, const Mp3Maker::Spec &spec) { return m_mp3.make(name, spec); }

private slots:
    void initTestCase() { QVERIFY(m_mp3.isValid()); }

    void streamsWhatWholeDecodingGives_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("infoFrame");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<bool>("lengthEarly");
        QTest::newRow("44.1k stereo, once") << 44100 << 2 << true << false << true;
        QTest::newRow("44.1k stereo, looping") << 44100 << 2 << true << true << true;
        QTest::newRow("44.1k mono, no Info tag, looping") << 44100 << 1 << false << true << true;
        QTest::newRow("48k stereo resampled, looping") << 48000 << 2 << true << true << true;
        // The length learnt from the first pass instead of a whole decode up front.
        QTest::newRow("looping, length from the first pass") << 44100 << 2 << true << true << false;
        QTest::newRow("no Info tag, length from the first pass") << 44100 << 1 << false << true << false;
    }
    // A streamed clip plays the very samples of the whole decode: its start, its end to the
    // sample, and every seam of a loop, though it never holds more than its ring.
    void streamsWhatWholeDecodingGives()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(bool, infoFrame);
        QFETCH(bool, loop);
        QFETCH(bool, lengthEarly);
        Mp3Maker::Spec spec;
        spec.rate = rate;
        spec.channels = channels;
        spec.infoFrame = infoFrame;
        spec.seconds = 2.7;
        spec.synth = QStringLiteral("whitenoise");
        spec.gain = 0.3;
        const QString path = make(QStringLiteral("s.mp3"), spec);
        QVERIFY(!path.isEmpty());

        std::unique_ptr<AudioClip> whole(AudioClip::fromFile(path));
        auto streamed = std::make_unique<AudioClip>(kRate, nullptr, &m_streaming);
        streamed->setLengthWantedEarly(lengthEarly);
        streamed->readFile(path);
        QVERIFY(waitLoaded(*whole));
        if (lengthEarly) {
            QVERIFY(waitLoaded(*streamed));
            QCOMPARE(streamed->length(), whole->length());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(streamed->decodedFrames() > 0, 10000);
        }
        QVERIFY(!whole->isStreamed());
        QVERIFY(streamed->isStreamed());
        QCOMPARE(streamed->data()->windowFrames(), qint64(kRate / 2));

        // Three and a half passes when looping; the one-shot clip runs out and stops.
        const qint64 frames = qint64(whole->decodedFrames() * 3.5);
        const Take a = play(*whole, loop, 0.0, frames);
        const Take b = play(*streamed, loop, 0.0, frames);
        QCOMPARE(firstDifference(b.samples, a.samples), qint64(-1));
        QCOMPARE(b.stoppedAt, a.stoppedAt);
        QVERIFY(waitLoaded(*streamed));
        QCOMPARE(streamed->length(), whole->length());
        if (!loop)
            QCOMPARE(b.stoppedAt, whole->decodedFrames());
        QVERIFY(streamed->data()->available() - streamed->data()->windowBegin() <= streamed->data()->windowFrames());
    }

    void seekPlaysFromThere_data()
    {
        QTest::addColumn<double>("played");
        QTest::addColumn<double>("from");
        QTest::addColumn<bool>("fromRing");
        QTest::addColumn<bool>("exact");
        // A tenth of a second in, the ring still holds the clip's first half second.
        QTest::newRow("back inside the ring") << 0.1 << 0.05 << true << true;
        QTest::newRow("ahead inside the ring") << 0.1 << 0.3 << true << true;
        // A second in, the ring has moved on from the start.
        QTest::newRow("back before the ring") << 1.0 << 0.2 << false << false;
        QTest::newRow("far ahead") << 1.0 << 2.1 << false << false;
        QTest::newRow("start again") << 1.0 << 0.0 << false << true;
    }
    // A position the ring still holds plays on at once from there: the very samples of the whole
    // decode. One elsewhere is decoded again, and the output holds until it is there: the start
    // from the first byte, exactly; any other place from the stream's frame index, where
    // libmpg123 lands on the very sample but its synthesis, which carries on from what it decoded
    // before, may round a sample's last bit the other way (a few dozen in a second, in some files).
    void seekPlaysFromThere()
    {
        QFETCH(double, played);
        QFETCH(double, from);
        QFETCH(bool, fromRing);
        QFETCH(bool, exact);
        Mp3Maker::Spec spec;
        spec.seconds = 3.0;
        spec.synth = QStringLiteral("whitenoise");
        spec.gain = 0.3;
        const QString path = make(QStringLiteral("seek.mp3"), spec);
        QVERIFY(!path.isEmpty());
        std::unique_ptr<AudioClip> whole(AudioClip::fromFile(path));
        std::unique_ptr<AudioClip> streamed(AudioClip::fromFile(path, nullptr, kRate, &m_streaming));
        QVERIFY(waitLoaded(*whole));
        QVERIFY(waitLoaded(*streamed));
        const std::shared_ptr<ClipData> data = streamed->data();
        // The ring full from the start: the decoder then rests until the output has used half of it.
        QTRY_COMPARE_WITH_TIMEOUT(data->available(), data->windowFrames(), 10000);

        OfflineAudioDevice device;
        auto out = device.createOutput();
        out->setClip(streamed.get());
        out->play();
        renderFrames(device, std::llround(played * kRate));
        const quint32 epoch = data->epoch();
        out->setPosition(from);
        const std::vector<float> after = renderFrames(device, kRate / 2);
        const Take expected = play(*whole, false, from, kRate / 2);
        QCOMPARE(data->epoch() == epoch, fromRing);
        if (exact) {
            const qint64 differs = firstDifference(after, expected.samples);
            QVERIFY2(differs == -1, qPrintable(QStringLiteral("differs from frame %1").arg(differs)));
        } else {
            // At the very sample: white noise one sample off differs by far more than a step.
            const qint64 differs = firstDifferenceBeyond(after, expected.samples, 1);
            QVERIFY2(differs == -1, qPrintable(QStringLiteral("differs by more than a step at frame %1").arg(differs)));
        }
        QCOMPARE(out->position(), from + 0.5);
    }

    // A pass that ends while its last frames still wait for room in the ring (here the
    // resampler's, given only at the end, on a ring one frame short of the clip) counts them in
    // the clip's length, and the render plays them: the decoder is not taken for one that has
    // nothing more to give.
    void passEndingOnAFullRing()
    {
        Mp3Maker::Spec spec;
        spec.rate = 48000;
        spec.seconds = 1.2;
        spec.synth = QStringLiteral("whitenoise");
        spec.gain = 0.3;
        const QString path = make(QStringLiteral("full.mp3"), spec);
        QVERIFY(!path.isEmpty());
        std::unique_ptr<AudioClip> whole(AudioClip::fromFile(path));
        QVERIFY(waitLoaded(*whole));
        const qint64 total = whole->decodedFrames();

        ClipDecoderOptions options;
        options.keepWholeBelowSeconds = 0.5;
        options.windowSeconds = double(total - 1) / kRate;
        Mpg123AudioDecoder decoder(options);
        AudioClip streamed(kRate, nullptr, &decoder);
        streamed.readFile(path);
        QVERIFY(waitLoaded(streamed));
        QVERIFY(streamed.isStreamed());
        QCOMPARE(streamed.data()->windowFrames(), total - 1);
        QCOMPARE(streamed.length(), whole->length());

        const Take a = play(*whole, false, 0.0, total + kFrame);
        const Take b = play(streamed, false, 0.0, total + kFrame);
        QCOMPARE(firstDifference(b.samples, a.samples), qint64(-1));
        QCOMPARE(b.stoppedAt, total);
    }

    void growingDownload_data()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("render once the rest is decoded") << false;
        // The decoder has the rest but has not looked at it yet: it is not a decoder that waits
        // for bytes, so the render waits for it instead of holding.
        QTest::newRow("render as soon as the rest arrives") << true;
    }
    // A download still arriving: the clip streams what has come, holds where the bytes end
    // (even in a render, which waits only for a decoder that has bytes to decode), and goes
    // on with the very next sample once the rest arrives; its length is exact at the end.
    void growingDownload()
    {
        QFETCH(bool, atOnce);
        Mp3Maker::Spec spec;
        spec.seconds = 3.0;
        spec.synth = QStringLiteral("whitenoise");
        spec.gain = 0.3;
        const QString path = make(QStringLiteral("grow.mp3"), spec);
        QVERIFY(!path.isEmpty());
        const QByteArray bytes = readAll(path);
        std::unique_ptr<AudioClip> whole(AudioClip::fromFile(path));
        QVERIFY(waitLoaded(*whole));

        AudioClip clip(kRate, nullptr, &m_streaming);
        clip.setTotalBytes(bytes.size());
        clip.appendBytes(bytes.left(bytes.size() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(clip.decodedFrames() > 0, 10000);
        QVERIFY(clip.isStreamed());
        QVERIFY(!clip.isLoaded());

        OfflineAudioDevice device;
        auto out = device.createOutput();
        out->setClip(&clip);
        out->play();
        renderFrames(device, 2 * kRate);
        QVERIFY(out->isPlaying());
        const double heldAt = out->position();
        QVERIFY2(heldAt > 1.0 && heldAt < 2.0, qPrintable(QString::number(heldAt)));
        renderFrames(device, kRate / 10);
        QCOMPARE(out->position(), heldAt); // holding where the bytes end

        clip.appendBytes(bytes.mid(bytes.size() / 2));
        clip.finish();
        if (!atOnce)
            QVERIFY(waitLoaded(clip));
        const qint64 resumedAt = device.samplesRendered();
        const std::vector<float> rest = renderFrames(device, 2 * kRate);
        QVERIFY(waitLoaded(clip));
        QCOMPARE(clip.length(), whole->length());
        const qint64 heldFrame = std::llround(heldAt * kRate);
        QCOMPARE(out->stoppedAtSample(), resumedAt + whole->decodedFrames() - heldFrame);
        const Take expected = play(*whole, false, heldAt, 2 * kRate);
        QCOMPARE(firstDifference(rest, expected.samples), qint64(-1));
    }

    // A body that stops short of what its Info tag announced decodes, but counts as cut; a body
    // with no audio in it fails. Both are known from the whole decode a streamed clip makes
    // once its body is complete, as for a clip kept whole.
    void endOfStreamTellsWhatArrived()
    {
        Mp3Maker::Spec spec;
        spec.seconds = 3.0;
        const QString path = make(QStringLiteral("cut.mp3"), spec);
        QVERIFY(!path.isEmpty());
        const QByteArray bytes = readAll(path);

        AudioClip cut(kRate, nullptr, &m_streaming);
        cut.setTotalBytes(bytes.size());
        cut.appendBytes(bytes.left(bytes.size() * 2 / 3));
        cut.finish();
        QVERIFY(waitLoaded(cut));
        QVERIFY(cut.isStreamed());
        QVERIFY(cut.isTruncated());
        QVERIFY(cut.length() > 1.5 && cut.length() < 2.5);

        AudioClip noise(kRate, nullptr, &m_streaming);
        QSignalSpy failed(&noise, &AudioClip::failed);
        noise.setTotalBytes(200000);
        noise.appendBytes(QByteArray(200000, 'x'));
        noise.finish();
        QVERIFY(failed.wait(10000));
    }
};

QTEST_GUILESS_MAIN(TestAudioStream)
#include "tst_audio_stream.moc"
