#include "platform/audio/NullAudioDevice.h"
#include "platform/audio/AudioMixer.h"
#include <algorithm>
#include <cmath>

namespace dz {

namespace {
constexpr qint64 kPieceFrames = 8192;
}

NullAudioDevice::NullAudioDevice(int sampleRate, QObject *parent)
    : MixerAudioDevice(sampleRate, parent), m_scratch(size_t(2 * kPieceFrames))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &NullAudioDevice::tick);
    m_clock.start();
    m_timer.start();
}

NullAudioDevice::~NullAudioDevice() = default;

// Renders whatever real time has passed, so the clock keeps pace with the wall
// even when the main loop was late.
void NullAudioDevice::tick()
{
    const double now = m_clock.nsecsElapsed() / 1e9;
    const qint64 target = std::llround((now - m_clockBase) * sampleRate()) + m_framesDue;
    qint64 frames = target - samplesRendered();
    commit();
    while (frames > 0) {
        const qint64 n = std::min(kPieceFrames, frames);
        mixer().render(m_scratch.data(), n);
        frames -= n;
    }
}

void NullAudioDevice::configurationChanged()
{
    tick();
    m_clockBase = m_clock.nsecsElapsed() / 1e9;
    m_framesDue = samplesRendered();
}

} // namespace dz
