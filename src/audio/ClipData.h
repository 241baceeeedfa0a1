#pragma once
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>

namespace dz {

// The samples of one clip, 16-bit interleaved (mono or stereo). One writer (the decoder)
// appends and publishes the frame count with a release store; readers (the render thread)
// read up to the count they loaded with acquire. Readers never lock and never own it: the
// mixer frees a clip only after the render thread let go of it.
//
// Two forms. Whole: every frame is kept, in fixed-size chunks that never move (short clips,
// which loop from memory). Windowed: a ring of a few seconds that the decoder keeps filled
// ahead of the one reader, so a clip of any length costs the same memory. The windowed form
// counts "stream frames": the frames in the order they are played, so a looping clip's next
// pass follows its last frame in the ring (stream frame s is clip frame s mod length). A jump
// elsewhere is a seek: the reader asks for it, the decoder starts the ring over at the new
// place, and the reader holds until it has.
class ClipData {
public:
    // A chunk is 2 MiB of mono or 4 MiB of stereo samples: whole huge pages where the
    // system offers them, so an hour of audio costs a few hundred page faults, not 80 000.
    static constexpr int kChunkShift = 20;
    static constexpr qint64 kChunkFrames = qint64(1) << kChunkShift;
    static constexpr int kMaxChunks = 1 << 11; // about 13 hours at 44.1 kHz

    explicit ClipData(int rate);
    ~ClipData();
    ClipData(const ClipData &) = delete;
    ClipData &operator=(const ClipData &) = delete;

    int rate() const { return m_rate; }
    // Fixed before the first frame is published (decoder thread).
    void setChannels(int channels) { m_channels.store(channels, std::memory_order_relaxed); }
    int channels() const { return m_channels.load(std::memory_order_relaxed); }

    // Writer side, before the first frame: keep only a ring of `frames` frames.
    void setWindow(qint64 frames);
    bool isWindowed() const { return m_windowed.load(std::memory_order_acquire); }
    qint64 windowFrames() const { return m_capacity; }

    // Writer side. Returns the frames actually kept (the whole store is bounded; the ring
    // takes only what fits in front of the reader, see room()).
    qint64 append(const qint16 *interleaved, qint64 frames);
    // No more frames will come (whole), or the clip's length is known (windowed, `frames`).
    void markComplete();
    void markComplete(qint64 totalFrames);

    // Reader side.
    // Whole: frames decoded so far. Windowed: the stream frame after the last one held.
    qint64 available() const { return m_available.load(std::memory_order_acquire); }
    bool isComplete() const { return m_complete.load(std::memory_order_acquire); }
    // The clip's length in frames once complete, -1 before.
    qint64 totalFrames() const { return m_total.load(std::memory_order_acquire); }
    // Frames from `frame` (a stream frame when windowed) to the end of its chunk or of the
    // ring, and their first sample.
    const qint16 *framesAt(qint64 frame, qint64 *contiguous) const;

    // The length expected before all is decoded (seconds at rate()), 0 unknown.
    void setEstimatedSeconds(double s) { m_estimate.store(s, std::memory_order_relaxed); }
    double estimatedSeconds() const { return m_estimate.load(std::memory_order_relaxed); }

    // ---- Windowed form. ----
    // Reader: the first stream frame still held.
    qint64 windowBegin() const { return m_begin.load(std::memory_order_acquire); }
    // Reader: the ring's epoch (one per seek carried out); frames are valid for the reader only
    // while the epoch is the one it asked for.
    quint32 epoch() const { return m_epoch.load(std::memory_order_acquire); }
    // Reader: finds clip frame `frame` in the ring of the current epoch without a seek
    // (false: a seek is needed). Sets the stream frame to read from.
    bool locate(qint64 frame, quint32 *epoch, qint64 *stream) const;
    // Reader: asks the decoder to start the ring over at clip frame `frame`; returns the epoch
    // the ring will have once it has (its stream frames then equal clip frames from `frame`).
    quint32 requestSeek(qint64 frame);
    // Reader: the next stream frame it will read, in its epoch. Frees what lies before it and
    // wakes the decoder when half of the ring is free. Lock-free, no allocation.
    void setReadPosition(quint32 epoch, qint64 stream);
    // Reader: whether the clip is to go on with its next pass after its end.
    void setLoopWanted(bool loop) { m_loopWanted.store(loop, std::memory_order_relaxed); }
    bool loopWanted() const { return m_loopWanted.load(std::memory_order_relaxed); }
    // A reader that may wait (an offline render): blocks until stream frame `stream` of
    // `epoch` is held, or the decoder cannot bring it now (it waits for bytes, or is gone), or
    // the clip's end is known to lie before it. True when the frame is there.
    bool waitFor(quint32 epoch, qint64 stream, int timeoutMs = 10000) const;

    // Writer: the seek asked for and not yet carried out (frame and epoch); false when none.
    bool pendingSeek(qint64 *frame, quint32 *epoch) const;
    // Writer: carries out a seek: the ring starts over at stream frame `frame` in `epoch`.
    void restart(quint32 epoch, qint64 frame);
    // Writer: frames it may append now without overwriting what the reader still needs.
    qint64 room() const;
    // Writer: whether it can make progress without new bytes; a waiting reader gives up
    // on a writer that cannot.
    void setWriterStalled(bool stalled);
    // Writer: called (on the render thread) when the reader wants more or asked for a seek.
    // Must not block; set before the first reader comes.
    void setWakeWriter(std::function<void()> wake) { m_wakeWriter = std::move(wake); }
    // Writer: the wake-up was heard; the next one comes when the reader next asks.
    void writerAwake() { m_wakeAsked.store(false, std::memory_order_release); }

private:
    void published();
    void wakeWriter();
    qint64 readerBegin() const;

    int m_rate;
    std::atomic<int> m_channels{2};
    std::unique_ptr<std::atomic<qint16 *>[]> m_chunks;
    std::atomic<qint64> m_available{0};
    std::atomic<bool> m_complete{false};
    std::atomic<qint64> m_total{-1};
    std::atomic<double> m_estimate{0};

    // Windowed form.
    std::atomic<bool> m_windowed{false};
    qint64 m_capacity = 0;
    qint16 *m_ring = nullptr;
    size_t m_ringBytes = 0;
    std::atomic<qint64> m_begin{0};
    // Writer: the first frame it may be overwriting now (at least m_begin); a reader takes no
    // place before it.
    std::atomic<qint64> m_claim{0};
    std::atomic<quint32> m_epoch{0};
    // Reader: the seek asked for, as (epoch << 48) | frame, and its read position likewise.
    std::atomic<quint64> m_seekAsked{0};
    std::atomic<quint64> m_reader{0};
    std::atomic<bool> m_loopWanted{false};
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_wakeAsked{false};
    // Bumped on every change a waiting reader may be waiting for.
    mutable std::atomic<quint32> m_changes{0};
    std::function<void()> m_wakeWriter;
};

} // namespace dz
