#pragma once
#include <QtGlobal>
#include <atomic>
#include <memory>

namespace dz {

// The samples of one clip, 16-bit interleaved (mono or stereo), in fixed-size
// chunks that never move. One writer (the decoder) appends and publishes the
// frame count with a release store; readers (the render thread) read up to
// the count they loaded with acquire. Readers never lock and never own it: the
// mixer frees a clip only after the render thread let go of it.
class ClipData {
public:
    // A chunk is 2 MiB of mono or 4 MiB of stereo samples: whole huge pages where the
    // system offers them, so an hour of audio costs a few hundred page faults, not 80 000.
    static constexpr int kChunkShift = 20;
    static constexpr qint64 kChunkFrames = qint64(1) << kChunkShift;
    static constexpr int kMaxChunks = 1 << 11;  // about 13 hours at 44.1 kHz

    explicit ClipData(int rate);
    ~ClipData();
    ClipData(const ClipData &) = delete;
    ClipData &operator=(const ClipData &) = delete;

    int rate() const { return m_rate; }
    // Fixed before the first frame is published (decoder thread).
    void setChannels(int channels) { m_channels.store(channels, std::memory_order_relaxed); }
    int channels() const { return m_channels.load(std::memory_order_relaxed); }

    // Writer side. Returns the frames actually kept (the store is bounded).
    qint64 append(const qint16 *interleaved, qint64 frames);
    // No more frames will come: the length is final.
    void markComplete();

    // Reader side.
    qint64 available() const { return m_available.load(std::memory_order_acquire); }
    bool isComplete() const { return m_complete.load(std::memory_order_acquire); }
    // Frames from `frame` to the end of its chunk, and their first sample.
    const qint16 *framesAt(qint64 frame, qint64 *contiguous) const;

    // The length expected before all is decoded (seconds at rate()), 0 unknown.
    void setEstimatedSeconds(double s) { m_estimate.store(s, std::memory_order_relaxed); }
    double estimatedSeconds() const { return m_estimate.load(std::memory_order_relaxed); }

private:
    int m_rate;
    std::atomic<int> m_channels{2};
    std::unique_ptr<std::atomic<qint16 *>[]> m_chunks;
    std::atomic<qint64> m_available{0};
    std::atomic<bool> m_complete{false};
    std::atomic<double> m_estimate{0};
};

} // namespace dz
