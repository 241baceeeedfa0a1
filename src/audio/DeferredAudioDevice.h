#pragma once
#include "audio/MixerAudioDevice.h"

#include <functional>
#include <memory>

namespace dz {

// An audio device that opens the real one only when something is to be heard: a
// front end whose commands mostly play nothing (the CLI) then never talks to the
// sound server. Until then the clock stands at 0 and the configuration set by
// start-up is kept, to be applied to the real device once it exists.
class DeferredAudioDevice : public IAudioDevice, public IAudioSystem {
public:
    using Factory = std::function<std::unique_ptr<MixerAudioDevice>()>;

    // `open` defaults to MixerAudioDevice::createDefault.
    explicit DeferredAudioDevice(Factory open = {});
    ~DeferredAudioDevice() override;

    // Whether the real device was opened.
    bool isOpen() const { return m_device != nullptr; }

    int sampleRate() const override;
    double audioTime() const override;
    qint64 samplesRendered() const override;
    std::unique_ptr<AudioOutput> createOutput() override;
    void commit() override;

    AudioConfiguration configuration() const override;
    bool reset(const AudioConfiguration &configuration) override;

private:
    MixerAudioDevice &device();

    Factory m_open;
    std::unique_ptr<MixerAudioDevice> m_device;
    AudioConfiguration m_config;
    bool m_configured = false;
};

} // namespace dz
