#pragma once
#include "TestPlatform.h"

#include "protocol/IRemoteAudioTrack.h"
#include "audio/Mpg123AudioDecoder.h"
#include "audio/OfflineAudioDevice.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Runs a task to its end: frames of virtual time, with the event loop given a moment between
// them so work handed to pool threads (decoding) can come back. Fails after `realSeconds`.
template<typename T>
std::optional<T> runTask(dz::FrameLoop &loop, QCoro::Task<T> task, double realSeconds = 20.0);

bool spinUntil(dz::FrameLoop &loop, const std::function<bool()> &pred, double realSeconds = 20.0);

// A test platform with an offline audio device kept in step with the frame clock: every frame
// renders exactly that frame's length of audio, so the audio clock and the frame clock agree.
// Clips decode with the scripted decoder (FakeAudioDecoder) unless realDecoder is set.
class MediaTestPlatform : public TestPlatform {
public:
    MediaTestPlatform();
    dz::Platform platform();
    dz::OfflineAudioDevice device{44100};
    dz::Mpg123AudioDecoder mp3;
    bool realDecoder = false;
    // Runs at the end of every frame just before its audio is rendered (e.g. to let decoding
    // catch up, so what a frame renders does not depend on the machine's speed).
    std::function<void()> beforeRender;
    // The audio of the last frame (interleaved stereo).
    std::vector<float> lastBlock;
};

// Waits (real time, bounded) until every clip given is decoded to its end or has failed.
void waitForDecoded(const QList<dz::AudioClip *> &clips, double realSeconds = 20.0);

// A playable record with a scripted address and keep-on-device mark.
class FakeTrack : public QObject, public dz::IRemoteAudioTrack {
    Q_OBJECT
public:
    FakeTrack(QString id, QString url, QString cachedPath, bool shouldCache = false);
    QString AudioUrl() const override { return url; }
    QString CachedAudioPath() const override { return cachedPath; }
    QCoro::Task<QString> GetAudioUrl() override;
    bool ShouldCache() const override { return shouldCache; }
    bool ToggleCacheState() override;
    QString TrackId() const override { return id; }

    QString id, url, cachedPath;
    bool shouldCache = false;
    bool alwaysKept = false; // a background track: the mark cannot be taken off
    double urlDelay = 0; // virtual seconds before the address is known
    int urlRequests = 0;
};

// An MP3 made at test time (sox renders the signal, lame encodes it with its gapless Info tag).
// synth: a sox synth expression such as "sine 441"; mono at `rate` Hz and `kbps`.
QByteArray makeMp3(const QString &dir, const QString &name, double seconds,
                   const QString &synth = QStringLiteral("sine 441"), int rate = 44100, int kbps = 64);

// A small picture of one colour, encoded as PNG.
QByteArray makePicture(const QColor &colour, int width = 4, int height = 3);

// Awaits the task and stores its value in *out (which must outlive it); the caller goes on at once.
template<typename T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T> *out)
{
    T value = co_await std::move(task);
    *out = std::move(value);
}

template<typename T>
std::optional<T> runTask(dz::FrameLoop &loop, QCoro::Task<T> task, double realSeconds)
{
    auto result = std::make_shared<std::optional<T>>();
    auto running = storeResult(std::move(task), result.get());
    spinUntil(
        loop, [&] { return result->has_value(); }, realSeconds);
    if (!result->has_value())
        qFatal("a task did not end in time; its frame would outlive the test");
    return std::move(*result);
}
