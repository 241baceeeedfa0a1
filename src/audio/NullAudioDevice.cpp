/*
 * Keeps an audio clock running at wall-clock speed by rendering the mixer into a scratch buffer
 * that nobody hears. While the timer runs, tick() renders the frames that real time has made due;
 * once the mixer is idle the timer stops and catchUp() skips the clock forward on each read. A
 * pushed command calls wake(), which starts the timer again.
 */
#include "audio/NullAudioDevice.h"
#include "audio/AudioMixer.h"
#include <algorithm>
#include <cmath>

namespace dz {

namespace {
constexpr qint64 kPieceFrames = 8192;
constexpr int kTickMs = 10;
} // namespace

NullAudioDevice::NullAudioDevice(int sampleRate, QObject *parent)
    : MixerAudioDevice(sampleRate, parent), m_scratch(size_t(2 * kPieceFrames))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &NullAudioDevice::tick);
    m_clock.start();
    mixer().setPushListener([this] { wake(); });
}

NullAudioDevice::~NullAudioDevice()
{
    mixer().setPushListener({});
}

qint64 NullAudioDevice::framesDue() const
{
    const double now = m_clock.nsecsElapsed() / 1e9;
    // With the base at 2 s and 88200 frames, a reading at 2.5 s and 44100 Hz gives 22050 + 88200 =
    // 110250.
    return std::llround((now - m_clockBase) * sampleRate()) + m_framesDue;
}

void NullAudioDevice::catchUp() const
{
    if (m_timer.isActive())
        return;
    // Nothing sounds and nothing waits: what render() would mix is silence.
    auto &m = const_cast<NullAudioDevice *>(this)->mixer();
    m.skip(framesDue() - m.samplesRendered());
}

double NullAudioDevice::audioTime() const
{
    catchUp();
    return MixerAudioDevice::audioTime();
}

qint64 NullAudioDevice::samplesRendered() const
{
    catchUp();
    return MixerAudioDevice::samplesRendered();
}

void NullAudioDevice::wake()
{
    if (m_timer.isActive())
        return;
    // Must come before the start: catchUp() does nothing once the timer runs, and the first tick
    // would then render the time slept.
    catchUp();
    m_timer.start();
}

// Renders whatever real time has passed, so the clock keeps pace with the wall
// even when the main loop was late.
void NullAudioDevice::tick()
{
    qint64 frames = framesDue() - mixer().samplesRendered();
    commit();
    while (frames > 0) {
        const qint64 n = std::min(kPieceFrames, frames);
        mixer().render(m_scratch.data(), n);
        frames -= n;
    }
    if (mixer().isIdle())
        m_timer.stop();
}

void NullAudioDevice::configurationChanged()
{
    if (m_timer.isActive())
        tick();
    else
        catchUp();
    // From here on frames are counted from this moment and the mixer's present total.
    m_clockBase = m_clock.nsecsElapsed() / 1e9;
    m_framesDue = mixer().samplesRendered();
}

} // namespace dz
