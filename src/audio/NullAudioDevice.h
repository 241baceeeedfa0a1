#pragma once
#include "audio/MixerAudioDevice.h"
#include <QElapsedTimer>
#include <QTimer>
#include <vector>

namespace dz {

// Where no sound card exists: mixes into nothing, keeping the audio clock in
// real time so stop times and positions behave as on a real device. It wakes
// every 10 ms only while something sounds or a command waits; while it sleeps
// the clock is brought up to the wall clock whenever it is read.
class NullAudioDevice : public MixerAudioDevice {
    Q_OBJECT
public:
    explicit NullAudioDevice(int sampleRate = 44100, QObject *parent = nullptr);
    ~NullAudioDevice() override;

    double audioTime() const override;
    qint64 samplesRendered() const override;
    // Whether the 10 ms render timer runs (tests).
    bool isAwake() const { return m_timer.isActive(); }

protected:
    void configurationChanged() override;

private:
    void tick();
    void wake();
    qint64 framesDue() const;
    // While asleep: moves the clock on to the wall clock without mixing silence.
    void catchUp() const;

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_framesDue = 0;
    double m_clockBase = 0;
    std::vector<float> m_scratch;
};

} // namespace dz
