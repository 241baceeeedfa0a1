#pragma once
#include <QtGlobal>
#include <vector>

namespace dz {

// Streaming sample-rate converter (4-point Catmull-Rom interpolation) for
// interleaved float frames. Output frame n sits at input position
// n * inRate / outRate, computed exactly in integers so long files never
// drift; the whole stream yields round(inputFrames * outRate / inRate) frames.
class Resampler {
public:
    Resampler(int inRate, int outRate, int channels);

    void push(const float *in, qint64 frames, std::vector<float> &out);
    // End of input: emits the remaining frames, holding the last input frame.
    void finish(std::vector<float> &out);

    qint64 outputFrames() const { return m_outCount; }

private:
    float sampleAt(qint64 frame, int channel) const;
    void emitUpTo(qint64 outEnd, std::vector<float> &out);

    qint64 m_inRate;
    qint64 m_outRate;
    int m_channels;
    std::vector<float> m_in; // input frames from m_base onwards
    qint64 m_base = 0;
    qint64 m_inTotal = 0;
    qint64 m_outCount = 0;
};

} // namespace dz
