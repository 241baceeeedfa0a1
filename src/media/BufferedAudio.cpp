#include "BufferedAudio.h"
#include "AudioDownloadHandler.h"
#include "AudioTransfer.h"
#include "DownloadTrackButton.h"
#include "HttpDate.h"
#include "protocol/KeptAudioFiles.h"
#include "MediaLog.h"

#include "protocol/IRemoteAudioTrack.h"
#include "core/Async.h"
#include "core/Waits.h"
#include "platform/network/HttpClient.h"
#include "platform/storage/IDataDirectory.h"
#include "platform/storage/IFileWriter.h"
#include "audio/AudioClip.h"
#include "audio/IAudioDevice.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace dz {

namespace {
// Music slots start once this part of the body has arrived.
constexpr double START_PROGRESS = 0.1;
// The received part must reach this far beyond the play position.
constexpr float LOOK_AHEAD_SECONDS = 3.0f;
// Every loop pass fades in over its first and out over its last seconds.
constexpr float LOOP_FADE_SECONDS = 2.0f;
} // namespace

struct BufferedAudio::LoadState {
    detail::Latch latch;
    bool gotClip = false;
};

// A finished download on its way to the cache path. The slot may let go of its track before
// the file lands; the file is then removed again unless something keeps it.
struct BufferedAudio::PendingWrite {
    QString path;
    QString trackId;
    bool unwanted = false;
};

BufferedAudio::BufferedAudio(const Platform &platform, const KeptAudioFiles *kept, QObject *parent)
    : QObject(parent), m_platform(platform), m_kept(kept), m_wake(platform.frames)
{
    Q_ASSERT(m_platform.audioDevice && m_platform.frames);
    m_source = m_platform.audioDevice->createOutput();
    m_expectedVolume = m_source->volume();
    connect(m_platform.frames, &FrameLoop::frame, this, &BufferedAudio::onFrame);
}

BufferedAudio::~BufferedAudio()
{
    // Nobody may be resumed into this slot any more; whoever awaited a load guards itself.
    if (auto state = releaseAll())
        state->latch.set();
}

QCoro::Task<bool> BufferedAudio::Initialize(IRemoteAudioTrack *track, bool loop, bool buffer)
{
    m_bufferTrack = buffer;
    bindDownloadButton(track);
    auto abandoned = releaseAll();
    m_isCached = false;
    m_track = track;
    m_source->setPosition(0.0);
    m_source->setLoop(loop);
    emit loadStateChanged();

    auto state = std::make_shared<LoadState>();
    m_pendingLoad = state;
    const quint64 generation = m_generation;
    loadSequence(generation, state);
    // The earlier load makes no further change to the slot; its operation completes now.
    if (abandoned)
        abandoned->latch.set();
    co_await state->latch.wait();
    co_return state->gotClip;
}

Steps BufferedAudio::loadSequence(quint64 generation, std::shared_ptr<LoadState> state)
{
    // Frame waits are bound to this slot: the sequence is dropped with it. Only the address
    // wait can outlive the slot, hence the guard there. Lambdas given to a wait capture only
    // trivial values: g++ 12 destroys a temporary lambda's captures twice inside co_await.
    QPointer<BufferedAudio> self(this);
    const auto current = [this, generation] { return m_generation == generation; };
    const auto end = [&](bool gotClip) {
        m_isInitializing = false;
        m_pendingLoad.reset();
        if (!gotClip)
            releaseTransfer();
        qCInfo(lcMedia).noquote() << "track" << (m_track ? m_track->TrackId() : QStringLiteral("(none)"))
                                  << (gotClip ? "loaded" : "has no clip") << (m_isCached ? "from the cache" : "");
        emit loadStateChanged();
        state->gotClip = gotClip;
        state->latch.set();
    };

    IRemoteAudioTrack *track = m_track;
    if (!track) {
        end(false);
        co_return;
    }
    const QString url = co_await track->GetAudioUrl();
    if (!self || !current())
        co_return;

    const QString path = track->CachedAudioPath();
    bool useFile = url.isEmpty();
    if (!useFile) {
        m_clip.reset();
        HttpRequest request;
        request.url = QUrl(url);
        if (fileExists(path)) {
            if (const auto written = m_platform.dataDir->lastWriteTimeUtc(path))
                request.headers.append({"If-Modified-Since", toHttpDate(*written).toLatin1()});
        }
        startTransfer(request, path);
        // The status decides as soon as it is known: an error page or a 304 is not waited for.
        co_await waitUntil(
            this,
            [this, generation] {
                return m_generation != generation || !m_transfer || m_transfer->isDecided() ||
                    m_transfer->progress() >= START_PROGRESS;
            },
            m_platform.frames);
        if (!current())
            co_return;
        useFile = m_transfer && m_transfer->isDecided() && (m_transfer->hasError() || m_transfer->statusCode() == 304);
        if (useFile)
            qCInfo(lcMedia).noquote() << "track" << track->TrackId() << "answered" << m_transfer->errorText();
    }
    const auto startedFileProgress = [this, generation] {
        return m_generation != generation || !m_transfer || m_transfer->isDone() ||
            m_transfer->progress() >= START_PROGRESS;
    };
    if (useFile) {
        if (!startFile(path)) {
            // An error page may go on for a long time: nothing more of it is waited for.
            end(false);
            co_return;
        }
        co_await waitUntil(this, startedFileProgress, m_platform.frames);
        if (!current())
            co_return;
    }
    if (!m_bufferTrack && m_transfer) {
        co_await waitUntil(
            this, [this, generation] { return m_generation != generation || !m_transfer || m_transfer->isDone(); },
            m_platform.frames);
        if (!current())
            co_return;
        // A download that failed on the way (cut short, over the bound, a body that does not
        // decode whole) is no clip: the kept file plays instead, and stays as it is.
        if (!m_isCached && m_transfer && !m_transfer->hasError() && m_transfer->statusCode() != 304) {
            co_await waitUntil(
                this,
                [this, generation] {
                    return m_generation != generation || !m_transfer || !m_transfer->handler().clip() ||
                        clipSettled(m_transfer->handler().clip());
                },
                m_platform.frames);
            if (!current())
                co_return;
        }
        if (!m_isCached && networkBodyFailed() && fileExists(path)) {
            qCInfo(lcMedia).noquote() << "track" << track->TrackId() << "download failed:"
                                      << (m_transfer->hasError() ? m_transfer->errorText()
                                                                 : QStringLiteral("the body did not decode whole"))
                                      << "; playing the kept file";
            startFile(path);
            co_await waitUntil(
                this, [this, generation] { return m_generation != generation || !m_transfer || m_transfer->isDone(); },
                m_platform.frames);
            if (!current())
                co_return;
        }
    }
    // A 304 carries no body: without the file it gives no clip either.
    if (!m_transfer || m_transfer->hasError() || (m_transfer->isDone() && m_transfer->statusCode() == 304)) {
        end(false);
        co_return;
    }
    m_clip = m_transfer->handler().takeClip();
    co_await waitUntil(
        this, [this, generation] { return m_generation != generation || clipDataLoaded() || CanPlay(0.0f); },
        m_platform.frames);
    if (!current())
        co_return;
    end(m_clip != nullptr);
}

bool BufferedAudio::startFile(const QString &path)
{
    if (!fileExists(path))
        return false;
    m_isCached = true;
    HttpRequest request;
    request.url = QUrl::fromLocalFile(path);
    startTransfer(request, QString());
    return true;
}

bool BufferedAudio::clipSettled(const AudioClip *clip)
{
    return clip->isLoaded() || clip->hasFailed() || clip->isUnloaded();
}

bool BufferedAudio::networkBodyFailed() const
{
    if (!m_transfer)
        return false;
    if (m_transfer->hasError())
        return true;
    const AudioClip *clip = m_transfer->handler().clip();
    return clip && (clip->hasFailed() || clip->isTruncated());
}

bool BufferedAudio::clipDataLoaded() const
{
    // A clip that plays while its transfer runs counts as loaded once the decoder has produced
    // its first frames and knows the length. A slot that downloads to the end waits for the
    // whole clip: its exact length then sets the session's stop times to the sample.
    if (!m_clip)
        return true;
    if (m_clip->isLoaded() || m_clip->hasFailed())
        return true;
    return m_bufferTrack && m_clip->decodedFrames() > 0 && m_clip->length() > 0.0;
}

void BufferedAudio::startTransfer(const HttpRequest &request, const QString &keepAt)
{
    releaseTransfer();
    // A download goes to a file beside the cache path as it arrives; it replaces the cache
    // file only once it is complete and decoded whole.
    std::unique_ptr<IFileStream> file;
    if (!keepAt.isEmpty() && m_platform.files)
        file = m_platform.files->openStream(keepAt);
    auto handler = std::make_unique<AudioDownloadHandler>(m_platform.audioDecoder, m_platform.audioDevice->sampleRate(),
                                                          std::move(file));
    // Music read from the device waits on nothing: its exact length can come from its first
    // pass. A download is kept only once it decoded whole, and a slot that plays the whole
    // body schedules the session's end by the length: both want it as soon as it can be had.
    if (keepAt.isEmpty() && m_bufferTrack && handler->clip())
        handler->clip()->setLengthWantedEarly(false);
    m_transfer = std::make_unique<AudioTransfer>(m_platform.http, request, std::move(handler), MAX_AUDIO_BYTES);
    m_transfer->start();
    m_wake.everyFrame();
}

void BufferedAudio::releaseTransfer()
{
    m_transfer.reset();
}

bool BufferedAudio::fileExists(const QString &path) const
{
    return !path.isEmpty() && m_platform.dataDir && m_platform.dataDir->exists(path);
}

void BufferedAudio::Play()
{
    m_source->setClip(m_clip.get());
    m_source->setPosition(0.0);
    m_source->play();
    m_wake.soon();
}

void BufferedAudio::Pause()
{
    m_source->pause();
}

void BufferedAudio::UnPause()
{
    m_source->resume();
    m_wake.soon();
}

void BufferedAudio::SetTime(float time)
{
    if (m_bufferTrack)
        return;
    const float length = ClipLength();
    if (length <= 0.0f) {
        m_source->setPosition(0.0);
        return;
    }
    if (time > length)
        time = std::fmod(time, length);
    time = std::min(time, length - 0.01f);
    m_source->setPosition(std::max(time, 0.0f));
    m_wake.soon();
}

bool BufferedAudio::CanPlay(float elapsedTime) const
{
    if (m_isInitializing || !m_clip)
        return false;
    // A clip whose length the decoder does not know yet cannot be scheduled: the
    // session's stop times are measured from it.
    const float length = ClipLength();
    if (length <= 0.0f)
        return false;
    if (!m_transfer)
        return true;
    const double needed = std::clamp((elapsedTime + LOOK_AHEAD_SECONDS) / length, 0.0f, 1.0f);
    return m_transfer->progress() >= needed;
}

float BufferedAudio::ClipLength() const
{
    return float(ClipLengthSeconds());
}

float BufferedAudio::CurrentTime() const
{
    return float(CurrentTimeSeconds());
}

double BufferedAudio::ClipLengthSeconds() const
{
    return m_clip ? m_clip->length() : 0.0;
}

double BufferedAudio::CurrentTimeSeconds() const
{
    return m_source->position();
}

void BufferedAudio::SetStopTime(double audioClockSeconds)
{
    m_source->setStopTime(audioClockSeconds);
}

void BufferedAudio::Cleanup()
{
    if (auto state = releaseAll())
        state->latch.set();
    emit loadStateChanged();
}

std::shared_ptr<BufferedAudio::LoadState> BufferedAudio::releaseAll()
{
    // Any load still running is abandoned: it makes no further change to the slot.
    ++m_generation;
    auto abandoned = std::exchange(m_pendingLoad, nullptr);

    m_source->setClip(nullptr);
    releaseTransfer();
    if (m_clip)
        m_clip->unload();
    m_clip.reset();
    m_wake.none();
    m_finishedFile.reset();

    if (m_track && !m_track->ShouldCache()) {
        const QString path = m_track->CachedAudioPath();
        const bool usedByKeptTrack = m_kept && m_kept->IsAudioFileKept(path);
        // A write still on its way lands after this clean-up: it removes its file itself.
        if (m_pendingWrite && !usedByKeptTrack)
            m_pendingWrite->unwanted = true;
        if (fileExists(path)) {
            if (usedByKeptTrack) {
                qCInfo(lcMedia).noquote() << "cached audio of" << m_track->TrackId()
                                          << "is kept: a track kept on the device uses the same file";
            } else if (m_platform.dataDir->remove(path)) {
                qCInfo(lcMedia).noquote() << "deleted cached audio of" << m_track->TrackId();
            } else {
                qCCritical(lcMedia).noquote() << "could not delete cached audio" << path;
            }
        }
    }
    m_pendingWrite.reset();
    return abandoned;
}

void BufferedAudio::bindDownloadButton(IRemoteAudioTrack *track)
{
    if (!m_downloadButton)
        return;
    disconnect(m_buttonBinding);
    if (!track)
        return;
    m_downloadButton->ChangeState(track->ShouldCache(), fileExists(track->CachedAudioPath()));
    m_buttonBinding = connect(m_downloadButton, &DownloadTrackButton::pressed, this, [this, track] {
        const bool keep = track->ToggleCacheState();
        m_downloadButton->ChangeState(keep, fileExists(track->CachedAudioPath()));
    });
}

void BufferedAudio::SetDownloadTrackButton(DownloadTrackButton *button)
{
    if (m_downloadButton)
        disconnect(m_buttonBinding);
    m_downloadButton = button;
}

void BufferedAudio::OnVolumeChanged(float volume)
{
    m_expectedVolume = volume;
    m_source->setVolume(volume);
    emit expectedVolumeChanged();
}

void BufferedAudio::SetVolumeContainerVisible(bool visible)
{
    if (m_volumeContainerVisible == visible)
        return;
    m_volumeContainerVisible = visible;
    emit volumeContainerVisibleChanged();
}

void BufferedAudio::onFrame()
{
    completionStep();
    loopVolumeStep();
    scheduleFrames();
}

void BufferedAudio::scheduleFrames()
{
    if (m_transfer || m_finishedFile)
        return m_wake.everyFrame();
    if (!m_clip || !m_source->loop() || !m_source->isPlaying())
        return m_wake.none(); // a play, a resume or a seek wakes it again
    const double p = CurrentTimeSeconds(), length = ClipLengthSeconds();
    if (p <= LOOP_FADE_SECONDS || p >= length - LOOP_FADE_SECONDS)
        return m_wake.everyFrame();
    // Never sooner than a frame, should the audio clock stand still.
    constexpr double frameSeconds = 1.0 / 60.0;
    m_wake.at(m_platform.frames->realtime() + std::max(length - LOOP_FADE_SECONDS - p, frameSeconds));
}

void BufferedAudio::completionStep()
{
    if (m_clip && m_transfer && m_transfer->isDone()) {
        if (!m_isCached && !m_transfer->hasError())
            m_finishedFile = m_transfer->handler().takeFile();
        releaseTransfer();
    }
    // The body is kept once the clip has decoded all of it: a body that decodes short of what
    // it announced was cut on the way and must not replace the kept file.
    if (m_finishedFile && m_clip && clipSettled(m_clip.get())) {
        auto file = std::move(m_finishedFile);
        if (m_clip->isLoaded() && !m_clip->isTruncated())
            writeCacheFile(std::move(file));
        else
            qCCritical(lcMedia).noquote() << "downloaded audio of" << (m_track ? m_track->TrackId() : QString())
                                          << "did not decode whole; the cached file is left as it was";
    }
}

QCoro::Task<> BufferedAudio::writeCacheFile(std::unique_ptr<IFileStream> file)
{
    const QString path = m_track ? m_track->CachedAudioPath() : QString();
    if (path.isEmpty())
        co_return; // the catalogue refused this record's path: nothing is written
    auto pending = std::make_shared<PendingWrite>();
    pending->path = path;
    pending->trackId = m_track->TrackId();
    m_pendingWrite = pending;
    IDataDirectory *dir = m_platform.dataDir;
    QPointer<BufferedAudio> self(this);
    const bool written = co_await file->commit();
    if (!written) {
        qCCritical(lcMedia).noquote() << "could not write cached audio" << path;
        co_return;
    }
    if (pending->unwanted) {
        if (dir->remove(path))
            qCInfo(lcMedia).noquote() << "deleted cached audio of" << pending->trackId;
        co_return;
    }
    if (self && self->m_pendingWrite == pending) {
        self->m_pendingWrite.reset();
        if (self->m_downloadButton && self->m_track)
            self->m_downloadButton->ChangeState(self->m_track->ShouldCache(), true);
    }
}

void BufferedAudio::loopVolumeStep()
{
    if (!m_clip || !m_source->loop())
        return;
    const float p = CurrentTime();
    const float length = ClipLength();
    if (p <= LOOP_FADE_SECONDS)
        m_source->setVolume(m_expectedVolume * std::clamp(p * 0.5f, 0.0f, 1.0f));
    else if (p >= length - LOOP_FADE_SECONDS)
        m_source->setVolume(m_expectedVolume * std::clamp((length - p) * 0.5f, 0.0f, 1.0f));
}

} // namespace dz
