#pragma once
#include "platform/system/IAudioSystem.h"
#include "audio/IAudioDevice.h"
#include <QObject>
#include <memory>

namespace dz {

class AudioMixer;

// Common ground of every device: the mixer, its command batches and its
// configuration. It is also the app's IAudioSystem: reset() sets the mixer's
// rate (start-up sets 44100 Hz); the other settings are kept as given.
class MixerAudioDevice : public QObject, public IAudioDevice, public IAudioSystem {
    Q_OBJECT
public:
    ~MixerAudioDevice() override;

    int sampleRate() const override;
    double audioTime() const override;
    qint64 samplesRendered() const override;
    std::unique_ptr<AudioOutput> createOutput() override;
    void commit() override;

    AudioConfiguration configuration() const override;
    bool reset(const AudioConfiguration &configuration) override;

    // The real device on the default sound output, or a null device that
    // keeps the audio clock in real time when there is none (logged once).
    static std::unique_ptr<MixerAudioDevice> createDefault(QObject *parent = nullptr);

protected:
    explicit MixerAudioDevice(int sampleRate, QObject *parent);
    AudioMixer &mixer() { return *m_mixer; }
    const AudioMixer &mixer() const { return *m_mixer; }
    std::shared_ptr<AudioMixer> mixerHandle() const { return m_mixer; }
    // Called after reset() changed the configuration (restart a sink).
    virtual void configurationChanged() { }

private:
    // Shared with the outputs, so an output outliving its device stays harmless.
    std::shared_ptr<AudioMixer> m_mixer;
    AudioConfiguration m_config;
};

} // namespace dz
