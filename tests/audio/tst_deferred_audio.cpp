/*
 * Checks that a DeferredAudioDevice answers from a configuration it holds itself and calls its
 * factory, which counts each call in opened, only once the first output is created.
 */
#include "audio/DeferredAudioDevice.h"
#include "audio/OfflineAudioDevice.h"

#include <QTest>

using namespace dz;

// The device that opens the real one only when something is to be heard.
class TestDeferredAudio : public QObject {
    Q_OBJECT

    int opened = 0;
    DeferredAudioDevice::Factory counting()
    {
        return [this] {
            ++opened;
            return std::make_unique<OfflineAudioDevice>(44100);
        };
    }

private slots:
    void init() { opened = 0; }

    void startUpAloneOpensNothing()
    {
        DeferredAudioDevice device(counting());
        AudioConfiguration config = device.configuration();
        // The 44100 here is the device's own default, not the factory's: opened is still 0 at the
        // end.
        QCOMPARE(config.sampleRate, 44100);
        config.sampleRate = 48000;
        QVERIFY(device.reset(config));
        QCOMPARE(device.sampleRate(), 48000);
        QCOMPARE(device.audioTime(), 0.0);
        QCOMPARE(device.samplesRendered(), qint64(0));
        device.commit();
        QVERIFY(!device.isOpen());
        QCOMPARE(opened, 0);
    }

    void firstOutputOpensTheDeviceWithTheStartUpConfiguration()
    {
        DeferredAudioDevice device(counting());
        AudioConfiguration config = device.configuration();
        config.sampleRate = 32000;
        config.speakerMode = 6;
        device.reset(config);
        auto first = device.createOutput();
        // A second output must share the open device; another factory call would make opened 2.
        auto second = device.createOutput();
        QVERIFY(first && second);
        QVERIFY(device.isOpen());
        QCOMPARE(opened, 1);
        // Settings given before opening must survive it: the factory's device was made with 44100.
        QCOMPARE(device.sampleRate(), 32000);
        QCOMPARE(device.configuration(), config);
    }
};

QTEST_GUILESS_MAIN(TestDeferredAudio)
#include "tst_deferred_audio.moc"
