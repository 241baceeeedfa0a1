#include "SynchronizedMultiAudio.h"
#include "BufferedAudio.h"

#include "core/Async.h"
#include "platform/system/ILoadingIndicator.h"
#include "audio/IAudioDevice.h"

#include <QPointer>
#include <algorithm>

namespace dz {

SynchronizedMultiAudio::SynchronizedMultiAudio(const Platform &platform, const KeptAudioFiles *kept, int slotCount,
                                               QObject *parent)
    : QObject(parent), m_platform(platform), m_check(platform.frames)
{
    for (int i = 0; i < slotCount; ++i)
        m_audios.append(new BufferedAudio(platform, kept, this));
    m_trackChanges.assign(std::size_t(std::max(slotCount, 0)), 0);
}

SynchronizedMultiAudio::~SynchronizedMultiAudio()
{
    Cleanup();
}

QCoro::Task<bool> SynchronizedMultiAudio::Initialize(QList<IRemoteAudioTrack *> tracks)
{
    return Initialize(-1.0f, std::move(tracks));
}

QCoro::Task<bool> SynchronizedMultiAudio::Initialize(float overrideClipLength, QList<IRemoteAudioTrack *> tracks)
{
    QPointer<SynchronizedMultiAudio> self(this);
    if (m_platform.loading)
        m_platform.loading->ShowLoadingScreen();
    m_overrideClipLength = overrideClipLength;
    m_trackStartTime = now();
    m_wasPlaying = true;
    m_editingElapsedTime = false;
    setPlaying(false);
    m_sessionStarted = false;
    notify();
    emit overrideClipLengthChanged();
    for (int i = 0; i < m_audios.size(); ++i)
        m_audios[i]->SetVolumeContainerVisible(i < tracks.size());
    startSupervision();

    std::vector<QCoro::Task<bool>> loads;
    const int count = std::min<int>(tracks.size(), m_audios.size());
    for (int i = 0; i < count; ++i)
        loads.push_back(m_audios[i]->Initialize(tracks[i], i != 0 || m_overrideClipLength > 0, i != 0));
    const std::vector<bool> loaded = co_await whenAll(std::move(loads));
    if (!self)
        co_return false;
    startSession();
    co_return !loaded.empty() && loaded.front();
}

void SynchronizedMultiAudio::startSession()
{
    for (BufferedAudio *slot : std::as_const(m_audios)) {
        slot->Play();
        setStopTime(slot);
    }
    if (m_platform.loading)
        m_platform.loading->HideLoadingScreen();
    setPlaying(true);
    m_sessionStarted = true;
    notify();
    emit started();
}

void SynchronizedMultiAudio::startSupervision()
{
    if (m_supervising)
        return;
    m_supervising = true;
    m_updateConnection = connect(m_platform.frames, &FrameLoop::frame, this, &SynchronizedMultiAudio::supervise);
    m_check.soon();
}

void SynchronizedMultiAudio::Cleanup()
{
    disconnect(m_updateConnection);
    m_supervising = false;
    m_check.none();
}

void SynchronizedMultiAudio::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    // While nothing plays each frame adds its length to the start time (see supervise); a
    // change between frames settles the part of the next frame that comes before it.
    if (m_overrideClipLength > 0) {
        const double sinceFrame = now() - m_platform.frames->lastFrameTime();
        m_trackStartTime += playing ? sinceFrame : -sinceFrame;
    }
    m_playing = playing;
}

void SynchronizedMultiAudio::supervise()
{
    superviseStep();
    if (!m_supervising)
        return;
    // Frames that others ask for come in between. Waiting to resume looks often; playing looks
    // now and then (a lead that may run short of its download holds every frame itself); a
    // pause the user asked for, a drag or a session still loading wait for their change.
    if (!m_sessionStarted || m_editingElapsedTime || (!m_playing && !m_wasPlaying))
        m_check.none();
    else
        m_check.at(now() + (m_playing ? 1.0 : 0.25));
}

void SynchronizedMultiAudio::superviseStep()
{
    // The session clock stands still while nothing plays.
    if (m_overrideClipLength > 0 && !m_playing)
        m_trackStartTime += m_platform.frames->frameDelta();
    // Before every load has ended nothing may start; the session start does that.
    if (!m_sessionStarted)
        return;
    if (m_editingElapsedTime && !m_playing)
        return;
    if (!m_playing) {
        if (m_wasPlaying && CanPlay())
            UnPause(false);
        return;
    }
    if (!CanPlay()) {
        m_wasPlaying = true;
        Pause(false, true);
    }
}

void SynchronizedMultiAudio::Pause(bool userPause, bool pauseBackground)
{
    if (userPause)
        m_wasPlaying = false;
    for (int i = 0; i < m_audios.size(); ++i) {
        if (i == 0 || pauseBackground)
            m_audios[i]->Pause();
    }
    setPlaying(false);
    notify();
}

void SynchronizedMultiAudio::UnPause(bool userUnpause)
{
    if (userUnpause)
        m_wasPlaying = true;
    if (!m_sessionStarted || m_editingElapsedTime || !CanPlay()) {
        notify(); // the supervision resumes later because WasPlaying is set
        return;
    }
    for (BufferedAudio *slot : std::as_const(m_audios))
        slot->UnPause();
    m_wasPlaying = false;
    setPlaying(true);
    // Set the stop times again: during a seek drag the music played on while the voice was
    // held, so the music's earlier stop time would cut it before the voice ends.
    setStopTimes();
    notify();
}

void SynchronizedMultiAudio::Stop()
{
    for (BufferedAudio *slot : std::as_const(m_audios)) {
        slot->Play();
        slot->Pause();
    }
    m_wasPlaying = false;
    setPlaying(false);
    notify();
}

void SynchronizedMultiAudio::StartEditElapsedTime()
{
    m_wasPlaying = m_wasPlaying || m_playing;
    m_editingElapsedTime = true;
    Pause(false, false);
}

void SynchronizedMultiAudio::UpdateElapsedTimePercent(float elapsedTimePercent)
{
    if (!m_editingElapsedTime)
        return;
    UpdateElapsedTime(std::clamp(elapsedTimePercent, 0.0f, 1.0f) * ClipLength());
}

void SynchronizedMultiAudio::EndEditElapsedTime()
{
    m_editingElapsedTime = false;
    notify();
}

void SynchronizedMultiAudio::UpdateElapsedTime(float elapsedTime)
{
    m_trackStartTime = now() - elapsedTime;
    const float t = std::clamp(elapsedTime, 0.0f, std::max(ClipLength(), 0.0f));
    for (BufferedAudio *slot : std::as_const(m_audios)) {
        slot->SetTime(t);
        setStopTime(slot);
    }
}

void SynchronizedMultiAudio::ChangeTrack(IRemoteAudioTrack *track, int index)
{
    if (index < 0 || index >= m_audios.size())
        return;
    changeTrack(track, index);
}

QCoro::Task<> SynchronizedMultiAudio::changeTrack(IRemoteAudioTrack *track, int index)
{
    QPointer<SynchronizedMultiAudio> self(this);
    BufferedAudio *slot = m_audios[index];
    const quint64 change = ++m_trackChanges[std::size_t(index)];
    slot->Pause();
    co_await slot->Initialize(track, index > 0, index > 0);
    // A newer change of the same slot (or the player's end) supersedes this one.
    if (!self || m_trackChanges[std::size_t(index)] != change)
        co_return;
    slot->Play();
    slot->Pause();
    UnPause(false);
    setStopTime(slot);
}

bool SynchronizedMultiAudio::CanPlay() const
{
    if (m_audios.isEmpty())
        return false;
    BufferedAudio *lead = m_audios.front();
    return lead->CanPlay(lead->CurrentTime());
}

void SynchronizedMultiAudio::SetOverrideClipLength(float seconds)
{
    m_overrideClipLength = seconds;
    emit overrideClipLengthChanged();
    if (m_sessionStarted)
        setStopTimes();
}

float SynchronizedMultiAudio::ClipLength() const
{
    return float(clipLengthSeconds());
}

float SynchronizedMultiAudio::CurrentTime() const
{
    return float(currentTimeSeconds());
}

double SynchronizedMultiAudio::clipLengthSeconds() const
{
    if (m_overrideClipLength > 0)
        return m_overrideClipLength;
    return m_audios.isEmpty() ? 0.0 : m_audios.front()->ClipLengthSeconds();
}

double SynchronizedMultiAudio::currentTimeSeconds() const
{
    if (m_overrideClipLength > 0)
        return now() - m_trackStartTime;
    return m_audios.isEmpty() ? 0.0 : m_audios.front()->CurrentTimeSeconds();
}

void SynchronizedMultiAudio::setStopTimes()
{
    for (BufferedAudio *slot : std::as_const(m_audios))
        setStopTime(slot);
}

void SynchronizedMultiAudio::setStopTime(BufferedAudio *slot)
{
    const double remaining = clipLengthSeconds() - currentTimeSeconds();
    slot->SetStopTime(m_platform.audioDevice->audioTime() + remaining);
}

double SynchronizedMultiAudio::now() const
{
    return m_platform.frames->realtime();
}

void SynchronizedMultiAudio::notify()
{
    const Snapshot current{m_playing, m_wasPlaying, m_editingElapsedTime};
    if (current == m_notified)
        return;
    m_notified = current;
    if (m_supervising)
        m_check.soon();
    emit stateChanged();
}

} // namespace dz
