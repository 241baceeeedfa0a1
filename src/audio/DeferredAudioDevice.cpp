/*
 * Puts off opening the real mixer device until the first createOutput(). Until then queries answer
 * from m_config or with zero, and reset() only stores what it is given; afterwards each call goes
 * straight to the device.
 */
#include "audio/DeferredAudioDevice.h"

#include <algorithm>

namespace dz {

namespace {
constexpr int DEFAULT_RATE = 44100;
}

DeferredAudioDevice::DeferredAudioDevice(Factory open) : m_open(std::move(open))
{
    if (!m_open)
        m_open = [] { return MixerAudioDevice::createDefault(); };
    m_config.sampleRate = DEFAULT_RATE;
}

DeferredAudioDevice::~DeferredAudioDevice() = default;

MixerAudioDevice &DeferredAudioDevice::device()
{
    if (!m_device) {
        m_device = m_open();
        // Without an earlier reset() the device keeps the configuration it opened with, so
        // sampleRate() may then move away from 44100.
        if (m_configured)
            m_device->reset(m_config);
    }
    return *m_device;
}

int DeferredAudioDevice::sampleRate() const
{
    return m_device ? m_device->sampleRate() : m_config.sampleRate;
}

double DeferredAudioDevice::audioTime() const
{
    return m_device ? m_device->audioTime() : 0.0;
}

qint64 DeferredAudioDevice::samplesRendered() const
{
    return m_device ? m_device->samplesRendered() : 0;
}

std::unique_ptr<AudioOutput> DeferredAudioDevice::createOutput()
{
    return device().createOutput();
}

void DeferredAudioDevice::commit()
{
    // Outputs come only from the opened device, so before that there is nothing to commit.
    if (m_device)
        m_device->commit();
}

AudioConfiguration DeferredAudioDevice::configuration() const
{
    return m_device ? m_device->configuration() : m_config;
}

bool DeferredAudioDevice::reset(const AudioConfiguration &configuration)
{
    if (m_device)
        return m_device->reset(configuration);
    m_config = configuration;
    // A rate of 4000 is stored as 8000, and configuration() reports the clamped value.
    m_config.sampleRate = std::clamp(m_config.sampleRate, 8000, 192000);
    m_configured = true;
    return true;
}

} // namespace dz
