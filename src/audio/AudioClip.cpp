/*
 * Ties a clip decoder to the sample store it fills and reports its progress as signals. Encoded
 * bytes or a file path go straight to the decoder, and the length and frame counts are read back
 * from the store. decoderNews() compares that state with what was last reported and emits only the
 * differences. After unload() both the decoder and the store are gone, so the calls that feed the
 * clip do nothing.
 */
#include "audio/AudioClip.h"
#include "platform/PlatformLog.h"
#include "audio/ClipData.h"
#include "audio/IAudioDecoder.h"
#include "audio/Mpg123AudioDecoder.h"
#include <algorithm>

namespace dz {

// m_data has to be declared before m_decoder in the class: members are initialised in that order,
// and the decoder is created with the store.
AudioClip::AudioClip(int outputRate, QObject *parent, IAudioDecoder *decoder)
    : QObject(parent), m_outputRate(outputRate), m_data(std::make_shared<ClipData>(outputRate)),
      m_decoder((decoder ? *decoder : Mpg123AudioDecoder::standard()).createClipDecoder(m_data, this))
{ }

AudioClip::~AudioClip()
{
    // The decoder is held by a shared pointer, so dropping this reference need not destroy it;
    // cancel() tells it explicitly.
    if (m_decoder)
        m_decoder->cancel();
}

void AudioClip::setTotalBytes(qint64 bytes)
{
    if (m_decoder)
        m_decoder->setTotalBytes(bytes);
}

void AudioClip::appendBytes(const QByteArray &bytes)
{
    if (m_decoder)
        m_decoder->append(bytes);
}

void AudioClip::finish()
{
    if (m_decoder)
        m_decoder->finish();
}

void AudioClip::abandon()
{
    if (m_decoder)
        m_decoder->abandon();
}

double AudioClip::length() const
{
    if (!m_data)
        return 0;
    // Frames are counted at the output rate, whatever the source's rate: 88200 frames at 44100
    // make 2 seconds.
    if (m_data->isComplete())
        return double(std::max<qint64>(0, m_data->totalFrames())) / m_outputRate;
    return m_data->estimatedSeconds();
}

double AudioClip::decodedSeconds() const
{
    return double(decodedFrames()) / m_outputRate;
}

qint64 AudioClip::decodedFrames() const
{
    return m_data ? m_data->available() : 0;
}

bool AudioClip::isStreamed() const
{
    return m_data && m_data->isWindowed();
}

bool AudioClip::isLoaded() const
{
    return m_loadedReported;
}

bool AudioClip::hasFailed() const
{
    return m_failedReported;
}

bool AudioClip::isTruncated() const
{
    return m_loadedReported && m_decoder && m_decoder->status().truncated;
}

int AudioClip::sourceRate() const
{
    return m_decoder ? m_decoder->status().sourceRate : 0;
}

void AudioClip::unload()
{
    if (m_unloaded)
        return;
    // Set before the signal, so a slot that calls unload() again returns at once.
    m_unloaded = true;
    emit unloading();
    if (m_decoder) {
        m_decoder->cancel();
        m_decoder.reset();
    }
    // This gives up only the clip's own share; the samples stay in memory while another holder of
    // data() keeps them.
    m_data.reset();
    m_loadedReported = false;
}

void AudioClip::setLengthWantedEarly(bool early)
{
    if (m_decoder)
        m_decoder->setLengthWantedEarly(early);
}

void AudioClip::readFile(const QString &path)
{
    if (m_decoder)
        m_decoder->setFile(path);
}

AudioClip *AudioClip::fromFile(const QString &path, QObject *parent, int outputRate, IAudioDecoder *decoder)
{
    auto *clip = new AudioClip(outputRate, parent, decoder);
    clip->readFile(path);
    return clip;
}

bool AudioClip::waitForDecoders(int timeoutMs)
{
    return Mpg123AudioDecoder::waitForIdle(timeoutMs);
}

void AudioClip::decoderNews()
{
    if (!m_decoder)
        return;
    m_decoder->newsTaken();
    const IClipDecoder::Status status = m_decoder->status();
    const qint64 frames = m_data->available();
    const double len = length();
    // An unknown length (0) is not announced, and an unchanged one is not repeated.
    if (len > 0 && len != m_reportedLength) {
        m_reportedLength = len;
        emit lengthKnown(len);
    }
    if (frames != m_reportedFrames) {
        m_reportedFrames = frames;
        emit progress();
    }
    if (status.failed && !m_failedReported) {
        m_failedReported = true;
        qCCritical(lcPlatform) << "audio clip failed:" << status.error;
        emit failed(status.error);
    } else if (status.done && !status.failed && !m_loadedReported) {
        m_loadedReported = true;
        emit loaded();
    }
}

} // namespace dz
