#pragma once
#include "audio/MixerAudioDevice.h"
#include <QAudioDevice>
#include <memory>

namespace dz {

class SinkRenderer;

// The real sound output: a QAudioSink fed by its own thread, which renders the mixer a
// large piece at a time and sleeps in between (SinkRenderer).
class SinkAudioDevice : public MixerAudioDevice {
    Q_OBJECT
public:
    explicit SinkAudioDevice(const QAudioDevice &device, int sampleRate = 44100, QObject *parent = nullptr);
    ~SinkAudioDevice() override;

    // While nothing sounds the renderer sleeps and the clock follows the wall clock.
    double audioTime() const override;
    qint64 samplesRendered() const override;
    // Whether the renderer sleeps because nothing sounds (tests).
    bool isAsleep() const;

    // False when the sink could not be opened (no device, format refused).
    bool isActive() const;
    QString errorString() const;

protected:
    void configurationChanged() override;

private:
    void startSink();
    void stopSink();

    QAudioDevice m_device;
    std::unique_ptr<SinkRenderer> m_renderer;
    bool m_active = false;
    QString m_error;
};

} // namespace dz
