#include "platform/audio/SinkAudioDevice.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/SinkRenderer.h"
#include <QThread>

namespace dz {

namespace {
// Enough buffered audio to ride out a busy main thread without adding
// noticeable delay to a tap on play.
constexpr int kBufferFrames = 8192;
}

SinkAudioDevice::SinkAudioDevice(const QAudioDevice &device, int sampleRate, QObject *parent)
    : MixerAudioDevice(sampleRate, parent), m_device(device), m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("audio"));
    m_thread->start(QThread::TimeCriticalPriority);
    startSink();
}

SinkAudioDevice::~SinkAudioDevice()
{
    stopSink();
    m_thread->quit();
    m_thread->wait();
}

bool SinkAudioDevice::isActive() const
{
    return m_active;
}

QString SinkAudioDevice::errorString() const
{
    return m_error;
}

void SinkAudioDevice::configurationChanged()
{
    stopSink();
    startSink();
}

void SinkAudioDevice::startSink()
{
    m_renderer = std::make_unique<SinkRenderer>(mixerHandle(), m_device, sampleRate(), kBufferFrames);
    m_renderer->moveToThread(m_thread.get());
    bool ok = false;
    QMetaObject::invokeMethod(m_renderer.get(), [this, &ok] { ok = m_renderer->startSink(); },
                              Qt::BlockingQueuedConnection);
    m_active = ok;
    m_error = ok ? QString() : m_renderer->sinkError();
}

void SinkAudioDevice::stopSink()
{
    if (!m_renderer)
        return;
    // The renderer and its sink belong to the audio thread: end them there.
    SinkRenderer *renderer = m_renderer.release();
    QMetaObject::invokeMethod(renderer, [renderer] { delete renderer; }, Qt::BlockingQueuedConnection);
    m_active = false;
}

} // namespace dz
