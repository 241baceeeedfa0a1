#include "audio/OfflineAudioDevice.h"
#include "audio/AudioMixer.h"
#include "audio/WavWriter.h"
#include <algorithm>
#include <cmath>

namespace dz {

namespace {
constexpr qint64 kPieceFrames = 8192;
}

OfflineAudioDevice::OfflineAudioDevice(int sampleRate, QObject *parent)
    : MixerAudioDevice(sampleRate, parent), m_scratch(size_t(2 * kPieceFrames))
{
    // As fast as the machine allows, but never faster than the decoders: a render holds
    // every frame of the session, whatever the decoding pool was busy with.
    mixer().setWaitForStreams(true);
}

OfflineAudioDevice::~OfflineAudioDevice() = default;

void OfflineAudioDevice::renderInto(float *out, qint64 frames)
{
    commit();
    mixer().render(out, frames);
    if (m_writer)
        m_writer->write(out, frames);
}

const std::vector<float> &OfflineAudioDevice::render(qint64 frames)
{
    frames = std::max<qint64>(0, frames);
    if (m_discard) {
        m_buffer.clear();
        // The first piece carries this call's commands; later pieces have none.
        for (qint64 done = 0; done < frames;) {
            const qint64 n = std::min(kPieceFrames, frames - done);
            renderInto(m_scratch.data(), n);
            done += n;
        }
        return m_buffer;
    }
    m_buffer.resize(size_t(2 * frames));
    renderInto(m_buffer.data(), frames);
    return m_buffer;
}

const std::vector<float> &OfflineAudioDevice::renderSeconds(double seconds)
{
    m_secondsAsked += std::max(0.0, seconds);
    const qint64 target = std::llround(m_secondsAsked * sampleRate());
    return render(target - samplesRendered());
}

} // namespace dz
