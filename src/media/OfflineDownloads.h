#pragma once
#include "core/Platform.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace dz {

class IRemoteAudioTrack;
class KeptAudioFiles;

// Keeps tracks on the device before they are played: marking a track downloads its audio to
// its cache path in the background (the player's slots then play that file), taking the mark
// off deletes the file unless a session or another kept track still uses it. A download that
// fails takes the mark off again, so a mark never claims a file the device does not have.
class OfflineDownloads : public QObject {
    Q_OBJECT
public:
    // Whether an open session plays the file at this path (its slot deletes or keeps it itself).
    using InUse = std::function<bool(const QString &cachedAudioPath)>;

    // kept: files that outlive an unmarked track (nullptr: only the track's own mark). Not owned.
    explicit OfflineDownloads(const Platform &platform, const KeptAudioFiles *kept = nullptr,
                              QObject *parent = nullptr);
    ~OfflineDownloads() override;

    void setInUse(InUse inUse) { m_inUse = std::move(inUse); }

    // Flips the track's mark and returns it. Marked without a file: the download starts.
    // Unmarked: a running download stops and the file goes unless something uses it.
    bool Toggle(IRemoteAudioTrack *track);
    // A marked track whose file is missing (the app quit while it came in) fetches it again.
    void Resume(IRemoteAudioTrack *track);
    // The mark was flipped elsewhere (the player's keep button, another front end): a failure
    // said earlier no longer holds once marked, a download of an unmarked track stops, and the
    // views asking here learn of it. Toggle's own flip may arrive here too.
    void MarkChanged(const QString &trackId, bool kept);

    bool IsOnDevice(const IRemoteAudioTrack *track) const;
    bool IsDownloading(const QString &trackId) const { return m_jobs.contains(trackId); }
    // The part of the body received, 0 to 1 (0 while the size is not known).
    double Progress(const QString &trackId) const;
    // The last download of this track failed (cleared by the next toggle).
    bool Failed(const QString &trackId) const { return m_failed.contains(trackId); }

    // Bodies above this are refused: far beyond any meditation.
    static constexpr qint64 MAX_AUDIO_BYTES = 1024LL * 1024 * 1024;

signals:
    // Mark, progress, file or failure of this track changed.
    void changed(const QString &trackId);
    // A kept file landed at this path, or was deleted from it.
    void audioFileChanged(const QString &cachedAudioPath);

private:
    struct Job;
    void start(IRemoteAudioTrack *track);
    QCoro::Task<> download(IRemoteAudioTrack *track, quint64 generation);
    void finish(IRemoteAudioTrack *track, bool ok, const QString &why);
    void removeUnusedFile(IRemoteAudioTrack *track);

    Platform m_platform;
    const KeptAudioFiles *m_kept;
    InUse m_inUse;
    QHash<QString, std::shared_ptr<Job>> m_jobs;
    QHash<QString, bool> m_failed;
    quint64 m_generation = 0;
};

} // namespace dz
