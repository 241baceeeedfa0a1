#include "AudioDownloadHandler.h"

#include "platform/storage/IFileWriter.h"
#include "audio/AudioClip.h"

namespace dz {

AudioDownloadHandler::AudioDownloadHandler(IAudioDecoder *decoder, int outputRate, std::unique_ptr<IFileStream> file)
    : m_owned(std::make_unique<AudioClip>(outputRate, nullptr, decoder)), m_clip(m_owned.get()), m_file(std::move(file))
{ }

AudioDownloadHandler::~AudioDownloadHandler() = default;

void AudioDownloadHandler::receive(const QByteArray &chunk, qint64 total)
{
    if (m_completed || chunk.isEmpty())
        return;
    m_received += chunk.size();
    if (m_file)
        m_file->append(chunk);
    if (m_clip) {
        if (total > 0)
            m_clip->setTotalBytes(total);
        m_clip->appendBytes(chunk);
    }
}

void AudioDownloadHandler::receiveFile(const QString &path, qint64 size)
{
    if (m_completed || size <= 0)
        return;
    m_received += size;
    if (m_clip) {
        m_clip->setTotalBytes(size);
        m_clip->readFile(path);
    }
}

void AudioDownloadHandler::complete(bool bodyComplete)
{
    if (m_completed)
        return;
    m_completed = true;
    // Nothing arrived from a failed transfer (a refused connection, a 304): the clip was never
    // fed and is dropped unused. An empty complete body still ends the clip, as a failure.
    if (!m_clip || (m_received == 0 && !bodyComplete))
        return;
    if (bodyComplete)
        m_clip->finish();
    else
        m_clip->abandon();
}

AudioClip *AudioDownloadHandler::clip() const
{
    return m_clip.data();
}

std::unique_ptr<AudioClip> AudioDownloadHandler::takeClip()
{
    return std::move(m_owned);
}

std::unique_ptr<IFileStream> AudioDownloadHandler::takeFile()
{
    return std::move(m_file);
}

} // namespace dz
