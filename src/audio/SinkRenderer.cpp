#include "audio/SinkRenderer.h"
#include "audio/Pcm16.h"
#include "platform/PlatformLog.h"
#include "audio/AudioMixer.h"
#include <QAudioSink>
#include <QIODevice>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace dz {

namespace {
// What the sink holds: enough to ride out a busy machine; a tap on play or pause is heard
// within about this much.
constexpr qint64 kBufferFrames = 16384;
// Written at a time once the sink has room for it (at most half its buffer): about ten
// wake-ups a second at 44.1 kHz.
constexpr qint64 kPieceFrames = 4096;
constexpr qint64 kMixFrames = 8192;
} // namespace

SinkRenderer::SinkRenderer(std::shared_ptr<AudioMixer> mixer, const QAudioDevice &device, int rate)
    : m_mixer(std::move(mixer)), m_device(device), m_rate(rate), m_scratch(size_t(2 * kMixFrames))
{
    setObjectName(QStringLiteral("audio"));
}

SinkRenderer::~SinkRenderer()
{
    stopSink();
}

bool SinkRenderer::startSink()
{
    start(QThread::TimeCriticalPriority);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_opened; });
    return m_ok;
}

void SinkRenderer::stopSink()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    wait();
}

bool SinkRenderer::open(QAudioSink &sink, QIODevice *&io)
{
    sink.setBufferSize(m_format.bytesForFrames(kBufferFrames));
    io = sink.start();
    if (!io || sink.error() != QAudio::NoError) {
        m_error = QStringLiteral("the sound output failed to start (error %1)").arg(int(sink.error()));
        return false;
    }
    return true;
}

void SinkRenderer::run()
{
    m_format.setSampleRate(m_rate);
    m_format.setChannelCount(2);
    m_format.setSampleFormat(QAudioFormat::Float);
    if (!m_device.isFormatSupported(m_format))
        m_format.setSampleFormat(QAudioFormat::Int16);
    std::unique_ptr<QAudioSink> sink;
    QIODevice *io = nullptr;
    bool ok = false;
    if (!m_device.isFormatSupported(m_format)) {
        m_error = QStringLiteral("the sound output refuses %1 Hz stereo").arg(m_rate);
    } else {
        sink = std::make_unique<QAudioSink>(m_device, m_format);
        ok = open(*sink, io);
    }
    if (ok) {
        qCInfo(lcPlatform).noquote() << "audio: playing on" << m_device.description() << m_rate << "Hz"
                                     << (m_format.sampleFormat() == QAudioFormat::Float ? "float" : "16-bit");
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_opened = true;
        m_ok = ok;
    }
    m_changed.notify_all();
    if (ok)
        feed(*sink, *io);
    if (sink)
        sink->stop();
}

void SinkRenderer::feed(QAudioSink &sink, QIODevice &io)
{
    const int bytesPerFrame = m_format.bytesPerFrame();
    const bool isFloat = m_format.sampleFormat() == QAudioFormat::Float;
    // The server may grant a smaller buffer than asked: the first room offered is all of it.
    // It starts playing once that is full, so the first write fills it whole.
    const qint64 buffer = std::max<qint64>(1, sink.bytesFree() / bytesPerFrame);
    const qint64 piece = std::clamp<qint64>(buffer / 2, 1, kPieceFrames);
    m_bytes.resize(size_t(buffer * bytesPerFrame));
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        const qint64 room = std::min<qint64>(sink.bytesFree() / bytesPerFrame, buffer);
        qint64 sleepFrames = piece - room;
        if (room >= piece) {
            for (qint64 done = 0; done < room;) {
                const qint64 n = std::min(kMixFrames, room - done);
                m_mixer->render(m_scratch.data(), n);
                char *dst = m_bytes.data() + done * bytesPerFrame;
                if (isFloat)
                    std::memcpy(dst, m_scratch.data(), size_t(n) * 2 * sizeof(float));
                else
                    toPcm16LittleEndian(m_scratch.data(), reinterpret_cast<qint16 *>(dst), 2 * n);
                done += n;
            }
            // The sink was offered no more than it has room for, so it takes all of it.
            io.write(m_bytes.data(), room * bytesPerFrame);
            sleepFrames = piece;
        }
        // Until a piece's worth has played out of the sink.
        const auto wait = std::chrono::microseconds(std::max<qint64>(2000, sleepFrames * 1000000 / m_rate));
        lock.lock();
        m_changed.wait_for(lock, wait, [this] { return m_stop; });
    }
}

} // namespace dz
