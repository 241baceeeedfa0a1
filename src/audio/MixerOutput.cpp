/*
 * Drives one mixer voice from the main thread while the render thread works behind it. A setter
 * queues its command through send(), and for position, state and stop time also notes the mixer's
 * pushed count. The matching getter returns the local value until the applied count catches up,
 * then reads the voice's view. Without a voice, commands are dropped and the local values stand.
 */
#include "audio/MixerOutput.h"
#include "platform/PlatformLog.h"
#include "audio/AudioClip.h"
#include "audio/ClipData.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace dz {

// The voice comes from m_mixer, since the parameter is already moved from; m_mixer must stay
// declared before m_voice.
MixerOutput::MixerOutput(std::shared_ptr<AudioMixer> mixer)
    : m_mixer(std::move(mixer)), m_voice(m_mixer->allocateVoice())
{
    if (m_voice < 0)
        qCCritical(lcPlatform) << "audio mixer: no free voice, the output stays silent";
}

MixerOutput::~MixerOutput()
{
    // The connected lambdas capture this, so they must not outlive the output.
    QObject::disconnect(m_unloading);
    QObject::disconnect(m_destroyed);
    if (m_voice < 0)
        return;
    send(AudioMixer::Command::Release);
    m_mixer->retire(std::move(m_data));
    m_mixer->releaseVoice(m_voice);
}

void MixerOutput::send(AudioMixer::Command::Type type, double value, ClipData *clip)
{
    if (m_voice < 0)
        return;
    m_mixer->push({type, m_voice, clip, value});
}

void MixerOutput::dropClip()
{
    QObject::disconnect(m_unloading);
    QObject::disconnect(m_destroyed);
    m_clip = nullptr;
}

void MixerOutput::setClip(AudioClip *clip)
{
    dropClip();
    std::shared_ptr<ClipData> data = clip ? clip->data() : nullptr;
    send(AudioMixer::Command::SetClip, 0, data.get());
    // The old samples are handed to the mixer after the command that replaces them, as the render
    // thread may use them until it applies it.
    m_mixer->retire(std::move(m_data));
    m_data = std::move(data);
    m_clip = clip;
    m_position = 0;
    m_state = AudioMixer::Stopped;
    m_stopTime = std::numeric_limits<double>::infinity();
    // Read after the push so that it includes it: if the count is now 8, pending() holds while
    // appliedCount() is 7 or less.
    m_positionSeq = m_stateSeq = m_stopSeq = m_mixer->pushedCount();
    if (clip) {
        // Let go of the samples before the clip frees them or dies.
        m_unloading = QObject::connect(clip, &AudioClip::unloading, [this] { setClip(nullptr); });
        m_destroyed = QObject::connect(clip, &QObject::destroyed, [this] { setClip(nullptr); });
    }
}

void MixerOutput::setLoop(bool loop)
{
    m_loop = loop;
    send(AudioMixer::Command::SetLoop, loop ? 1 : 0);
}

void MixerOutput::setVolume(float volume)
{
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    send(AudioMixer::Command::SetVolume, m_volume);
}

void MixerOutput::setPosition(double seconds)
{
    // NaN becomes 0 too, as std::max keeps its first argument when the comparison is false.
    m_position = std::max(0.0, seconds);
    send(AudioMixer::Command::SetPosition, m_position);
    m_positionSeq = m_mixer->pushedCount();
}

double MixerOutput::position() const
{
    if (m_voice < 0 || pending(m_positionSeq))
        return m_position;
    return double(m_mixer->view(m_voice).position.load(std::memory_order_relaxed)) / m_mixer->rate();
}

int MixerOutput::state() const
{
    if (m_voice < 0 || pending(m_stateSeq))
        return m_state;
    return m_mixer->view(m_voice).state.load(std::memory_order_relaxed);
}

void MixerOutput::play()
{
    send(AudioMixer::Command::Play);
    m_state = AudioMixer::Playing;
    m_stopTime = std::numeric_limits<double>::infinity();
    // m_startSeq makes both sample getters return -1 until this play() is applied, hiding the
    // previous run's values.
    m_stateSeq = m_stopSeq = m_startSeq = m_mixer->pushedCount();
}

void MixerOutput::pause()
{
    const bool playing = isPlaying();
    send(AudioMixer::Command::Pause);
    // The command is sent regardless, but a stopped output must not report itself paused in the
    // meantime.
    if (playing) {
        m_state = AudioMixer::Paused;
        m_stateSeq = m_mixer->pushedCount();
    }
}

void MixerOutput::resume()
{
    const bool paused = isPaused();
    send(AudioMixer::Command::Resume);
    if (paused) {
        m_state = AudioMixer::Playing;
        m_stateSeq = m_mixer->pushedCount();
    }
}

void MixerOutput::stop()
{
    send(AudioMixer::Command::Stop);
    m_state = AudioMixer::Stopped;
    m_position = 0;
    m_stopTime = std::numeric_limits<double>::infinity();
    // m_startSeq is left alone, so stoppedAtSample() keeps giving the view's earlier value until
    // the stop is applied.
    m_stateSeq = m_positionSeq = m_stopSeq = m_mixer->pushedCount();
}

bool MixerOutput::isPlaying() const
{
    return state() == AudioMixer::Playing;
}

bool MixerOutput::isPaused() const
{
    return state() == AudioMixer::Paused;
}

void MixerOutput::setStopTime(double audioClockSeconds)
{
    // NaN counts as no stop time.
    m_stopTime = std::isnan(audioClockSeconds) ? std::numeric_limits<double>::infinity() : audioClockSeconds;
    send(AudioMixer::Command::SetStopTime, m_stopTime);
    m_stopSeq = m_mixer->pushedCount();
}

double MixerOutput::stopTime() const
{
    if (m_voice < 0 || pending(m_stopSeq))
        return m_stopTime;
    const qint64 s = m_mixer->view(m_voice).stopSample.load(std::memory_order_relaxed);
    // A negative sample means none; 88200 at 44100 Hz gives 2 seconds.
    return s < 0 ? std::numeric_limits<double>::infinity() : double(s) / m_mixer->rate();
}

qint64 MixerOutput::startedAtSample() const
{
    if (m_voice < 0 || pending(m_startSeq))
        return -1;
    return m_mixer->view(m_voice).startedAt.load(std::memory_order_relaxed);
}

qint64 MixerOutput::stoppedAtSample() const
{
    if (m_voice < 0 || pending(m_startSeq))
        return -1;
    return m_mixer->view(m_voice).stoppedAt.load(std::memory_order_relaxed);
}

} // namespace dz
