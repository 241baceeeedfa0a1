/*
 * Runs background downloads that put a marked track's audio at its cache path, and takes unused
 * files away again. Toggle and Resume lead through start to the download coroutine, which streams
 * into a file, commits it and, unless cancelled, ends in finish. The job list, keyed by track id,
 * is the shared state: removing an entry cancels that download, and the coroutine looks its job up
 * again after each wait. Views follow along through the changed signal.
 */
#include "OfflineDownloads.h"
#include "protocol/KeptAudioFiles.h"
#include "MediaLog.h"

#include "platform/network/HttpClient.h"
#include "platform/storage/IDataDirectory.h"
#include "platform/storage/IFileWriter.h"
#include "protocol/IRemoteAudioTrack.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace dz {

// One download in flight. Dropping it aborts the transfer (it is the request's context) and
// removes the partial file (the stream is never committed).
struct OfflineDownloads::Job : QObject {
    quint64 generation = 0;
    qint64 received = 0;
    // Negative until the client reports a size; Progress answers 0 till then.
    qint64 total = -1;
    int status = 0;
    std::unique_ptr<IFileStream> file;
};

OfflineDownloads::OfflineDownloads(const Platform &platform, const KeptAudioFiles *kept, QObject *parent)
    : QObject(parent), m_platform(platform), m_kept(kept)
{
    Q_ASSERT(m_platform.http && m_platform.files && m_platform.dataDir);
}

OfflineDownloads::~OfflineDownloads() = default;

bool OfflineDownloads::IsOnDevice(const IRemoteAudioTrack *track) const
{
    const QString path = track ? track->CachedAudioPath() : QString();
    return !path.isEmpty() && m_platform.dataDir->exists(path);
}

double OfflineDownloads::Progress(const QString &trackId) const
{
    const auto job = m_jobs.value(trackId);
    if (!job || job->total <= 0)
        return 0.0;
    // 3 MB received of 4 MB gives 0.75; the clamp covers a body that outgrows its announced size.
    return std::clamp(double(job->received) / double(job->total), 0.0, 1.0);
}

bool OfflineDownloads::Toggle(IRemoteAudioTrack *track)
{
    if (!track)
        return false;
    const QString id = track->TrackId();
    m_failed.remove(id);
    const bool keep = track->ToggleCacheState();
    qCInfo(lcMedia).noquote() << id << (keep ? "is kept on the device" : "is no longer kept on the device");
    if (keep) {
        if (!IsOnDevice(track))
            start(track);
    } else {
        // The job goes first, so its unfinished stream is dropped before the finished file is
        // considered.
        m_jobs.remove(id);
        removeUnusedFile(track);
    }
    emit changed(id);
    return keep;
}

void OfflineDownloads::Resume(IRemoteAudioTrack *track)
{
    // A second start would replace the running job in the list and abort its transfer.
    if (!track || !track->ShouldCache() || IsOnDevice(track) || IsDownloading(track->TrackId()))
        return;
    m_failed.remove(track->TrackId());
    start(track);
    emit changed(track->TrackId());
}

// Adjusts only the bookkeeping: it starts no download and deletes no finished file.
void OfflineDownloads::MarkChanged(const QString &trackId, bool kept)
{
    if (kept)
        m_failed.remove(trackId);
    else
        m_jobs.remove(trackId);
    emit changed(trackId);
}

void OfflineDownloads::removeUnusedFile(IRemoteAudioTrack *track)
{
    const QString path = track->CachedAudioPath();
    if (path.isEmpty() || !m_platform.dataDir->exists(path))
        return;
    if (m_inUse && m_inUse(path)) {
        qCInfo(lcMedia).noquote() << "audio of" << track->TrackId() << "stays while its session plays";
        return;
    }
    // Several tracks may share one path, so the mark of this track alone does not decide.
    if (m_kept && m_kept->IsAudioFileKept(path)) {
        qCInfo(lcMedia).noquote() << "audio of" << track->TrackId() << "stays: a kept track uses the same file";
        return;
    }
    if (m_platform.dataDir->remove(path)) {
        qCInfo(lcMedia).noquote() << "deleted kept audio of" << track->TrackId();
        emit audioFileChanged(path);
    } else
        qCCritical(lcMedia).noquote() << "could not delete kept audio" << path;
}

void OfflineDownloads::start(IRemoteAudioTrack *track)
{
    const QString path = track->CachedAudioPath();
    if (path.isEmpty()) {
        finish(track, false, QStringLiteral("it has no cache path"));
        return;
    }
    auto job = std::make_shared<Job>();
    // Unmarking and marking again puts job 2 under the id of job 1; the coroutine still holding 1
    // then finds a mismatch and quits.
    job->generation = ++m_generation;
    m_jobs.insert(track->TrackId(), job);
    download(track, job->generation);
}

QCoro::Task<> OfflineDownloads::download(IRemoteAudioTrack *track, quint64 generation)
{
    // Captures stay trivial: the job may be dropped (unmarked) at any wait.
    QPointer<OfflineDownloads> self(this);
    const QString id = track->TrackId();
    // Yields null when this object is gone, the job was dropped or a newer one took its place; the
    // coroutine must not call finish then.
    const auto current = [self, id, generation]() -> std::shared_ptr<Job> {
        if (!self)
            return nullptr;
        auto job = self->m_jobs.value(id);
        return job && job->generation == generation ? job : nullptr;
    };

    const QString url = co_await track->GetAudioUrl();
    auto job = current();
    if (!job)
        co_return;
    if (url.isEmpty()) {
        finish(track, false, QStringLiteral("no address (the server could not be reached)"));
        co_return;
    }
    job->file = m_platform.files->openStream(track->CachedAudioPath());
    if (!job->file) {
        finish(track, false, QStringLiteral("its file could not be opened"));
        co_return;
    }

    HttpRequest request;
    request.url = QUrl(url);
    request.maxBodyBytes = MAX_AUDIO_BYTES;
    request.context = job.get();
    // A plain pointer, since a shared one in the callbacks would keep the job alive after the list
    // dropped it, and the transfer would not abort.
    Job *raw = job.get();
    request.onHeaders = [raw](const HttpResponse &head) { raw->status = head.status; };
    request.onData = [self, raw, id](const QByteArray &chunk, qint64 received, qint64 total) {
        raw->received = received;
        raw->total = total;
        // An error page is not audio.
        if (raw->status >= 200 && raw->status < 300 && raw->file)
            raw->file->append(chunk);
        if (self)
            emit self->changed(id);
    };
    job.reset(); // while the transfer runs only the list holds the job
    HttpResponse response = co_await m_platform.http->send(std::move(request));
    // Resumed only while the job (the request's context) lives.
    job = current();
    if (!job)
        co_return;
    // A completed exchange can still be a refusal: a 404 ends here with "status 404", and the
    // uncommitted stream leaves no file.
    const int status = response.status;
    if (!response.completed || status < 200 || status >= 300) {
        const QString why = response.completed ? QStringLiteral("status %1").arg(status) : response.error;
        finish(track, false, why.isEmpty() ? QStringLiteral("the transfer failed") : why);
        co_return;
    }
    // A client that does not stream hands the whole body over at the end.
    if (job->received == 0 && !response.body.isEmpty())
        job->file->append(response.body);
    if (job->received == 0 && response.body.isEmpty()) {
        finish(track, false, QStringLiteral("the body was empty"));
        co_return;
    }
    // The stream moves into this coroutine, so dropping the job during the commit no longer
    // destroys it.
    std::unique_ptr<IFileStream> file = std::move(job->file);
    job.reset();
    const bool written = co_await file->commit();
    if (!self)
        co_return;
    // Toggle may have looked for the file before it landed, so it is deleted here; if the track
    // was marked again meanwhile, it stays.
    if (!current()) {
        // Unmarked while the file landed.
        if (written && !track->ShouldCache())
            removeUnusedFile(track);
        co_return;
    }
    finish(track, written, written ? QString() : QStringLiteral("the file could not be written"));
}

void OfflineDownloads::finish(IRemoteAudioTrack *track, bool ok, const QString &why)
{
    const QString trackId = track->TrackId();
    // Out of the list before any signal, so listeners already see IsDownloading as false.
    m_jobs.remove(trackId);
    if (ok) {
        qCInfo(lcMedia).noquote() << "audio of" << trackId << "is on the device";
        emit audioFileChanged(track->CachedAudioPath());
    } else {
        qCCritical(lcMedia).noquote() << "could not keep the audio of" << trackId << "on the device:" << why;
        // Recorded before the mark flips: MarkChanged with kept false leaves this entry alone, so
        // Failed still reports it afterwards.
        m_failed.insert(trackId, true);
        // The mark comes off: kept would promise a file the device does not have.
        if (track->ShouldCache())
            track->ToggleCacheState();
    }
    emit changed(trackId);
}

} // namespace dz
