/*
 * Backs a device with one shared AudioMixer: clock, rate and command batches go through to it, and
 * every output created holds its own reference to it. reset() can change the rate while outputs
 * exist. createDefault() chooses the concrete device, trying the sink first and falling back to
 * the silent one.
 */
#include "audio/MixerAudioDevice.h"
#include "platform/PlatformLog.h"
#include "audio/AudioMixer.h"
#include "audio/MixerOutput.h"
#include "audio/NullAudioDevice.h"
#include "audio/SinkAudioDevice.h"
#include <QMediaDevices>
#include <algorithm>

namespace dz {

MixerAudioDevice::MixerAudioDevice(int sampleRate, QObject *parent)
    : QObject(parent), m_mixer(std::make_shared<AudioMixer>(sampleRate))
{
    m_config.sampleRate = sampleRate;
}

MixerAudioDevice::~MixerAudioDevice() = default;

int MixerAudioDevice::sampleRate() const
{
    return m_mixer->rate();
}

double MixerAudioDevice::audioTime() const
{
    return double(m_mixer->samplesRendered()) / m_mixer->rate();
}

qint64 MixerAudioDevice::samplesRendered() const
{
    return m_mixer->samplesRendered();
}

std::unique_ptr<AudioOutput> MixerAudioDevice::createOutput()
{
    return std::make_unique<MixerOutput>(m_mixer);
}

void MixerAudioDevice::commit()
{
    m_mixer->commit();
}

AudioConfiguration MixerAudioDevice::configuration() const
{
    return m_config;
}

bool MixerAudioDevice::reset(const AudioConfiguration &configuration)
{
    AudioConfiguration next = configuration;
    // The clamped rate is the one stored: asked for 4000, configuration() then reports 8000.
    next.sampleRate = std::clamp(next.sampleRate, 8000, 192000);
    const bool rateChanged = next.sampleRate != m_config.sampleRate;
    // Stored, like the mixer's rate, before configurationChanged() runs, so an override sees the
    // new values. A change to the other settings alone does not call it.
    m_config = next;
    if (rateChanged) {
        m_mixer->setRate(next.sampleRate);
        configurationChanged();
    }
    return true;
}

std::unique_ptr<MixerAudioDevice> MixerAudioDevice::createDefault(QObject *parent)
{
    static bool logged = false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QString why;
    if (!device.isNull()) {
        auto sink = std::make_unique<SinkAudioDevice>(device, 44100, parent);
        if (sink->isActive())
            return sink;
        // Copied out now, because the sink is destroyed at the end of this block.
        why = sink->errorString();
    } else {
        why = QStringLiteral("no sound output found");
    }
    if (!logged) {
        logged = true;
        qCInfo(lcPlatform).noquote() << "audio: " + why + "; playing on the silent device (real-time clock)";
    }
    return std::make_unique<NullAudioDevice>(44100, parent);
}

} // namespace dz
