#pragma once
#include <QByteArray>
#include <QPointer>
#include <memory>

namespace dz {

class AudioClip;
class IAudioDecoder;
class IFileStream;

// The receiver of an audio transfer: feeds the body to a streaming clip as it arrives, so the
// clip can start before the body is complete, and hands the raw bytes to the file they are kept
// in (a download from the network; none for a read of the cached file) instead of holding them.
class AudioDownloadHandler {
public:
    AudioDownloadHandler(IAudioDecoder *decoder, int outputRate, std::unique_ptr<IFileStream> file);
    ~AudioDownloadHandler();

    void receive(const QByteArray &chunk, qint64 total);
    // The body is a local file of `size` bytes: the clip's decoder reads it where it lies.
    void receiveFile(const QString &path, qint64 size);
    // The transfer ended: a complete body finishes the clip; a cut one keeps what was decoded.
    void complete(bool bodyComplete);

    // The clip, owned here until the slot takes it.
    AudioClip *clip() const;
    std::unique_ptr<AudioClip> takeClip();
    // The file being written; taken by whoever commits it.
    std::unique_ptr<IFileStream> takeFile();
    qint64 bytesReceived() const { return m_received; }

private:
    std::unique_ptr<AudioClip> m_owned;
    QPointer<AudioClip> m_clip;
    std::unique_ptr<IFileStream> m_file;
    qint64 m_received = 0;
    bool m_completed = false;
};

} // namespace dz
