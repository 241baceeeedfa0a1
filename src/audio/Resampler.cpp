/*
 * Converts the sample rate of a stream that arrives in blocks. push() appends input and emits the
 * outputs whose four neighbouring frames are all there; finish() emits the rest, with sampleAt()
 * repeating the edge frames. m_in holds just the frames still needed, and m_base is the stream
 * position of its first one.
 */
#include "audio/Resampler.h"
#include <algorithm>

namespace dz {

Resampler::Resampler(int inRate, int outRate, int channels) : m_inRate(inRate), m_outRate(outRate), m_channels(channels)
{ }

float Resampler::sampleAt(qint64 frame, int channel) const
{
    frame = std::clamp<qint64>(frame, 0, m_inTotal - 1);
    frame = std::max(frame, m_base);
    return m_in[size_t((frame - m_base) * m_channels + channel)];
}

void Resampler::emitUpTo(qint64 outEnd, std::vector<float> &out)
{
    for (; m_outCount < outEnd; ++m_outCount) {
        const qint64 num = m_outCount * m_inRate;
        const qint64 idx = num / m_outRate;
        const float t = float(num % m_outRate) / float(m_outRate);
        for (int c = 0; c < m_channels; ++c) {
            const float p0 = sampleAt(idx - 1, c), p1 = sampleAt(idx, c);
            const float p2 = sampleAt(idx + 1, c), p3 = sampleAt(idx + 2, c);
            const float a = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
            const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
            const float d = -0.5f * p0 + 0.5f * p2;
            out.push_back(((a * t + b) * t + d) * t + p1);
        }
    }
    // Keep one frame before the next output's position for the interpolation.
    const qint64 keepFrom = std::max<qint64>(0, (m_outCount * m_inRate) / m_outRate - 1);
    if (keepFrom > m_base) {
        // When the rate goes down steeply, the next output may lie beyond the input received so
        // far, so no more is dropped than is there.
        const qint64 drop = std::min(keepFrom, m_inTotal) - m_base;
        m_in.erase(m_in.begin(), m_in.begin() + drop * m_channels);
        m_base += drop;
    }
}

void Resampler::push(const float *in, qint64 frames, std::vector<float> &out)
{
    m_in.insert(m_in.end(), in, in + frames * m_channels);
    m_inTotal += frames;
    // Output n needs input up to floor(n * in / out) + 2.
    if (m_inTotal < 3)
        return;
    const qint64 lastIdx = m_inTotal - 3;
    // Rounded up, this counts the outputs whose index is at most lastIdx. From 22050 to 44100 Hz
    // with 3 frames in, lastIdx is 0 and outEnd is 2: positions 0 and 0.5.
    const qint64 outEnd = ((lastIdx + 1) * m_outRate + m_inRate - 1) / m_inRate;
    emitUpTo(std::max(outEnd, m_outCount), out);
}

void Resampler::finish(std::vector<float> &out)
{
    if (m_inTotal == 0)
        return;
    // Rounds to nearest in integers: 3 frames from 44100 to 22050 Hz are 1.5, which gives 2.
    const qint64 total = (m_inTotal * m_outRate * 2 + m_inRate) / (m_inRate * 2);
    emitUpTo(total, out);
}

} // namespace dz
