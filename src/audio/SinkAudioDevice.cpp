/*
 * Plays the mixer through a SinkRenderer, which shares ownership of the mixer and runs on its own
 * thread. The clock is read from the renderer while there is one, so time it spends asleep counts
 * too, and from the base class otherwise. A configuration change replaces the renderer and its
 * sink.
 */
#include "audio/SinkAudioDevice.h"
#include "audio/AudioMixer.h"
#include "audio/SinkRenderer.h"

namespace dz {

SinkAudioDevice::SinkAudioDevice(const QAudioDevice &device, int sampleRate, QObject *parent)
    : MixerAudioDevice(sampleRate, parent), m_device(device)
{
    // A command ends the renderer's sleep while nothing sounds.
    mixer().setPushListener([this] {
        if (m_renderer)
            m_renderer->wake();
    });
    startSink();
}

SinkAudioDevice::~SinkAudioDevice()
{
    // The listener uses m_renderer, so it goes before the renderer does.
    mixer().setPushListener({});
    stopSink();
}

double SinkAudioDevice::audioTime() const
{
    return double(samplesRendered()) / sampleRate();
}

bool SinkAudioDevice::isAsleep() const
{
    return m_renderer && m_renderer->isAsleep();
}

qint64 SinkAudioDevice::samplesRendered() const
{
    return m_renderer ? m_renderer->samplesRendered() : MixerAudioDevice::samplesRendered();
}

bool SinkAudioDevice::isActive() const
{
    return m_active;
}

QString SinkAudioDevice::errorString() const
{
    return m_error;
}

void SinkAudioDevice::configurationChanged()
{
    stopSink();
    startSink();
}

void SinkAudioDevice::startSink()
{
    m_renderer = std::make_unique<SinkRenderer>(mixerHandle(), m_device, sampleRate());
    const bool ok = m_renderer->startSink();
    m_active = ok;
    // The error can be read here without a lock: the thread sets it before it reports the sink as
    // opened, and startSink() waits for that.
    m_error = ok ? QString() : m_renderer->sinkError();
}

void SinkAudioDevice::stopSink()
{
    if (!m_renderer)
        return;
    // The sink lives and ends on the renderer's thread.
    m_renderer->stopSink();
    m_renderer.reset();
    m_active = false;
}

} // namespace dz
