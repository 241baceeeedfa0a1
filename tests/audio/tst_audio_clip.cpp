#include "Mp3Maker.h"
#include "audio/AudioClip.h"
#include "audio/ClipData.h"
#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>

using dz::AudioClip;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void feed(AudioClip &clip, const QByteArray &bytes, int chunk)
{
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        clip.appendBytes(bytes.mid(at, chunk));
}

} // namespace

class TestAudioClip : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_mp3.isValid()); }

    void gaplessLength_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("chunk");
        QTest::newRow("44.1k stereo, whole") << 44100 << 2 << 1.0 << (1 << 20);
        QTest::newRow("44.1k stereo, small pieces") << 44100 << 2 << 1.3 << 333;
        QTest::newRow("44.1k mono") << 44100 << 1 << 0.7 << 4096;
        QTest::newRow("22.05k mono resampled") << 22050 << 1 << 1.0 << 4096;
        QTest::newRow("48k stereo resampled") << 48000 << 2 << 1.0 << 4096;
    }
    // The encoder's delay and padding are gone: the clip has exactly the
    // frames the file was made from (converted to 44.1 kHz).
    void gaplessLength()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(double, seconds);
        QFETCH(int, chunk);
        Mp3Maker::Spec spec;
        spec.rate = rate;
        spec.channels = channels;
        spec.seconds = seconds;
        const QString path = m_mp3.make(QStringLiteral("g.mp3"), spec);
        QVERIFY(!path.isEmpty());
        const QByteArray bytes = readAll(path);

        AudioClip clip;
        QSignalSpy loaded(&clip, &AudioClip::loaded);
        feed(clip, bytes, chunk == 1 << 20 ? int(bytes.size()) : chunk);
        clip.finish();
        QVERIFY(loaded.wait(10000));
        QVERIFY(clip.isLoaded());
        QVERIFY(!clip.hasFailed());
        QCOMPARE(clip.sourceRate(), rate);
        const qint64 expected = std::llround(double(Mp3Maker::sourceFrames(spec)) * 44100 / rate);
        QCOMPARE(clip.decodedFrames(), expected);
        QCOMPARE(clip.length(), double(expected) / 44100);
    }

    void gaplessWithoutInfoTag_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("kbps");
        QTest::addColumn<bool>("pinRate");
        QTest::addColumn<bool>("infoFrame");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("fileRate");
        // lame picks 16 kHz for 24 kbps mono, and its 108-byte frames cannot hold the Info tag.
        QTest::newRow("22.05k source, 24 kbps, 240 s") << 22050 << 24 << false << true << 240.0 << 16000;
        QTest::newRow("32k, 32 kbps (MPEG-1, tag does not fit)") << 32000 << 32 << true << true << 2.0 << 32000;
        QTest::newRow("44.1k, tag left out") << 44100 << 128 << true << false << 1.3 << 44100;
    }
    // A LAME stream without its Info tag loses LAME's fixed delay at the start
    // and its padding at the end: the clip has the source's length (converted
    // to 44.1 kHz) and starts on the source's first sample.
    void gaplessWithoutInfoTag()
    {
        QFETCH(int, rate);
        QFETCH(int, kbps);
        QFETCH(bool, pinRate);
        QFETCH(bool, infoFrame);
        QFETCH(double, seconds);
        QFETCH(int, fileRate);
        Mp3Maker::Spec spec;
        spec.rate = rate;
        spec.channels = 1;
        spec.kbps = kbps;
        spec.pinRate = pinRate;
        spec.infoFrame = infoFrame;
        spec.seconds = seconds;
        spec.synth = QStringLiteral("sine 441");
        const QString path = m_mp3.make(QStringLiteral("t.mp3"), spec);
        QVERIFY(!path.isEmpty());
        QVERIFY(!readAll(path).left(512).contains("Info"));

        std::unique_ptr<AudioClip> clip(AudioClip::fromFile(path));
        QSignalSpy loaded(clip.get(), &AudioClip::loaded);
        QVERIFY(loaded.wait(60000));
        QCOMPARE(clip->sourceRate(), fileRate);
        // Within a millisecond: the padding's end is found by its quiet, not counted.
        QVERIFY2(std::abs(clip->length() - seconds) < 0.001, qPrintable(QString::number(clip->length(), 'f', 6)));

        // The phase of the 441 Hz tone over its first tenth of a second tells the lead:
        // 1105 frames too many would put it a large part of a period late.
        auto data = clip->data();
        double ss = 0, sc = 0;
        for (qint64 f = 441; f < 4410;) {
            qint64 contiguous = 0;
            const qint16 *p = data->framesAt(f, &contiguous);
            for (qint64 k = 0; k < contiguous && f < 4410; ++k, ++f) {
                const double w = 2 * M_PI * 441 * f / 44100.0;
                ss += p[k] * std::sin(w);
                sc += p[k] * std::cos(w);
            }
        }
        const double lagFrames = -std::atan2(sc, ss) / (2 * M_PI * 441) * 44100;
        QVERIFY2(std::abs(lagFrames) < 3, qPrintable(QString::number(lagFrames)));
    }

    void lengthKnownEarly_data()
    {
        QTest::addColumn<bool>("infoFrame");
        QTest::addColumn<bool>("tellSize");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("Info frame") << true << false << 0.001;
        QTest::newRow("no Info frame, body size") << false << true << 0.05;
    }
    // The length is known from the first bytes, long before the body is complete.
    void lengthKnownEarly()
    {
        QFETCH(bool, infoFrame);
        QFETCH(bool, tellSize);
        QFETCH(double, tolerance);
        Mp3Maker::Spec spec;
        spec.seconds = 20;
        spec.channels = 1;
        spec.kbps = 64;
        spec.infoFrame = infoFrame;
        const QString path = m_mp3.make(QStringLiteral("long.mp3"), spec);
        QVERIFY(!path.isEmpty());
        const QByteArray bytes = readAll(path);

        AudioClip clip;
        QSignalSpy known(&clip, &AudioClip::lengthKnown);
        if (tellSize)
            clip.setTotalBytes(bytes.size());
        clip.appendBytes(bytes.left(bytes.size() / 10));
        QVERIFY(known.wait(10000));
        QVERIFY(!clip.isLoaded());
        QVERIFY2(std::abs(clip.length() - 20.0) <= 20.0 * tolerance, qPrintable(QString::number(clip.length())));
        QVERIFY(clip.decodedSeconds() < 5);
    }

    // Without an Info frame or the body size there is no honest guess: the
    // length stays unknown until the body is complete.
    void lengthUnknownWithoutInfoFrameOrSize()
    {
        Mp3Maker::Spec spec;
        spec.seconds = 6;
        spec.infoFrame = false;
        const QByteArray bytes = readAll(m_mp3.make(QStringLiteral("plain.mp3"), spec));
        AudioClip clip;
        QSignalSpy known(&clip, &AudioClip::lengthKnown);
        clip.appendBytes(bytes.left(bytes.size() / 3));
        QTRY_VERIFY_WITH_TIMEOUT(clip.decodedSeconds() > 1, 10000);
        QCOMPARE(clip.length(), 0.0);
        QCOMPARE(known.count(), 0);
        QSignalSpy loaded(&clip, &AudioClip::loaded);
        clip.appendBytes(bytes.mid(bytes.size() / 3));
        clip.finish();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(known.count(), 1);
        QVERIFY(std::abs(clip.length() - 6.0) < 0.1);
    }

    // Tests on a virtual clock can wait until what was fed is decoded.
    void waitForDecodersDecodesEverythingFed()
    {
        Mp3Maker::Spec spec;
        spec.seconds = 3;
        const QByteArray bytes = readAll(m_mp3.make(QStringLiteral("w.mp3"), spec));
        AudioClip clip;
        clip.appendBytes(bytes);
        clip.finish();
        QVERIFY(AudioClip::waitForDecoders());
        QCoreApplication::processEvents();
        QVERIFY(clip.isLoaded());
        QCOMPARE(clip.decodedFrames(), Mp3Maker::sourceFrames(spec));
    }

    // Frames become playable while the bytes still arrive; loaded only at the end.
    void streamsWhileBytesArrive()
    {
        Mp3Maker::Spec spec;
        spec.seconds = 4;
        const QString path = m_mp3.make(QStringLiteral("s.mp3"), spec);
        const QByteArray bytes = readAll(path);
        AudioClip clip;
        double last = 0;
        for (int part = 1; part <= 4; ++part) {
            clip.appendBytes(bytes.mid((part - 1) * bytes.size() / 4, bytes.size() / 4 + (part == 4 ? 4 : 0)));
            QTRY_VERIFY_WITH_TIMEOUT(clip.decodedSeconds() > last + 0.5, 10000);
            last = clip.decodedSeconds();
            QVERIFY(!clip.isLoaded());
        }
        QSignalSpy loaded(&clip, &AudioClip::loaded);
        clip.finish();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(clip.decodedFrames(), Mp3Maker::sourceFrames(spec));
    }

    // A cut transfer keeps what was decoded, and the clip counts as loaded.
    void abandonKeepsWhatArrived()
    {
        Mp3Maker::Spec spec;
        spec.seconds = 4;
        const QByteArray bytes = readAll(m_mp3.make(QStringLiteral("a.mp3"), spec));
        AudioClip clip;
        QSignalSpy loaded(&clip, &AudioClip::loaded);
        clip.appendBytes(bytes.left(bytes.size() / 2));
        clip.abandon();
        QVERIFY(loaded.wait(10000));
        QVERIFY(!clip.hasFailed());
        QVERIFY2(std::abs(clip.length() - 2.0) < 0.2, qPrintable(QString::number(clip.length())));
        clip.appendBytes(bytes.mid(bytes.size() / 2)); // too late: ignored
        QCOMPARE(clip.decodedFrames(), std::llround(clip.length() * 44100));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("abandon");
        QTest::newRow("not MPEG audio") << QByteArray("<html>404 not found</html>").repeated(200) << false;
        QTest::newRow("empty body") << QByteArray() << false;
        QTest::newRow("cut before any audio") << QByteArray() << true;
    }
    void failures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, abandon);
        AudioClip clip;
        QSignalSpy failed(&clip, &AudioClip::failed);
        clip.appendBytes(bytes);
        abandon ? clip.abandon() : clip.finish();
        QVERIFY(failed.wait(10000));
        QVERIFY(clip.hasFailed());
        QVERIFY(!clip.isLoaded());
        QCOMPARE(clip.length(), 0.0);
    }

    // 22.05 kHz upsampled to 44.1 kHz keeps the pitch and the level.
    void resampledSineKeepsPitchAndLevel()
    {
        Mp3Maker::Spec spec;
        spec.rate = 22050;
        spec.channels = 1;
        spec.synth = QStringLiteral("sine 441");
        spec.gain = 0.5;
        const QString path = m_mp3.make(QStringLiteral("r.mp3"), spec);
        std::unique_ptr<AudioClip> clip(AudioClip::fromFile(path));
        QSignalSpy loaded(clip.get(), &AudioClip::loaded);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(clip->decodedFrames(), 44100);
        // Read the samples back through the store and compare with the ideal sine
        // away from the ends (fit the phase by least squares on sin/cos).
        auto data = clip->data();
        double ss = 0, sc = 0, energy = 0;
        const int from = 4410, to = 44100 - 4410;
        std::vector<double> v;
        for (qint64 f = from; f < to;) {
            qint64 contiguous = 0;
            const qint16 *p = data->framesAt(f, &contiguous);
            for (qint64 k = 0; k < contiguous && f < to; ++k, ++f) {
                const double x = p[k] / 32768.0, w = 2 * M_PI * 441 * f / 44100.0;
                ss += x * std::sin(w);
                sc += x * std::cos(w);
                energy += x * x;
                v.push_back(x);
            }
        }
        const double n = to - from;
        const double a = 2 * ss / n, b = 2 * sc / n;
        const double amplitude = std::hypot(a, b);
        // lame itself loses a few per cent of level at 22.05 kHz.
        QVERIFY2(std::abs(amplitude - 0.5) < 0.04, qPrintable(QString::number(amplitude)));
        // Nearly all the energy is the 441 Hz tone: no aliasing or drift.
        const double toneEnergy = amplitude * amplitude / 2 * n;
        QVERIFY2(toneEnergy / energy > 0.99, qPrintable(QString::number(toneEnergy / energy)));
    }

    // Unload frees the samples and stops decoding; outputs let go (see the mixer tests).
    void unloadDropsSamples()
    {
        Mp3Maker::Spec spec;
        std::unique_ptr<AudioClip> clip(AudioClip::fromFile(m_mp3.make(QStringLiteral("u.mp3"), spec)));
        QSignalSpy loaded(clip.get(), &AudioClip::loaded);
        QVERIFY(loaded.wait(10000));
        std::weak_ptr<dz::ClipData> weak = clip->data();
        QSignalSpy unloading(clip.get(), &AudioClip::unloading);
        clip->unload();
        QCOMPARE(unloading.count(), 1);
        QVERIFY(!clip->data());
        QCOMPARE(clip->length(), 0.0);
        QTRY_VERIFY(weak.expired());
    }

    void missingFileFails()
    {
        std::unique_ptr<AudioClip> clip(AudioClip::fromFile(m_mp3.path(QStringLiteral("none.mp3"))));
        QSignalSpy failed(clip.get(), &AudioClip::failed);
        QVERIFY(failed.wait(10000));
    }

private:
    Mp3Maker m_mp3;
};

QTEST_GUILESS_MAIN(TestAudioClip)
#include "tst_audio_clip.moc"
