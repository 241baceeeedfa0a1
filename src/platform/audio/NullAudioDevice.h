#pragma once
#include "platform/audio/MixerAudioDevice.h"
#include <QElapsedTimer>
#include <QTimer>
#include <vector>

namespace dz {

// Where no sound card exists: mixes into nothing, keeping the audio clock in
// real time so stop times and positions behave as on a real device.
class NullAudioDevice : public MixerAudioDevice {
    Q_OBJECT
public:
    explicit NullAudioDevice(int sampleRate = 44100, QObject *parent = nullptr);
    ~NullAudioDevice() override;

protected:
    void configurationChanged() override;

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_framesDue = 0;
    double m_clockBase = 0;
    std::vector<float> m_scratch;
};

} // namespace dz
