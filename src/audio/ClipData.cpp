/*
 * Stores a clip's decoded samples for one writer and one reader that share only atomics, either in
 * chunks that stay in place or in a ring that is overwritten as it is played. append() copies
 * samples first and publishes the count last, so what lies below available() can be read. In the
 * ring, the reader reports its place through setReadPosition(), and room() turns that into space
 * for the writer. A jump goes through requestSeek(), pendingSeek() and restart(), with an epoch
 * number telling both sides which ring contents a frame number belongs to.
 */
#include "audio/ClipData.h"
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace dz {

namespace {

// The epoch takes the top 16 bits and the frame the lower 48, so one atomic load yields a pair
// that belongs together.
constexpr int kEpochShift = 48;
constexpr quint64 kFrameMask = (quint64(1) << kEpochShift) - 1;
// Epochs wrap from 65535 to 0, which is why they are compared for equality only and not for order.
constexpr quint32 kEpochMask = 0xffff;

quint64 pack(quint32 epoch, qint64 frame)
{
    return (quint64(epoch & kEpochMask) << kEpochShift) | (quint64(frame) & kFrameMask);
}
quint32 epochOf(quint64 packed)
{
    return quint32(packed >> kEpochShift);
}
qint64 frameOf(quint64 packed)
{
    return qint64(packed & kFrameMask);
}

// Chunks are mapped with their pages in place (one call per chunk instead of a fault per page
// as the decoder fills it).
qint16 *allocateChunk(size_t bytes)
{
#if defined(Q_OS_LINUX)
    // Failure is turned into bad_alloc, so callers see the same exception as from new[] on other
    // systems.
    void *block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<qint16 *>(block);
#else
    return new qint16[bytes / sizeof(qint16)];
#endif
}

// On Linux the size must be the one given to allocateChunk(), as munmap() needs it to release the
// whole block.
void freeChunk(qint16 *block, size_t bytes)
{
    if (!block)
        return;
#if defined(Q_OS_LINUX)
    ::munmap(block, bytes);
#else
    Q_UNUSED(bytes);
    delete[] block;
#endif
}

// Where a reader that may wait (an offline render) sleeps until the decoder has news.
struct WaitPoint {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<int> waiters{0};
};

// One point serves all clips, so a sleeper may be woken by another clip's news and has to check
// its own condition again.
WaitPoint &waitPoint()
{
    static WaitPoint point;
    return point;
}

} // namespace

ClipData::ClipData(int rate) : m_rate(rate), m_chunks(new std::atomic<qint16 *>[kMaxChunks])
{
    // The table has its full size from the start, so readers can index it while chunks are added;
    // a null entry is a chunk not yet allocated.
    for (int i = 0; i < kMaxChunks; ++i)
        m_chunks[i].store(nullptr, std::memory_order_relaxed);
}

ClipData::~ClipData()
{
    // The size is worked out again from channels(), so the channel count must not change once a
    // chunk exists.
    for (int i = 0; i < kMaxChunks; ++i)
        freeChunk(m_chunks[i].load(std::memory_order_relaxed), size_t(kChunkFrames * channels()) * sizeof(qint16));
    freeChunk(m_ring, m_ringBytes);
}

void ClipData::setWindow(qint64 frames)
{
    // The form is settled before the first frame; a later call, or a size of zero or less, changes
    // nothing.
    if (m_windowed.load(std::memory_order_relaxed) || m_available.load(std::memory_order_relaxed) > 0 || frames <= 0)
        return;
    m_capacity = frames;
    m_ringBytes = size_t(frames * channels()) * sizeof(qint16);
    m_ring = allocateChunk(m_ringBytes);
    // Set after the ring and its capacity, so a reader that sees the clip as windowed finds both
    // in place.
    m_windowed.store(true, std::memory_order_release);
}

qint64 ClipData::append(const qint16 *interleaved, qint64 frames)
{
    const int ch = channels();
    qint64 written = m_available.load(std::memory_order_relaxed);
    if (m_windowed.load(std::memory_order_relaxed)) {
        qint64 n = std::min(frames, room());
        if (n <= 0)
            return 0;
        const qint64 oldBegin = m_begin.load(std::memory_order_relaxed);
        // With a capacity of 1000 and 1200 frames written, adding 100 means that the window must
        // begin at 300 or later.
        qint64 begin = std::max(oldBegin, written + n - m_capacity);
        if (begin > oldBegin) {
            // The room was reckoned from where the reader was; it may have stepped back since
            // (locate()) onto frames this append takes. Both sides say what they take before they
            // look at the other (claim, then read the reader; reader's place, then read the
            // claim), so either the reader sees the claim and gives up its place, or the reader's
            // new place is seen here and the append shrinks to leave it intact.
            m_claim.store(begin, std::memory_order_seq_cst);
            const qint64 reader = readerBegin();
            if (reader < begin) {
                // If the reader turns out to be at 250 in that example, n shrinks to 250 + 1000 -
                // 1200 = 50 and the window begins at 250. When nothing fits, the claim falls back
                // to the old beginning.
                n = std::max<qint64>(0, reader + m_capacity - written);
                begin = std::max(oldBegin, written + n - m_capacity);
                m_claim.store(begin, std::memory_order_seq_cst);
                if (n <= 0)
                    return 0;
            }
            // The frames about to be overwritten leave the window before they are.
            m_begin.store(begin, std::memory_order_seq_cst);
        }
        qint64 done = 0;
        while (done < n) {
            // A run that crosses the end of the ring takes two copies: with a capacity of 1000,
            // 100 frames from 950 go 50 to slot 950 and 50 to slot 0.
            const qint64 slot = (written + done) % m_capacity;
            const qint64 count = std::min(n - done, m_capacity - slot);
            std::memcpy(m_ring + slot * ch, interleaved + done * ch, size_t(count * ch) * sizeof(qint16));
            done += count;
        }
        m_available.store(written + n, std::memory_order_release);
        published();
        return n;
    }
    qint64 done = 0;
    while (done < frames) {
        // Frame 1500000 lies in chunk 1 at offset 1500000 - 1048576 = 451424.
        const qint64 chunk = written >> kChunkShift;
        // With the table full the rest is dropped, and the caller learns of it from the smaller
        // return value.
        if (chunk >= kMaxChunks)
            break;
        qint16 *block = m_chunks[chunk].load(std::memory_order_relaxed);
        if (!block) {
            block = allocateChunk(size_t(kChunkFrames * ch) * sizeof(qint16));
            m_chunks[chunk].store(block, std::memory_order_release);
        }
        const qint64 offset = written & (kChunkFrames - 1);
        const qint64 n = std::min(frames - done, kChunkFrames - offset);
        std::memcpy(block + offset * ch, interleaved + done * ch, size_t(n * ch) * sizeof(qint16));
        done += n;
        written += n;
    }
    m_available.store(written, std::memory_order_release);
    published();
    return done;
}

void ClipData::markComplete()
{
    // A windowed clip's count is in stream frames, which may span several passes, so it cannot
    // serve as the length. m_total is set before m_complete, so a reader that sees the clip
    // complete also sees its length.
    if (!m_windowed.load(std::memory_order_relaxed))
        m_total.store(m_available.load(std::memory_order_relaxed), std::memory_order_release);
    m_complete.store(true, std::memory_order_release);
    published();
}

void ClipData::markComplete(qint64 totalFrames)
{
    qint64 unknown = -1;
    // The first known length stands; a later call with another value leaves it unchanged.
    m_total.compare_exchange_strong(unknown, totalFrames, std::memory_order_acq_rel);
    m_complete.store(true, std::memory_order_release);
    published();
}

const qint16 *ClipData::framesAt(qint64 frame, qint64 *contiguous) const
{
    // The caller must have checked the frame against available(): the chunk of a frame not yet
    // decoded may be null, and a ring slot may hold older samples.
    if (m_windowed.load(std::memory_order_relaxed)) {
        const qint64 slot = frame % m_capacity;
        *contiguous = m_capacity - slot;
        return m_ring + slot * channels();
    }
    const qint64 chunk = frame >> kChunkShift;
    const qint64 offset = frame & (kChunkFrames - 1);
    *contiguous = kChunkFrames - offset;
    const qint16 *block = m_chunks[chunk].load(std::memory_order_acquire);
    return block + offset * channels();
}

bool ClipData::locate(qint64 frame, quint32 *epoch, qint64 *stream) const
{
    const quint32 e = m_epoch.load(std::memory_order_acquire);
    if (epochOf(m_seekAsked.load(std::memory_order_acquire)) != e)
        return false; // a seek is on its way: the ring is about to start over
    const qint64 begin = m_begin.load(std::memory_order_acquire);
    const qint64 end = m_available.load(std::memory_order_acquire);
    const qint64 total = m_complete.load(std::memory_order_acquire) ? m_total.load(std::memory_order_acquire) : -1;
    qint64 s = frame;
    // With a length of 1000 and a window beginning at 2300, frame 400 needs (2300 - 400 + 999) /
    // 1000 = 2 more passes and becomes stream frame 2400.
    if (total > 0 && s < begin)
        s += (begin - s + total - 1) / total * total; // the same frame in a later pass
    // s equal to end is accepted: that frame is the next to be appended, so waiting for it is
    // enough.
    if (s < begin || s > end)
        return false;
    // Take the place before checking that the decoder has not claimed it meanwhile (see append()).
    const_cast<ClipData *>(this)->m_reader.store(pack(e, s), std::memory_order_seq_cst);
    // On failure m_reader still names the refused place; the mixer follows with requestSeek(),
    // which overwrites it.
    if (m_claim.load(std::memory_order_seq_cst) > s || m_begin.load(std::memory_order_seq_cst) > s ||
        m_epoch.load(std::memory_order_acquire) != e)
        return false;
    *epoch = e;
    *stream = s;
    return true;
}

quint32 ClipData::requestSeek(qint64 frame)
{
    // Counted from the last seek asked for, not from the ring's epoch: with the ring at 3 and 4
    // already asked for, this gives 5, so the two requests stay distinct.
    const quint32 next = (epochOf(m_seekAsked.load(std::memory_order_relaxed)) + 1) & kEpochMask;
    frame = std::max<qint64>(0, frame);
    m_reader.store(pack(next, frame), std::memory_order_seq_cst);
    m_seekAsked.store(pack(next, frame), std::memory_order_release);
    wakeWriter();
    return next;
}

void ClipData::setReadPosition(quint32 epoch, qint64 stream)
{
    m_reader.store(pack(epoch, stream), std::memory_order_seq_cst);
    // Until the seek is carried out, the room in the old ring says nothing about the new place,
    // and requestSeek() has already woken the writer.
    if (epoch != m_epoch.load(std::memory_order_acquire))
        return;
    if (room() * 2 >= m_capacity)
        wakeWriter();
}

void ClipData::wakeWriter()
{
    // Further requests stay silent until writerAwake() clears the flag, so the callback does not
    // run again for every block.
    if (m_wakeAsked.exchange(true, std::memory_order_acq_rel))
        return;
    if (m_wakeWriter)
        m_wakeWriter();
}

bool ClipData::pendingSeek(qint64 *frame, quint32 *epoch) const
{
    // Each request replaces the one before, so of several quick seeks the writer sees only the
    // latest.
    const quint64 asked = m_seekAsked.load(std::memory_order_acquire);
    if (epochOf(asked) == m_epoch.load(std::memory_order_relaxed))
        return false;
    *frame = frameOf(asked);
    *epoch = epochOf(asked);
    return true;
}

void ClipData::restart(quint32 epoch, qint64 frame)
{
    // A stall belonged to the old place; left set, it would make a reader waiting in the new epoch
    // give up at once.
    m_stalled.store(false, std::memory_order_relaxed);
    m_claim.store(frame, std::memory_order_seq_cst);
    m_begin.store(frame, std::memory_order_seq_cst);
    m_available.store(frame, std::memory_order_release);
    // Stored after the window's bounds, so a reader that sees the new epoch does not meet the old
    // frame counts.
    m_epoch.store(epoch & kEpochMask, std::memory_order_release);
    published();
}

qint64 ClipData::readerBegin() const
{
    const qint64 begin = m_begin.load(std::memory_order_seq_cst);
    const qint64 end = m_available.load(std::memory_order_relaxed);
    const quint64 reader = m_reader.load(std::memory_order_seq_cst);
    // A place from another epoch cannot be compared with this window, so nothing in it counts as
    // played yet.
    if (epochOf(reader) != m_epoch.load(std::memory_order_relaxed))
        return begin;
    return std::clamp(frameOf(reader), begin, end);
}

qint64 ClipData::room() const
{
    if (!m_windowed.load(std::memory_order_relaxed))
        return std::numeric_limits<qint64>::max();
    // With a capacity of 1000, 1200 frames available and the reader at 700, 500 frames are still
    // needed and 500 may be appended.
    return m_capacity - (m_available.load(std::memory_order_relaxed) - readerBegin());
}

void ClipData::setWriterStalled(bool stalled)
{
    if (m_stalled.exchange(stalled, std::memory_order_acq_rel) != stalled)
        published();
}

void ClipData::published()
{
    m_changes.fetch_add(1, std::memory_order_release);
    WaitPoint &point = waitPoint();
    if (point.waiters.load(std::memory_order_seq_cst) > 0) {
        {
            // A waiter holds this mutex from its check until it sleeps, so passing through the
            // lock ensures that the notification does not fall between the two. It is released
            // before notifying so that the woken thread need not wait for it.
            std::lock_guard<std::mutex> lock(point.mutex);
        }
        point.changed.notify_all();
    }
}

bool ClipData::waitFor(quint32 epoch, qint64 stream, int timeoutMs) const
{
    const auto ready = [&] {
        return m_epoch.load(std::memory_order_acquire) == epoch && m_available.load(std::memory_order_acquire) > stream;
    };
    const auto hopeless = [&] {
        // A decoder that cannot go on without new bytes, in the epoch asked for.
        return m_epoch.load(std::memory_order_acquire) == epoch && m_stalled.load(std::memory_order_acquire);
    };
    if (ready())
        return true;
    WaitPoint &point = waitPoint();
    // Announced before the condition is checked again, because published() skips the notification
    // while the count is zero.
    point.waiters.fetch_add(1, std::memory_order_seq_cst);
    std::unique_lock<std::mutex> lock(point.mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ok = true;
    // Short slices: a wake-up that crossed the check costs a few milliseconds, never the deadline.
    while (!ready()) {
        if (hopeless() || std::chrono::steady_clock::now() >= deadline) {
            // The frame may have arrived between the loop's check and this one, so the answer is
            // taken afresh.
            ok = ready();
            break;
        }
        point.changed.wait_for(lock, std::chrono::milliseconds(2));
    }
    point.waiters.fetch_sub(1, std::memory_order_seq_cst);
    return ok;
}

} // namespace dz
