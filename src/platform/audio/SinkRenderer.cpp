/*
 * Feeds a Qt audio sink in pull mode: startSink settles on a stereo format, opens this device for
 * reading and hands it to the sink, whose reads land in readData. Each read renders the mixer into
 * a float scratch buffer, then copies or converts the result. The format chosen at the start sets
 * the frame size and the conversion, so a read before startSink yields no bytes. On the way down
 * the sink is stopped before the device it reads from is closed.
 */
#include "platform/audio/SinkRenderer.h"
#include "platform/audio/Pcm16.h"
#include "platform/PlatformLog.h"
#include "platform/audio/AudioMixer.h"
#include <QAudioSink>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace dz {

namespace {
// Frames per render call; the scratch buffer holds two floats for each, 16384 in all, so no piece
// may be larger.
constexpr qint64 kPieceFrames = 8192;
}

SinkRenderer::SinkRenderer(std::shared_ptr<AudioMixer> mixer, const QAudioDevice &device, int rate, int bufferFrames)
    : m_mixer(std::move(mixer)), m_device(device), m_rate(rate), m_bufferFrames(bufferFrames),
      m_scratch(size_t(2 * kPieceFrames))
{
}

SinkRenderer::~SinkRenderer()
{
    stopSink();
}

bool SinkRenderer::startSink()
{
    m_format.setSampleRate(m_rate);
    m_format.setChannelCount(2);
    m_format.setSampleFormat(QAudioFormat::Float);
    if (!m_device.isFormatSupported(m_format))
        m_format.setSampleFormat(QAudioFormat::Int16);
    if (!m_device.isFormatSupported(m_format)) {
        m_error = QStringLiteral("the sound output refuses %1 Hz stereo").arg(m_rate);
        return false;
    }
    // The sink reads from this device, so it has to be open before the sink starts.
    open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(m_device, m_format);
    m_sink->setBufferSize(m_format.bytesForFrames(m_bufferFrames));
    m_sink->start(this);
    if (m_sink->error() != QAudio::NoError) {
        m_error = QStringLiteral("the sound output failed to start (error %1)").arg(int(m_sink->error()));
        m_sink.reset();
        close();
        return false;
    }
    qCInfo(lcPlatform).noquote() << "audio: playing on" << m_device.description() << m_rate << "Hz"
                                 << (m_format.sampleFormat() == QAudioFormat::Float ? "float" : "16-bit");
    return true;
}

void SinkRenderer::stopSink()
{
    if (m_sink) {
        m_sink->stop();
        m_sink.reset();
    }
    if (isOpen())
        close();
}

qint64 SinkRenderer::bytesAvailable() const
{
    // An endless source: the mixer always has frames to give.
    return m_format.bytesForFrames(kPieceFrames) + QIODevice::bytesAvailable();
}

qint64 SinkRenderer::readData(char *data, qint64 maxlen)
{
    const int bytesPerFrame = m_format.bytesPerFrame();
    if (bytesPerFrame <= 0)
        return 0;
    // Part of a frame at the end is left out: 100000 bytes of 16-bit stereo, at 4 bytes a frame,
    // give 25000 frames, rendered as three pieces of 8192 and one of 424.
    const qint64 frames = maxlen / bytesPerFrame;
    const bool isFloat = m_format.sampleFormat() == QAudioFormat::Float;
    qint64 done = 0;
    while (done < frames) {
        const qint64 n = std::min(kPieceFrames, frames - done);
        m_mixer->render(m_scratch.data(), n);
        char *dst = data + done * bytesPerFrame;
        if (isFloat) {
            std::memcpy(dst, m_scratch.data(), size_t(n) * 2 * sizeof(float));
        } else {
            auto *s = reinterpret_cast<qint16 *>(dst);
            for (qint64 k = 0; k < 2 * n; ++k)
                s[k] = toPcm16(m_scratch[size_t(k)]);
        }
        done += n;
    }
    return frames * bytesPerFrame;
}

} // namespace dz
