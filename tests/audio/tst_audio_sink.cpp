#include "Mp3Maker.h"
#include "audio/AudioClip.h"
#include "audio/NullAudioDevice.h"
#include "audio/SinkAudioDevice.h"
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>

using namespace dz;

// The real output path: a QAudioSink pulling the mixer, played into a private
// PulseAudio server with a null sink (skipped where PulseAudio is missing).
// With DZ_EXPECT_NO_SOUND_OUTPUT set, checks the fallback to the null device.
class TestAudioSink : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_pulse;
    QString m_skip;
    bool m_expectNone = qEnvironmentVariableIsSet("DZ_EXPECT_NO_SOUND_OUTPUT");

private slots:
    void initTestCase()
    {
        if (m_expectNone)
            return;
        const QString pulse = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (pulse.isEmpty()) {
            m_skip = QStringLiteral("pulseaudio is not installed");
            return;
        }
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("pulse")));
        m_pulse.setProcessEnvironment(env);
        // Should this process die before it stops the server, the server ends with it.
        m_pulse.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_pulse.start(pulse,
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
                       QStringLiteral("module-null-sink sink_name=dz_test"), QStringLiteral("-L"),
                       QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket)});
        m_pulse.waitForStarted(5000);
        QDeadlineTimer deadline(10000);
        while (!QFileInfo::exists(socket) && !deadline.hasExpired() && m_pulse.state() == QProcess::Running)
            m_pulse.waitForReadyRead(50);
        if (!QFileInfo::exists(socket)) {
            m_skip =
                QStringLiteral("pulseaudio did not start: ") + QString::fromLocal8Bit(m_pulse.readAllStandardError());
            return;
        }
        qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
        if (QMediaDevices::defaultAudioOutput().isNull())
            m_skip = QStringLiteral("Qt sees no output on the private PulseAudio server");
    }

    void cleanupTestCase()
    {
        if (m_pulse.state() != QProcess::NotRunning) {
            m_pulse.terminate();
            if (!m_pulse.waitForFinished(5000))
                m_pulse.kill();
        }
    }

    void fallsBackToNullDevice()
    {
        if (!m_expectNone)
            QSKIP("runs in the variant without a sound server");
        auto device = MixerAudioDevice::createDefault();
        QVERIFY(dynamic_cast<NullAudioDevice *>(device.get()));
        const qint64 before = device->samplesRendered();
        QTRY_VERIFY(device->samplesRendered() > before + 4410);
    }

    void rendersIntoTheSink()
    {
        if (m_expectNone)
            QSKIP("no sound server in this variant");
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        auto device = MixerAudioDevice::createDefault();
        QVERIFY(dynamic_cast<SinkAudioDevice *>(device.get()));
        AudioConfiguration config = device->configuration();
        config.sampleRate = 44100;
        QVERIFY(device->reset(config));

        Mp3Maker mp3;
        Mp3Maker::Spec spec;
        spec.seconds = 0.5;
        std::unique_ptr<AudioClip> clip(AudioClip::fromFile(mp3.make(QStringLiteral("s.mp3"), spec)));
        QSignalSpy loaded(clip.get(), &AudioClip::loaded);
        QVERIFY(loaded.wait(10000));

        // The sink pulls the mixer on its own thread: the clock runs and
        // commands reach the render thread without any help from the test.
        QTRY_VERIFY_WITH_TIMEOUT(device->samplesRendered() > 2205, 5000);
        auto out = device->createOutput();
        out->setClip(clip.get());
        out->setLoop(true);
        out->play();
        out->setStopTime(device->audioTime() + 0.3);
        QTRY_VERIFY_WITH_TIMEOUT(out->startedAtSample() >= 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(out->stoppedAtSample() >= 0, 5000);
        QCOMPARE(out->stoppedAtSample() - out->startedAtSample(), qint64(0.3 * 44100));
        QVERIFY(!out->isPlaying());
    }

    // While nothing sounds the renderer writes nothing and sleeps, its clock reading the wall;
    // a command wakes it, and what it plays keeps its exact length.
    void sleepsWhileNothingSounds()
    {
        if (m_expectNone)
            QSKIP("no sound server in this variant");
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        auto created = MixerAudioDevice::createDefault();
        auto *device = dynamic_cast<SinkAudioDevice *>(created.get());
        QVERIFY(device);
        QTRY_VERIFY_WITH_TIMEOUT(device->isAsleep(), 5000);
        QElapsedTimer wall;
        wall.start();
        const double start = device->audioTime();
        QTRY_VERIFY_WITH_TIMEOUT(device->audioTime() - start >= 0.05, 5000);
        QVERIFY(device->isAsleep());
        QVERIFY(std::abs((device->audioTime() - start) - wall.nsecsElapsed() / 1e9) < 0.02);

        Mp3Maker mp3;
        Mp3Maker::Spec spec;
        spec.seconds = 0.5;
        std::unique_ptr<AudioClip> clip(AudioClip::fromFile(mp3.make(QStringLiteral("q.mp3"), spec)));
        QSignalSpy loaded(clip.get(), &AudioClip::loaded);
        QVERIFY(loaded.wait(10000));
        auto out = device->createOutput();
        out->setClip(clip.get());
        out->play();
        out->setStopTime(device->audioTime() + 0.2);
        QTRY_VERIFY_WITH_TIMEOUT(out->startedAtSample() >= 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(out->stoppedAtSample() >= 0, 5000);
        QCOMPARE(out->stoppedAtSample() - out->startedAtSample(), qint64(0.2 * 44100));
        // Asleep again once it has stopped, the clock still on the wall's pace.
        QTRY_VERIFY_WITH_TIMEOUT(device->isAsleep(), 5000);
        const double again = device->audioTime();
        wall.restart();
        QTRY_VERIFY_WITH_TIMEOUT(device->audioTime() - again >= 0.05, 5000);
        QVERIFY(std::abs((device->audioTime() - again) - wall.nsecsElapsed() / 1e9) < 0.02);
    }
};

// Qt closes its PulseAudio connections only during exit, after main() returns, and without
// holding PulseAudio's lock: when a connection's own thread is busy at that moment (the server
// has just gone away, or it sends an event about the other connection closing) the process
// aborts after every test has passed. The process ends once the results are written, before
// that teardown can run.
int main(int argc, char *argv[])
{
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        TestAudioSink test;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&test, argc, argv);
    }
    std::fflush(nullptr);
    std::_Exit(result);
}
#include "tst_audio_sink.moc"
