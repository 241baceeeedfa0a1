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
// What the sink holds: enough to ride out a busy machine; a pause or a seek is heard within
// about this much (the server may grant less). Play after a pause is heard at once: the sink
// has run dry by then.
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

qint64 SinkRenderer::framesSinceQuiet() const
{
    const std::chrono::duration<double> slept = std::chrono::steady_clock::now() - m_quietSince;
    return std::llround(slept.count() * m_rate);
}

qint64 SinkRenderer::samplesRendered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_quiet)
        return m_mixer->samplesRendered();
    m_quietRead = m_quietBase + framesSinceQuiet();
    return m_quietRead;
}

void SinkRenderer::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_quiet)
            return;
    }
    m_changed.notify_all();
}

bool SinkRenderer::sleepWhileQuiet(std::unique_lock<std::mutex> &lock)
{
    // Checked with the lock held: a command published after this check ends the sleep below,
    // since its wake() waits for the lock.
    if (m_stop || !m_mixer->isQuiet())
        return false;
    m_quiet = true;
    m_quietBase = m_quietRead = m_mixer->samplesRendered();
    m_quietSince = std::chrono::steady_clock::now();
    // A command pushed but not yet published wakes it too early: it sleeps on until the batch
    // is published.
    m_changed.wait(lock, [this] { return m_stop || !m_mixer->isQuiet(); });
    // What the sleep would have mixed is silence: the clock moves on as if it had been, to the
    // last time read while asleep, so a command timed from that reading (a stop time of now
    // plus the session's rest) lands on the very sample it named.
    m_mixer->skip(m_quietRead - m_mixer->samplesRendered());
    m_quiet = false;
    return true;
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
    bool woken = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        const qint64 room = std::min<qint64>(sink.bytesFree() / bytesPerFrame, buffer);
        qint64 sleepFrames = piece - room;
        bool wrote = false;
        // Woken by a command: what room there is, at once, so it is heard soon.
        if (room >= (woken ? 1 : piece)) {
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
            wrote = true;
        }
        // Until a piece's worth has played out of the sink.
        const auto wait = std::chrono::microseconds(std::max<qint64>(2000, sleepFrames * 1000000 / m_rate));
        lock.lock();
        // Nothing sounds from here on: what the sink holds plays out (the last of the sound,
        // then the sink runs dry) and the thread sleeps until a command comes. The next piece
        // then starts at once instead of behind a sink full of silence.
        woken = wrote && sleepWhileQuiet(lock);
        if (!woken)
            m_changed.wait_for(lock, wait, [this] { return m_stop; });
    }
}

} // namespace dz
