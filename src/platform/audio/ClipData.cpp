/*
 * Stores a clip's samples in chunks allocated as append() reaches them, so earlier samples keep
 * their address while the clip grows. append() copies samples first and publishes the new count
 * last; a reader loads available() and then walks framesAt() run by run below that count.
 */
#include "platform/audio/ClipData.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace dz {

namespace {

// Chunks are mapped with their pages in place (one call per chunk instead of a fault per page
// as the decoder fills it).
qint16 *allocateChunk(size_t bytes)
{
#if defined(Q_OS_LINUX)
    void *block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<qint16 *>(block);
#else
    return new qint16[bytes / sizeof(qint16)];
#endif
}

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

} // namespace

ClipData::ClipData(int rate)
    : m_rate(rate), m_chunks(new std::atomic<qint16 *>[kMaxChunks])
{
    for (int i = 0; i < kMaxChunks; ++i)
        m_chunks[i].store(nullptr, std::memory_order_relaxed);
}

// The chunk size is computed again from channels(), so the channel count must not change once a
// chunk exists, or munmap() would get the wrong length.
ClipData::~ClipData()
{
    for (int i = 0; i < kMaxChunks; ++i)
        freeChunk(m_chunks[i].load(std::memory_order_relaxed), size_t(kChunkFrames * channels()) * sizeof(qint16));
}

qint64 ClipData::append(const qint16 *interleaved, qint64 frames)
{
    const int ch = channels();
    qint64 written = m_available.load(std::memory_order_relaxed);
    qint64 done = 0;
    while (done < frames) {
        const qint64 chunk = written >> kChunkShift;
        if (chunk >= kMaxChunks)
            break;
        qint16 *block = m_chunks[chunk].load(std::memory_order_relaxed);
        if (!block) {
            block = allocateChunk(size_t(kChunkFrames * ch) * sizeof(qint16));
            m_chunks[chunk].store(block, std::memory_order_release);
        }
        const qint64 offset = written & (kChunkFrames - 1);
        // A copy stops at the chunk's end: with 1048570 frames stored, 10 more go as 6 into chunk
        // 0 and 4 into chunk 1.
        const qint64 n = std::min(frames - done, kChunkFrames - offset);
        std::memcpy(block + offset * ch, interleaved + done * ch, size_t(n * ch) * sizeof(qint16));
        done += n;
        written += n;
    }
    m_available.store(written, std::memory_order_release);
    return done;
}

void ClipData::markComplete()
{
    m_complete.store(true, std::memory_order_release);
}

// The frame must lie below available(), since later chunks may still be null. The run is measured
// to the chunk's end, not to the published count, so the caller has to cap it.
const qint16 *ClipData::framesAt(qint64 frame, qint64 *contiguous) const
{
    const qint64 chunk = frame >> kChunkShift;
    const qint64 offset = frame & (kChunkFrames - 1);
    *contiguous = kChunkFrames - offset;
    const qint16 *block = m_chunks[chunk].load(std::memory_order_acquire);
    return block + offset * channels();
}

} // namespace dz
