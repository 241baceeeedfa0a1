#pragma once
#include "audio/IAudioDecoder.h"
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <atomic>
#include <deque>
#include <memory>

class QFile;

namespace dz {

class ClipData;
class Mp3Stream;

// How much of a clip is kept decoded.
struct ClipDecoderOptions {
    // Clips shorter than this stay decoded whole (a short music loop plays from memory).
    double keepWholeBelowSeconds = 60.0;
    // Longer ones stream through a ring of this many seconds, decoded ahead of the reader.
    double windowSeconds = 5.0;
};

// Decodes one clip's MP3 bytes with libmpg123 on the decoding pool, a slice at a time so
// several clips share the workers fairly. The main thread queues bytes (a short lock around
// the queue only) and is told of news by a queued call to the target's decoderNews(); the
// render thread only wakes it, without a lock, when its clip's ring wants refilling or a seek.
//
// The bytes are kept in a temporary file (or read again from the clip's own file), never
// in memory, so a long clip can be decoded again: from its start for the next pass of a loop,
// from libmpg123's frame index after a seek. A streamed clip is also decoded once to its end
// as soon as its body is complete, counting frames without keeping them: that gives its exact
// length and tells whether it decodes whole, as the whole form learns by decoding everything.
class ClipDecoder : public IClipDecoder, public std::enable_shared_from_this<ClipDecoder> {
public:
    ClipDecoder(std::shared_ptr<ClipData> data, AudioClip *target, ClipDecoderOptions options = {});
    ~ClipDecoder() override;

    // Main thread.
    void setTotalBytes(qint64 bytes) override;
    void append(const QByteArray &bytes) override;
    void setFile(const QString &path) override; // read the file on the worker instead of append()
    void finish() override;
    void abandon() override;
    void cancel() override; // no more work, no more news; drops the samples

    Status status() const override;
    // Every decoder: true once no slice is queued or running.
    static bool waitForIdle(int timeoutMs);
    void newsTaken() override { m_newsPosted.store(false); }
    void setLengthWantedEarly(bool early) override { m_lengthWantedEarly.store(early); }

    // Any thread: queue a slice unless one is queued or running.
    void schedule();
    struct Wake;

private:
    enum class Mode { Undecided, Whole, Windowed };

    void run();
    std::unique_ptr<Mp3Stream> newStream() const;
    bool takeSource(const QString &openPath, std::deque<QByteArray> &input);
    QByteArray readSource(qint64 offset, qint64 max);
    void handleSeek();
    void playWork(qint64 &budget);
    bool flushOut();
    void decideMode();
    void passEnded();
    void measureWork(qint64 &budget);
    bool measureNeeded() const;
    bool hasWork() const;
    bool waitsForBytes() const;
    qint64 framesWaiting() const;
    void completeWhole();
    void completeMeasured(qint64 frames, bool fromTag, double tagSeconds);
    void fail(const QString &why);
    void postNews();
    void newBytesQueued();
    bool bytesQueued() const;
    void dropEverything();

    ClipDecoderOptions m_options;

    // Guarded by m_mutex: the exchange with the main thread.
    mutable QMutex m_mutex;
    std::deque<QByteArray> m_input;
    QString m_filePath;
    qint64 m_totalBytes = -1;
    bool m_finishRequested = false;
    bool m_abandonRequested = false;
    bool m_running = false;
    bool m_rerun = false;
    bool m_cancelled = false;
    bool m_finishedAll = false; // nothing more to do, ever (whole and decoded, or failed)
    Status m_status;
    AudioClip *m_target;

    std::atomic<bool> m_newsPosted{false};
    std::atomic<bool> m_lengthWantedEarly{true};
    std::shared_ptr<Wake> m_wake;

    // Worker only (one slice at a time); the main thread reaches m_data only under m_mutex and
    // before cancel(), which is when a slice may drop it.
    std::shared_ptr<ClipData> m_data;
    std::unique_ptr<QFile> m_source; // the clip's own file, or the temporary copy of its bytes
    bool m_sourceIsCopy = false;
    bool m_sourceFailed = false;
    qint64 m_sourceSize = 0;
    qint64 m_fileSize = -1; // the body's size when known (a file, or the transfer's announcement)
    bool m_bodyComplete = false;
    bool m_truncated = false;
    Mode m_mode = Mode::Undecided;

    std::unique_ptr<Mp3Stream> m_play;
    qint64 m_playOffset = 0; // bytes fed to m_play
    qint64 m_playFrame = 0; // clip frame of the next frame m_play gives
    qint64 m_discard = 0; // frames of m_play still to drop (a seek it could not make)
    size_t m_outTaken = 0; // samples of m_play->out() already stored
    bool m_passDone = false;
    bool m_passExact = true; // the pass counts clip frames from the first byte (no index seek)

    std::unique_ptr<Mp3Stream> m_measure;
    qint64 m_measureOffset = 0;
    qint64 m_measureFrames = 0;
    bool m_measured = false;
};

} // namespace dz
