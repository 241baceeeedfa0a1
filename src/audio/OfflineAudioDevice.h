#pragma once
#include "audio/MixerAudioDevice.h"
#include <vector>

namespace dz {

class WavWriter;

// Renders only when asked, as fast as the machine allows: for tests (keep it
// in step with a virtual frame clock by rendering each frame's length) and
// for writing a session to a WAV file. Render on the thread that owns it.
class OfflineAudioDevice : public MixerAudioDevice {
    Q_OBJECT
public:
    explicit OfflineAudioDevice(int sampleRate = 44100, QObject *parent = nullptr);
    ~OfflineAudioDevice() override;

    // Commits pending commands, then mixes `frames` stereo frames. The result
    // (interleaved L R) stays valid until the next render call.
    const std::vector<float> &render(qint64 frames);
    // Renders up to the frame nearest to (total seconds asked so far), so
    // calling it with each frame's delta never drifts from the frame clock.
    const std::vector<float> &renderSeconds(double seconds);
    // Mixes into `out` (2 * frames floats) without keeping a copy.
    void renderInto(float *out, qint64 frames);

    // Every rendered frame is also written there (nullptr: none). Not owned.
    void setWavWriter(WavWriter *writer) { m_writer = writer; }
    // Skip keeping the result (benchmarks; render() then returns an empty buffer).
    void setDiscardOutput(bool discard) { m_discard = discard; }

private:
    std::vector<float> m_buffer;
    std::vector<float> m_scratch;
    double m_secondsAsked = 0;
    WavWriter *m_writer = nullptr;
    bool m_discard = false;
};

} // namespace dz
