#pragma once
#include "core/FrameLoop.h"
#include "core/Platform.h"
#include "core/Steps.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <memory>

namespace dz {

class AudioClip;
class AudioDownloadHandler;
class AudioOutput;
class AudioTransfer;
class DownloadTrackButton;
class IFileStream;
class IRemoteAudioTrack;
class KeptAudioFiles;
struct HttpRequest;

// One playback slot of the player: fetches a track's MP3 (to the end, or only far enough to
// start when it buffers), or plays the copy cached on the device, keeps every completed download
// as the cache file, and deletes that file at clean-up unless the track is kept on the device.
class BufferedAudio : public QObject {
    Q_OBJECT
    Q_PROPERTY(float ExpectedVolume READ ExpectedVolume WRITE OnVolumeChanged NOTIFY expectedVolumeChanged)
    Q_PROPERTY(bool VolumeContainerVisible READ VolumeContainerVisible NOTIFY volumeContainerVisibleChanged)
    Q_PROPERTY(bool IsCached READ IsCached NOTIFY loadStateChanged)
    Q_PROPERTY(bool IsInitializing READ IsInitializing NOTIFY loadStateChanged)
public:
    // kept: which cache files outlive a track that is not kept itself (nullptr: only the
    // track's own mark counts). Not owned.
    explicit BufferedAudio(const Platform &platform, const KeptAudioFiles *kept = nullptr, QObject *parent = nullptr);
    ~BufferedAudio() override;

    // Yields whether a clip was obtained, once the load sequence has ended (or was abandoned
    // by a newer Initialize or a clean-up).
    QCoro::Task<bool> Initialize(IRemoteAudioTrack *track, bool loop, bool buffer);
    void Play();
    void Pause();
    void UnPause();
    void SetTime(float time);
    bool CanPlay(float elapsedTime) const;
    float ClipLength() const;
    float CurrentTime() const;
    // The same two in double precision, for stop times on the audio clock: a float length can
    // be a sample or two off after a few minutes.
    double ClipLengthSeconds() const;
    double CurrentTimeSeconds() const;
    void Cleanup();
    // Stop sounding when the audio clock reaches this time.
    void SetStopTime(double audioClockSeconds);

    AudioOutput *Source() const { return m_source.get(); }
    AudioClip *Clip() const { return m_clip.get(); }
    AudioTransfer *ClipWWW() const { return m_transfer.get(); }
    IRemoteAudioTrack *Track() const { return m_track; }
    bool IsCached() const { return m_isCached; }
    bool IsInitializing() const { return m_isInitializing; }
    bool BufferTrack() const { return m_bufferTrack; }
    float ExpectedVolume() const { return m_expectedVolume; }

    // The volume slider's value changed.
    Q_INVOKABLE void OnVolumeChanged(float volume);
    bool VolumeContainerVisible() const { return m_volumeContainerVisible; }
    void SetVolumeContainerVisible(bool visible);
    // Optional download toggle of the slot (not owned).
    void SetDownloadTrackButton(DownloadTrackButton *button);
    DownloadTrackButton *GetDownloadTrackButton() const { return m_downloadButton; }

    // The most an audio body may bring before it counts as a failed download: a few hours of
    // high-rate MP3, far beyond any meditation.
    static constexpr qint64 MAX_AUDIO_BYTES = 1024LL * 1024 * 1024;

signals:
    void expectedVolumeChanged();
    void volumeContainerVisibleChanged();
    void loadStateChanged();

private:
    struct LoadState;
    struct PendingWrite;
    bool startFile(const QString &path);
    static bool clipSettled(const AudioClip *clip);
    std::shared_ptr<LoadState> releaseAll();
    Steps loadSequence(quint64 generation, std::shared_ptr<LoadState> state);
    void startTransfer(const HttpRequest &request, const QString &keepAt);
    bool networkBodyFailed() const;
    void releaseTransfer();
    bool fileExists(const QString &path) const;
    bool clipDataLoaded() const;
    void bindDownloadButton(IRemoteAudioTrack *track);
    void onFrame();
    void completionStep();
    void loopVolumeStep();
    // Every frame while a transfer runs or a finished download waits to be kept, and through
    // a looping clip's fades in and out; between the fades one frame when the next is due.
    void scheduleFrames();
    QCoro::Task<> writeCacheFile(std::unique_ptr<IFileStream> file);

    Platform m_platform;
    const KeptAudioFiles *m_kept;
    std::unique_ptr<AudioOutput> m_source;
    std::unique_ptr<AudioClip> m_clip;
    std::unique_ptr<AudioTransfer> m_transfer;
    IRemoteAudioTrack *m_track = nullptr;
    DownloadTrackButton *m_downloadButton = nullptr;
    QMetaObject::Connection m_buttonBinding;
    bool m_isCached = false;
    bool m_isInitializing = true;
    bool m_bufferTrack = false;
    bool m_volumeContainerVisible = true;
    float m_expectedVolume = 1.0f;

    quint64 m_generation = 0;
    std::shared_ptr<LoadState> m_pendingLoad;
    // A finished download waiting for its clip to decode to the end before it is kept.
    std::unique_ptr<IFileStream> m_finishedFile;
    std::shared_ptr<PendingWrite> m_pendingWrite;
    FrameLoop::Wake m_wake;
};

} // namespace dz
