#pragma once
#include "platform/audio/IAudioDecoder.h"
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

class QObject;
class QFile;
struct mpg123_handle_struct;

namespace dz {

class ClipData;
class Resampler;

// Decodes one clip's MP3 bytes with libmpg123 in feed mode on the decoding
// pool, a slice at a time so several clips share the workers fairly. The main
// thread queues bytes (a short lock around the queue only) and is told of news
// by a queued call to the target's onDecoderNews(); the render thread never
// touches it.
class ClipDecoder : public IClipDecoder, public std::enable_shared_from_this<ClipDecoder> {
public:
    ClipDecoder(std::shared_ptr<ClipData> data, AudioClip *target);
    ~ClipDecoder() override;

    // Main thread.
    void setTotalBytes(qint64 bytes) override;
    void append(const QByteArray &bytes) override;
    void setFile(const QString &path) override;  // read the file on the worker instead of append()
    void finish() override;
    void abandon() override;
    void cancel() override;  // no more work, no more news; drops the samples

    Status status() const override;
    // Every decoder: true once no slice is queued or running.
    static bool waitForIdle(int timeoutMs);
    void newsTaken() override { m_newsPosted.store(false); }

private:
    void schedule();
    void run();
    bool decodeSlice(const QByteArray &input);
    void drainOutput();
    void emitDecoded(const unsigned char *bytes, size_t size, int encoding, int channels);
    void deliver(const unsigned char *bytes, size_t size, int encoding, int channels);
    void decideTrim();
    void releaseHeld(bool ended, bool cutQuietTail);
    void storeFloat(const float *samples, qint64 frames, int channels);
    void complete(bool truncated);
    void fail(const QString &why);
    void postNews();

    // Guarded by m_mutex: the exchange with the main thread.
    mutable QMutex m_mutex;
    std::deque<QByteArray> m_input;
    QString m_filePath;
    qint64 m_totalBytes = -1;
    bool m_finishRequested = false;
    bool m_abandonRequested = false;
    bool m_running = false;
    bool m_cancelled = false;
    Status m_status;
    AudioClip *m_target;

    std::atomic<bool> m_newsPosted{false};

    // Worker only (one slice at a time).
    std::shared_ptr<ClipData> m_data;
    mpg123_handle_struct *m_handle = nullptr;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<Resampler> m_resampler;
    std::vector<float> m_resampled;
    std::vector<qint16> m_pcm;
    int m_rate = 0;
    int m_channels = 0;
    bool m_filesizeSet = false;
    bool m_estimated = false;
    bool m_lengthFromTag = false;  // the estimate is the Info tag's exact count
    bool m_ended = false;

    // A stream without an Info tag (LAME leaves it out where its frames are
    // too small, at low bit rates) carries no gapless information, and mpg123
    // then trims nothing; LAME's own fixed delay and padding rule apply here.
    enum class Trim { Undecided, Off, Lame };
    Trim m_trim = Trim::Undecided;
    QByteArray m_held;   // decoded bytes not yet stored (the lead and a possible tail)
    int m_heldEncoding = 0;
    int m_heldChannels = 0;
    qint64 m_leadToSkip = 0;  // frames at the source rate
    qint64 m_tailHold = 0;    // frames kept back: the most padding that can follow the audio
    float m_recentPeak = 0;   // loudest sample of the last frames stored
};

} // namespace dz
