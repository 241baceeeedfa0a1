/*
 * Mixes the playing voices' 16-bit clips into stereo float blocks, steered by commands that cross
 * from the main thread to the render thread. push() collects them, commit() copies them into the
 * ring, and render() applies what it finds there, mixes, and publishes the results for view(). The
 * hand-over rests on counts that only grow: a clip or voice number given back is stamped with the
 * number of commands pushed so far, and collect() lets it go once the applied count reaches that
 * stamp. The command that drops a clip or voice must therefore be pushed before retire() or
 * releaseVoice() is called.
 */
#include "audio/AudioMixer.h"
#include "audio/ClipData.h"
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dz {

namespace {
// The read and write counts keep growing and only the slot index wraps, so equal counts mean empty
// and a difference of 8192 means full.
constexpr qint64 kRingSize = 8192;

// Adds 16-bit frames times gain into stereo floats; four samples at a time where the processor
// can, with the very same arithmetic per sample, so both paths give the same mix.
void addMono(const qint16 *src, float *dst, qint64 frames, float gain)
{
    // Both loops share k: of 10 frames the vector loop takes 0 to 7 and the plain loop 8 and 9, or
    // all ten without SSE2.
    qint64 k = 0;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps(gain);
    for (; k + 4 <= frames; k += 4) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + k));
        // Pairing each sample with itself fills a 32-bit lane; the arithmetic shift then drops the
        // lower copy and keeps the sign: 0xFFFE becomes 0xFFFEFFFE, then -2.
        const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)), g);
        float *d = dst + 2 * k;
        // Interleaving f with itself gives f0 f0 f1 f1, the same sample for left and right.
        _mm_storeu_ps(d, _mm_add_ps(_mm_loadu_ps(d), _mm_unpacklo_ps(f, f)));
        _mm_storeu_ps(d + 4, _mm_add_ps(_mm_loadu_ps(d + 4), _mm_unpackhi_ps(f, f)));
    }
#endif
    for (; k < frames; ++k) {
        const float s = float(src[k]) * gain;
        dst[2 * k] += s;
        dst[2 * k + 1] += s;
    }
}

void addStereo(const qint16 *src, float *dst, qint64 frames, float gain)
{
    // Source and output are interleaved alike, so the loops count samples and need not tell left
    // from right.
    const qint64 samples = 2 * frames;
    qint64 k = 0;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps(gain);
    for (; k + 8 <= samples; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + k));
        const __m128 lo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)), g);
        const __m128 hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)), g);
        _mm_storeu_ps(dst + k, _mm_add_ps(_mm_loadu_ps(dst + k), lo));
        _mm_storeu_ps(dst + k + 4, _mm_add_ps(_mm_loadu_ps(dst + k + 4), hi));
    }
#endif
    for (; k < samples; ++k)
        dst[k] += float(src[k]) * gain;
}

} // namespace

// The ring gets its full size here and is not resized afterwards, so the render thread can index
// it while the main thread fills other slots.
AudioMixer::AudioMixer(int rate) : m_rate(rate), m_ring(size_t(kRingSize)), m_context(std::make_unique<QObject>())
{
    // Filled from the top down so that pop_back() hands out 0 first; low numbers keep
    // m_voicesUsed, and with it the loops in render(), short.
    for (int v = kMaxVoices - 1; v >= 0; --v)
        m_freeVoices.push_back(v);
}

// m_context is declared after the batch and the lists, so it is destroyed before them, and the
// commits and timers still aimed at it are dropped with it.
AudioMixer::~AudioMixer() = default;

int AudioMixer::allocateVoice()
{
    if (m_freeVoices.empty())
        collect();
    if (m_freeVoices.empty())
        return -1;
    const int v = m_freeVoices.back();
    m_freeVoices.pop_back();
    return v;
}

void AudioMixer::releaseVoice(int voice)
{
    // With Release pushed as the 12th command the stamp is 12, and the number can be handed out
    // again once 12 commands have been applied.
    m_releasing.push_back({voice, m_pushedCount});
}

void AudioMixer::push(const Command &command)
{
    m_batch.push_back(command);
    ++m_pushedCount;
    postCommit();
    if (m_pushListener)
        m_pushListener();
}

void AudioMixer::postCommit()
{
    // One queued call serves all commands pushed before the event loop runs it, which is what
    // gathers them into one batch.
    if (m_commitPosted)
        return;
    m_commitPosted = true;
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            // Cleared before commit(), which may have to post again; with the flag still set that
            // request would be swallowed.
            m_commitPosted = false;
            commit();
        },
        Qt::QueuedConnection);
}

void AudioMixer::commit()
{
    collect();
    if (m_batch.empty())
        return;
    const qint64 w = m_writeCount.load(std::memory_order_relaxed);
    // The acquire pairs with the release at the end of render(), so a slot is reused only after
    // its command has been read.
    const qint64 free = kRingSize - (w - m_readCount.load(std::memory_order_acquire));
    const qint64 n = qint64(m_batch.size());
    // A batch is published whole or not at all (it waits for the render
    // thread to drain the ring), so a frame's commands share one boundary.
    qint64 take = n;
    // With 192 slots free, a batch of 300 stays put and is tried again later, while one of 10000
    // sends 192 now and keeps the other 9808 in order.
    if (n > free) {
        if (n <= kRingSize) {
            postCommit();
            return;
        }
        take = free; // larger than the ring: cannot stay together
    }
    for (qint64 i = 0; i < take; ++i)
        m_ring[size_t((w + i) % kRingSize)] = m_batch[size_t(i)];
    // Stored after the slots are filled, so a render thread that sees the new count also sees the
    // commands.
    m_writeCount.store(w + take, std::memory_order_release);
    m_batch.erase(m_batch.begin(), m_batch.begin() + take);
    if (!m_batch.empty())
        postCommit();
    if (m_pushListener)
        m_pushListener();
}

void AudioMixer::retire(std::shared_ptr<ClipData> clip)
{
    if (!clip)
        return;
    // The stamp covers the command that replaced the clip only if that command was pushed first;
    // otherwise the clip could be freed while a voice still reads it.
    m_retired.push_back({std::move(clip), m_pushedCount});
}

void AudioMixer::collect()
{
    const qint64 applied = appliedCount();
    std::erase_if(m_retired, [applied](const Retired &r) { return r.safeAt <= applied; });
    std::erase_if(m_releasing, [this, applied](const std::pair<int, qint64> &r) {
        if (r.second > applied)
            return false;
        m_freeVoices.push_back(r.first);
        return true;
    });
    // The render thread does not report back when it has applied a command, so a single timer
    // polls for as long as something is still held.
    if ((!m_retired.empty() || !m_releasing.empty()) && !m_collectPosted) {
        m_collectPosted = true;
        QTimer::singleShot(50, m_context.get(), [this] {
            m_collectPosted = false;
            collect();
        });
    }
}

void AudioMixer::apply(const Command &c, qint64 now)
{
    if (c.voice < 0 || c.voice >= kMaxVoices)
        return;
    // A high-water mark that does not drop on Release, because the views of a released voice must
    // still be published with their reset values.
    m_voicesUsed = std::max(m_voicesUsed, c.voice + 1);
    Voice &v = m_voices[c.voice];
    switch (c.type) {
    case Command::SetClip:
        if (v.state == Playing)
            v.stoppedAt = now;
        v.clip = c.clip;
        v.state = Stopped;
        v.position = 0;
        v.stopSample = -1;
        v.synced = false;
        // The loop setting outlives a change of clip, so the new clip has to be told about it.
        if (v.clip && v.clip->isWindowed())
            v.clip->setLoopWanted(v.loop);
        break;
    case Command::SetLoop:
        v.loop = c.value != 0;
        if (v.clip && v.clip->isWindowed())
            v.clip->setLoopWanted(v.loop);
        break;
    case Command::SetVolume:
        v.volume = float(std::clamp(c.value, 0.0, 1.0));
        break;
    case Command::SetPosition: {
        qint64 frame = std::max<qint64>(0, std::llround(c.value * rate()));
        // At 44100 Hz, 7 s into a looping clip of 5 s is frame 308700 % 220500 = 88200, or 2 s.
        // Without a loop the position is clamped to the end. While the length is unknown the frame
        // is kept as asked.
        if (v.clip && v.clip->isComplete()) {
            const qint64 total = v.clip->totalFrames();
            if (v.loop && total > 0)
                frame %= total;
            else
                frame = std::min(frame, total);
        }
        v.position = frame;
        v.synced = false;
        break;
    }
    // Keeps the position but clears the stop time, so a SetStopTime meant for this run has to come
    // after Play.
    case Command::Play:
        v.state = Playing;
        v.startedAt = now;
        v.stoppedAt = -1;
        v.stopSample = -1;
        break;
    case Command::Pause:
        if (v.state == Playing) {
            v.state = Paused;
            v.pausedAt = now;
        }
        break;
    case Command::Resume:
        // A stop time of 10000, paused at 4000 and resumed at 9000, moves to 15000. startedAt is
        // left alone.
        if (v.state == Paused) {
            v.state = Playing;
            // The stop time counts only while playing.
            if (v.stopSample >= 0)
                v.stopSample += now - v.pausedAt;
        }
        break;
    // A paused voice fell silent when it was paused, so that moment is reported; one already
    // stopped keeps its old stop time.
    case Command::Stop:
        if (v.state == Playing)
            v.stoppedAt = now;
        else if (v.state == Paused)
            v.stoppedAt = v.pausedAt;
        v.state = Stopped;
        v.position = 0;
        v.stopSample = -1;
        v.synced = false;
        break;
    case Command::SetStopTime:
        // An absolute time on the samplesRendered() clock, not a duration; infinity or NaN cancels
        // it.
        v.stopSample = std::isfinite(c.value) ? std::max<qint64>(0, std::llround(c.value * rate())) : -1;
        // The new time is given as of now, so Resume must shift it only by the part of the pause
        // that follows.
        if (v.state == Paused)
            v.pausedAt = now;
        break;
    case Command::Release:
        v = Voice{};
        break;
    }
}

void AudioMixer::mixVoice(Voice &v, float *out, qint64 n, qint64 blockStart)
{
    qint64 i = 0;
    const float gain = v.volume / 32768.0f;
    while (v.state == Playing) {
        // Checked before the end of the block: with a block from 1000 to 1512, a stop at 1512 is
        // reported now and not one block later.
        if (v.stopSample >= 0 && v.stopSample <= blockStart + i) {
            v.state = Stopped;
            v.stoppedAt = blockStart + i;
            v.stopSample = -1;
            break;
        }
        if (i >= n)
            break;
        const qint64 limit = v.stopSample >= 0 ? std::min(n, v.stopSample - blockStart) : n;
        ClipData *clip = v.clip;
        // A voice without a clip stays Playing in silence, so its stop time still takes effect.
        if (!clip) {
            i = limit;
            continue;
        }
        if (clip->isWindowed()) {
            if (!mixStreamed(v, out, i, limit, blockStart))
                break;
            continue;
        }
        // Completeness first: once complete, the count read after it is final.
        const bool complete = clip->isComplete();
        const qint64 avail = clip->available();
        if (v.position >= avail) {
            // Without the avail > 0 test an empty looping clip would rewind here forever.
            if (complete && v.loop && avail > 0) {
                v.position = 0;
                continue;
            }
            if (complete) {
                v.state = Stopped;
                v.stoppedAt = blockStart + i;
                v.stopSample = -1;
                break;
            }
            i = limit; // still streaming: hold the position until more is decoded
            continue;
        }
        qint64 contiguous = 0;
        const qint16 *src = clip->framesAt(v.position, &contiguous);
        // A run ends at the block or stop time, the last decoded frame or the chunk's edge,
        // whichever is nearest; the outer loop then carries on from there.
        const qint64 count = std::min({limit - i, avail - v.position, contiguous});
        float *dst = out + 2 * i;
        if (clip->channels() == 1)
            addMono(src, dst, count, gain);
        else
            addStereo(src, dst, count, gain);
        v.position += count;
        i += count;
    }
    // A loop that ended a block on its last frame reports the start again.
    if (v.loop && v.clip && v.clip->isComplete() && v.position >= v.clip->totalFrames())
        v.position = 0;
    // What the voice has read of a streamed clip is free for its decoder to fill again.
    if (v.clip && v.clip->isWindowed() && v.synced)
        v.clip->setReadPosition(v.epoch, v.stream);
}

// One step of a voice on a streamed clip: plays what its ring holds from the position on, or
// holds there until the decoder has caught up (a seek, a ring run dry). False once it stopped.
bool AudioMixer::mixStreamed(Voice &v, float *out, qint64 &i, qint64 limit, qint64 blockStart)
{
    ClipData *clip = v.clip;
    const bool complete = clip->isComplete();
    const qint64 total = complete ? clip->totalFrames() : -1;
    if (complete && v.position >= total) {
        if (v.loop && total > 0) {
            // Only the clip position wraps. With 100000 frames, position returns to 0 while stream
            // goes on from 100000, where the decoder has put the next pass.
            v.position = 0; // the ring goes on with the next pass
            return true;
        }
        v.state = Stopped;
        v.stoppedAt = blockStart + i;
        v.stopSample = -1;
        return false;
    }
    // After a new clip or position the ring is searched first; a seek, which makes the decoder
    // start over, is asked for only when the place is not held.
    if (!v.synced) {
        if (!clip->locate(v.position, &v.epoch, &v.stream)) {
            v.epoch = clip->requestSeek(v.position);
            v.stream = v.position;
        }
        v.synced = true;
    }
    if (clip->epoch() != v.epoch || v.stream >= clip->available()) {
        // Say where the voice waits: that frees the ring and wakes its decoder.
        clip->setReadPosition(v.epoch, v.stream);
        // On success i has not moved, so mixVoice() calls again and finds the frame there.
        if (m_waitForStreams && clip->waitFor(v.epoch, v.stream))
            return true;
        i = limit; // not decoded yet: hold the position
        return true;
    }
    if (v.stream < clip->windowBegin()) {
        // Overtaken by the decoder (it should never be): decode the place again.
        v.epoch = clip->requestSeek(v.position);
        v.stream = v.position;
        i = limit;
        return true;
    }
    qint64 contiguous = 0;
    const qint16 *src = clip->framesAt(v.stream, &contiguous);
    qint64 count = std::min({limit - i, clip->available() - v.stream, contiguous});
    // The ring may already hold the next pass; stopping at the clip's end lets the check above
    // decide between wrapping and stopping.
    if (total >= 0)
        count = std::min(count, total - v.position);
    const float gain = v.volume / 32768.0f;
    float *dst = out + 2 * i;
    if (clip->channels() == 1)
        addMono(src, dst, count, gain);
    else
        addStereo(src, dst, count, gain);
    v.position += count;
    v.stream += count;
    i += count;
    return true;
}

void AudioMixer::render(float *out, qint64 frames)
{
    const qint64 blockStart = m_rendered.load(std::memory_order_relaxed);
    const qint64 r = m_readCount.load(std::memory_order_relaxed);
    // Read once, so commands published while this block is mixed wait for the next one.
    const qint64 w = m_writeCount.load(std::memory_order_acquire);
    for (qint64 i = r; i < w; ++i)
        apply(m_ring[size_t(i % kRingSize)], blockStart);

    // The voices add to what is in the buffer, so it has to start at zero.
    std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
    // Voices above the highest one ever addressed have never changed: nothing to mix or publish.
    for (int k = 0; k < m_voicesUsed; ++k) {
        Voice &v = m_voices[k];
        if (v.state == Playing)
            mixVoice(v, out, frames, blockStart);
    }
    int playing = 0;
    for (int k = 0; k < m_voicesUsed; ++k) {
        const Voice &v = m_voices[k];
        playing += v.state == Playing ? 1 : 0;
        VoiceView &view = m_views[k];
        view.position.store(v.position, std::memory_order_relaxed);
        view.state.store(v.state, std::memory_order_relaxed);
        view.stopSample.store(v.stopSample, std::memory_order_relaxed);
        view.startedAt.store(v.startedAt, std::memory_order_relaxed);
        view.stoppedAt.store(v.stoppedAt, std::memory_order_relaxed);
    }
    m_playing.store(playing, std::memory_order_release);
    m_rendered.store(blockStart + frames, std::memory_order_release);
    // Stored last: once a command counts as applied, its effect on the views and m_playing is
    // visible too. Stored earlier, isIdle() could see a Play applied while m_playing was still 0.
    m_readCount.store(w, std::memory_order_release);
}

void AudioMixer::skip(qint64 frames)
{
    if (frames > 0)
        m_rendered.fetch_add(frames, std::memory_order_acq_rel);
}

} // namespace dz
