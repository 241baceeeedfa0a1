#include "audio/Mp3Stream.h"
#include "audio/Pcm16.h"
#include "audio/Resampler.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mpg123.h>
#include <mutex>

namespace dz {

namespace {

// LAME's fixed encoder delay (576) plus the layer III decoder delay (529) that
// mpg123 removes itself when an Info tag tells it to.
constexpr qint64 kLameEncoderDelay = 576;
constexpr qint64 kDecoderDelay = 529;
constexpr qint64 kLameLeadFrames = kLameEncoderDelay + kDecoderDelay;
// LAME pads 288 frames after the audio, then up to a whole MPEG frame.
constexpr qint64 kLamePostDelay = 288;
// The end of a LAME stream without its tag: decoded padding is quieter than
// this share of the audio just before it.
constexpr float kTailQuietShare = 0.1f;

int bytesPerSample(int encoding)
{
    return encoding == MPG123_ENC_FLOAT_32 ? int(sizeof(float)) : int(sizeof(qint16));
}

float magnitudeAt(const QByteArray &bytes, int encoding, qint64 sample)
{
    if (encoding == MPG123_ENC_FLOAT_32) {
        float v = 0;
        std::memcpy(&v, bytes.constData() + sample * qint64(sizeof v), sizeof v);
        return std::abs(v);
    }
    qint16 v = 0;
    std::memcpy(&v, bytes.constData() + sample * qint64(sizeof v), sizeof v);
    return std::abs(float(v) / 32768.0f);
}

void initLibrary()
{
#if MPG123_API_VERSION < 46
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
#endif
}

} // namespace

Mp3Stream::Mp3Stream(int outputRate) : m_outputRate(outputRate)
{
    initLibrary();
    int err = MPG123_OK;
    m_handle = mpg123_new(nullptr, &err);
    if (!m_handle) {
        m_error = QStringLiteral("MP3 decoder unavailable: %1").arg(QString::fromUtf8(mpg123_plain_strerror(err)));
        return;
    }
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_param(m_handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
    // Native rates only: other rates are converted here, not by mpg123.
    const long *rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    mpg123_format_none(m_handle);
    // 16-bit straight out at the clip's own rate; float where the resampler needs it.
    const int resampled =
        mpg123_format_support(m_handle, 44100, MPG123_ENC_FLOAT_32) ? MPG123_ENC_FLOAT_32 : MPG123_ENC_SIGNED_16;
    for (size_t i = 0; i < count; ++i)
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO,
                      rates[i] == m_outputRate ? MPG123_ENC_SIGNED_16 : resampled);
    mpg123_open_feed(m_handle);
}

Mp3Stream::~Mp3Stream()
{
    if (m_handle)
        mpg123_delete(m_handle);
}

void Mp3Stream::setFileSize(qint64 bytes)
{
    if (m_handle && bytes > 0 && !m_filesizeSet) {
        mpg123_set_filesize(m_handle, off_t(bytes));
        m_filesizeSet = true;
    }
}

void Mp3Stream::feed(const char *bytes, qint64 size)
{
    if (!m_handle || m_ended)
        return;
    if (size > 0)
        mpg123_feed(m_handle, reinterpret_cast<const unsigned char *>(bytes), size_t(size));
    drainOutput();
}

void Mp3Stream::drainOutput()
{
    alignas(float) unsigned char buffer[1152 * 2 * sizeof(float) * 4];
    int errors = 0;
    for (;;) {
        size_t done = 0;
        const int r = mpg123_read(m_handle, buffer, sizeof buffer, &done);
        if (done > 0 && m_channels > 0) {
            long rate = 0;
            int channels = 0, enc = 0;
            mpg123_getformat(m_handle, &rate, &channels, &enc);
            emitDecoded(buffer, done, enc, channels);
        }
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, enc = 0;
            mpg123_getformat(m_handle, &rate, &channels, &enc);
            if (m_channels == 0)
                m_channels = channels;
            if (int(rate) != m_rate) {
                if (m_trim != Trim::Off && m_rate > 0) {
                    // A stream that changes its rate is no plain LAME file: stop trimming.
                    m_trim = Trim::Off;
                    releaseHeld(false, false);
                }
                if (m_resampler) {
                    m_resampled.clear();
                    m_resampler->finish(m_resampled);
                    storeFloat(nullptr, 0, m_channels);
                }
                m_rate = int(rate);
                m_resampler.reset();
                if (m_rate != m_outputRate)
                    m_resampler = std::make_unique<Resampler>(m_rate, m_outputRate, m_channels);
            }
        } else if (r == MPG123_NEED_MORE) {
            break;
        } else if (r == MPG123_DONE) {
            m_ended = true;
            break;
        } else if (r == MPG123_ERR) {
            // Feed mode resyncs on the next good frame; give up on this slice after a few.
            if (++errors > 8)
                break;
        }
        if (m_rate > 0 && !m_estimated) {
            // mpg123 guesses from the bytes fed so far when it has neither an
            // Info frame (which carries the encoder delay) nor the body size.
            long delay = -1;
            double unused = 0;
            mpg123_getstate(m_handle, MPG123_ENC_DELAY, &delay, &unused);
            const off_t length = (delay >= 0 || m_filesizeSet) ? mpg123_length(m_handle) : off_t(-1);
            if (length > 0) {
                const qint64 lead = m_trim == Trim::Lame ? kLameLeadFrames : 0;
                m_estimate = double(std::max<qint64>(0, qint64(length) - lead)) / m_rate;
                m_estimated = true;
                m_lengthFromTag = delay >= 0;
            }
        }
    }
}

// Decoded audio passes here on its way out, so the lead and the tail of a LAME stream
// without its Info tag can be held back and cut.
void Mp3Stream::emitDecoded(const unsigned char *bytes, size_t size, int encoding, int channels)
{
    if (m_trim == Trim::Off && m_held.isEmpty()) {
        deliver(bytes, size, encoding, channels);
        return;
    }
    if (!m_held.isEmpty() && (encoding != m_heldEncoding || channels != m_heldChannels)) {
        m_trim = Trim::Off;
        releaseHeld(false, false);
        deliver(bytes, size, encoding, channels);
        return;
    }
    m_heldEncoding = encoding;
    m_heldChannels = channels;
    m_held.append(reinterpret_cast<const char *>(bytes), qsizetype(size));
    if (m_trim == Trim::Undecided)
        decideTrim();
    releaseHeld(false, false);
}

void Mp3Stream::decideTrim()
{
    // The Info tag is the stream's first frame: by the first decoded audio mpg123 has seen it.
    long delay = -1;
    double unused = 0;
    mpg123_getstate(m_handle, MPG123_ENC_DELAY, &delay, &unused);
    mpg123_frameinfo info{};
    if (delay >= 0 || mpg123_info(m_handle, &info) != MPG123_OK || info.layer != 3) {
        m_trim = Trim::Off; // mpg123 trims by the tag, or there is nothing known to trim
        return;
    }
    // No tag: LAME's delay and padding rule. LAME makes nearly every MP3 (and its
    // low bit rates are exactly where the tag does not fit); other encoders delay
    // at least as much, so nothing of their audio is lost at the start.
    const qint64 frameSamples = info.version == MPG123_1_0 ? 1152 : 576;
    m_trim = Trim::Lame;
    m_leadToSkip = kLameLeadFrames;
    if (m_estimated && m_rate > 0)
        m_estimate = std::max(0.0, m_estimate - double(kLameLeadFrames) / m_rate);
    m_tailHold = kLamePostDelay + frameSamples - kDecoderDelay;
}

// Passes on what is held beyond the lead still to skip and the tail that may be padding.
// At the end (cutQuietTail), the quiet run that ends the held tail is the padding and is
// dropped.
void Mp3Stream::releaseHeld(bool ended, bool cutQuietTail)
{
    if (m_held.isEmpty() || m_heldChannels <= 0)
        return;
    const qint64 frameBytes = qint64(m_heldChannels) * bytesPerSample(m_heldEncoding);
    qint64 frames = m_held.size() / frameBytes;
    const qint64 skip = std::min(m_leadToSkip, frames);
    m_leadToSkip -= skip;
    qint64 first = skip;
    qint64 end = frames;
    if (m_trim == Trim::Lame && !ended) {
        end = std::max(first, frames - m_tailHold);
    } else if (m_trim == Trim::Lame && cutQuietTail) {
        const float quiet = m_recentPeak * kTailQuietShare;
        const qint64 from = std::max(first, frames - m_tailHold);
        while (end > from) {
            float loudest = 0;
            for (int c = 0; c < m_heldChannels; ++c)
                loudest = std::max(loudest, magnitudeAt(m_held, m_heldEncoding, (end - 1) * m_heldChannels + c));
            if (loudest > quiet)
                break;
            --end;
        }
    }
    if (end > first) {
        // The level of the last frame's worth passed on sets what counts as quiet later.
        const qint64 look = std::max(first, end - 576);
        float peak = end - first < 576 ? m_recentPeak : 0.0f;
        for (qint64 i = look * m_heldChannels; i < end * m_heldChannels; ++i)
            peak = std::max(peak, magnitudeAt(m_held, m_heldEncoding, i));
        m_recentPeak = peak;
        deliver(reinterpret_cast<const unsigned char *>(m_held.constData() + first * frameBytes),
                size_t((end - first) * frameBytes), m_heldEncoding, m_heldChannels);
    }
    if (ended || m_trim != Trim::Lame)
        m_held.clear();
    else
        m_held.remove(0, qsizetype(end * frameBytes));
}

void Mp3Stream::deliver(const unsigned char *bytes, size_t size, int encoding, int channels)
{
    if (encoding == MPG123_ENC_SIGNED_16 && !m_resampler && channels == m_channels) {
        const auto *s = reinterpret_cast<const qint16 *>(bytes);
        m_out.insert(m_out.end(), s, s + size / sizeof(qint16));
    } else if (encoding == MPG123_ENC_FLOAT_32) {
        storeFloat(reinterpret_cast<const float *>(bytes), qint64(size / sizeof(float) / size_t(channels)), channels);
    } else {
        const auto *s = reinterpret_cast<const qint16 *>(bytes);
        const size_t n = size / sizeof(qint16);
        std::vector<float> f(n);
        for (size_t i = 0; i < n; ++i)
            f[i] = float(s[i]) / 32768.0f;
        storeFloat(f.data(), qint64(n / size_t(channels)), channels);
    }
}

// Converts to the clip's channel count and rate, then passes on 16-bit frames.
// With samples == nullptr, passes on what the resampler left in m_resampled.
void Mp3Stream::storeFloat(const float *samples, qint64 frames, int channels)
{
    const int ch = m_channels;
    std::vector<float> mixed;
    if (samples && channels != ch) {
        mixed.resize(size_t(frames * ch));
        for (qint64 i = 0; i < frames; ++i) {
            if (ch == 2) {
                mixed[size_t(2 * i)] = mixed[size_t(2 * i + 1)] = samples[i];
            } else {
                mixed[size_t(i)] = 0.5f * (samples[2 * i] + samples[2 * i + 1]);
            }
        }
        samples = mixed.data();
    }
    const float *src = samples;
    qint64 count = frames;
    if (samples && m_resampler) {
        m_resampled.clear();
        m_resampler->push(samples, frames, m_resampled);
        src = m_resampled.data();
        count = qint64(m_resampled.size()) / ch;
    } else if (!samples) {
        src = m_resampled.data();
        count = qint64(m_resampled.size()) / ch;
    }
    const size_t at = m_out.size();
    m_out.resize(at + size_t(count * ch));
    for (qint64 i = 0; i < count * ch; ++i)
        m_out[at + size_t(i)] = toPcm16(src[i]);
}

void Mp3Stream::finish(bool truncated)
{
    // A transfer cut short ends in audio, not in the encoder's padding.
    releaseHeld(true, !truncated);
    if (m_resampler) {
        m_resampled.clear();
        m_resampler->finish(m_resampled);
        storeFloat(nullptr, 0, m_channels);
    }
}

qint64 Mp3Stream::seek(qint64 frame)
{
    if (!m_handle || m_rate <= 0 || m_channels <= 0 || m_trim == Trim::Undecided)
        return -1;
    qint64 source = m_resampler ? qint64(std::llround(double(frame) * m_rate / m_outputRate)) : frame;
    if (m_trim == Trim::Lame)
        source += kLameLeadFrames;
    off_t input = 0;
    if (mpg123_feedseek(m_handle, off_t(source), SEEK_SET, &input) < 0)
        return -1;
    m_held.clear();
    m_leadToSkip = 0;
    m_out.clear();
    m_ended = false;
    if (m_resampler)
        m_resampler = std::make_unique<Resampler>(m_rate, m_outputRate, m_channels);
    return qint64(input);
}

} // namespace dz
