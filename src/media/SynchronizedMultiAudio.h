#pragma once
#include "core/FrameLoop.h"
#include "core/Platform.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <vector>

namespace dz {

class KeptAudioFiles;

class BufferedAudio;
class IRemoteAudioTrack;

// Plays the player's slots as one session: loads every track, starts all slots in one frame,
// keeps the session clock, tells a pause the user asked for from one forced by a leading track
// that cannot play yet, seeks, swaps the music, and has every output stop on the audio clock
// when the session ends. Slot 0 leads; the others carry background music.
class SynchronizedMultiAudio : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Playing READ Playing NOTIFY stateChanged)
    Q_PROPERTY(bool UserPlaying READ UserPlaying NOTIFY stateChanged)
    Q_PROPERTY(bool EditingElapsedTime READ EditingElapsedTime NOTIFY stateChanged)
    Q_PROPERTY(
        float OverrideClipLength READ OverrideClipLength WRITE SetOverrideClipLength NOTIFY overrideClipLengthChanged)
    Q_PROPERTY(float ClipLength READ ClipLength)
    Q_PROPERTY(float CurrentTime READ CurrentTime)
public:
    // The player screen uses two slots: the voice (or the single music track) and its music.
    // kept: handed to every slot (see BufferedAudio); not owned.
    explicit SynchronizedMultiAudio(const Platform &platform, const KeptAudioFiles *kept = nullptr, int slotCount = 2,
                                    QObject *parent = nullptr);
    ~SynchronizedMultiAudio() override;

    // Yields, once the session has started, whether slot 0 got a clip.
    QCoro::Task<bool> Initialize(QList<IRemoteAudioTrack *> tracks);
    QCoro::Task<bool> Initialize(float overrideClipLength, QList<IRemoteAudioTrack *> tracks);
    void ChangeTrack(IRemoteAudioTrack *track, int index);

    Q_INVOKABLE void Pause(bool userPause, bool pauseBackground);
    Q_INVOKABLE void UnPause(bool userUnpause);
    Q_INVOKABLE void Stop();
    Q_INVOKABLE void StartEditElapsedTime();
    Q_INVOKABLE void UpdateElapsedTimePercent(float elapsedTimePercent);
    Q_INVOKABLE void EndEditElapsedTime();
    Q_INVOKABLE void UpdateElapsedTime(float elapsedTime);
    bool CanPlay() const;
    // Stops the per-frame supervision; also run when the player is hidden.
    void Cleanup();

    bool Playing() const { return m_playing; }
    bool WasPlaying() const { return m_wasPlaying; }
    bool UserPlaying() const { return m_playing || m_wasPlaying; }
    bool EditingElapsedTime() const { return m_editingElapsedTime; }
    float OverrideClipLength() const { return m_overrideClipLength; }
    void SetOverrideClipLength(float seconds);
    float ClipLength() const;
    float CurrentTime() const;
    double TrackStartTime() const { return m_trackStartTime; }
    bool SupervisionRunning() const { return m_supervising; }

    const QList<BufferedAudio *> &Audios() const { return m_audios; }

signals:
    void stateChanged();
    void overrideClipLengthChanged();
    // The session has started (all slots in one frame).
    void started();

private:
    QCoro::Task<> changeTrack(IRemoteAudioTrack *track, int index);
    void startSession();
    void startSupervision();
    void supervise();
    void superviseStep();
    // Sets m_playing, keeping a session clock of a set length exact between frames.
    void setPlaying(bool playing);
    void setStopTimes();
    void setStopTime(BufferedAudio *slot);
    double now() const;
    double clipLengthSeconds() const;
    double currentTimeSeconds() const;
    void notify();

    Platform m_platform;
    bool m_wasPlaying = false;
    // The supervision needs no frame of its own while playing from a whole clip or paused by
    // the user: a slot that still downloads holds the frames itself.
    FrameLoop::Wake m_check;
    bool m_supervising = false;
    QMetaObject::Connection m_updateConnection;
    bool m_editingElapsedTime = false;
    bool m_playing = false;
    float m_overrideClipLength = -1.0f;
    // Seconds on the frame clock; kept in double so hours of session stay exact.
    double m_trackStartTime = 0.0;
    QList<BufferedAudio *> m_audios;

    bool m_sessionStarted = false;
    std::vector<quint64> m_trackChanges;
    struct Snapshot {
        bool playing, wasPlaying, editing;
        bool operator==(const Snapshot &) const = default;
    } m_notified{false, false, false};
};

} // namespace dz
