#pragma once
#include "audio/AudioMixer.h"
#include "audio/IAudioDevice.h"
#include <QMetaObject>
#include <limits>
#include <memory>

namespace dz {

class ClipData;

// AudioOutput on one mixer voice. Setters queue commands; getters answer from
// what was asked until the render thread has applied it, then from what the
// render thread reports.
class MixerOutput : public AudioOutput {
public:
    explicit MixerOutput(std::shared_ptr<AudioMixer> mixer);
    ~MixerOutput() override;

    void setClip(AudioClip *clip) override;
    AudioClip *clip() const override { return m_clip; }
    void setLoop(bool loop) override;
    bool loop() const override { return m_loop; }
    void setVolume(float volume) override;
    float volume() const override { return m_volume; }
    void setPosition(double seconds) override;
    double position() const override;
    void play() override;
    void pause() override;
    void resume() override;
    void stop() override;
    bool isPlaying() const override;
    bool isPaused() const override;
    void setStopTime(double audioClockSeconds) override;
    double stopTime() const override;
    qint64 startedAtSample() const override;
    qint64 stoppedAtSample() const override;

private:
    void send(AudioMixer::Command::Type type, double value = 0, ClipData *clip = nullptr);
    bool pending(qint64 seq) const { return m_mixer->appliedCount() < seq; }
    int state() const;
    void dropClip();

    std::shared_ptr<AudioMixer> m_mixer;
    int m_voice;
    AudioClip *m_clip = nullptr;
    std::shared_ptr<ClipData> m_data;
    QMetaObject::Connection m_unloading, m_destroyed;
    bool m_loop = false;
    float m_volume = 1.0f;
    // What was asked, and the command count at which the render thread will have it.
    double m_position = 0;
    qint64 m_positionSeq = 0;
    int m_state = AudioMixer::Stopped;
    qint64 m_stateSeq = 0;
    qint64 m_startSeq = 0;
    double m_stopTime = std::numeric_limits<double>::infinity();
    qint64 m_stopSeq = 0;
};

} // namespace dz
