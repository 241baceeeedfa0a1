#pragma once
#include <QByteArray>
#include <QPointer>
#include <memory>

namespace dz {

class AudioClip;

// The receiver of an audio transfer: feeds the body to a streaming MP3 clip as it arrives,
// so the clip can start before the body is complete, and keeps the raw bytes for the cache file.
class AudioDownloadHandler {
public:
    explicit AudioDownloadHandler(int outputRate);
    ~AudioDownloadHandler();

    void receive(const QByteArray &chunk, qint64 total);
    // The transfer ended: a complete body finishes the clip; a cut one keeps what was decoded.
    void complete(bool bodyComplete);

    // The clip, owned here until the slot takes it.
    AudioClip *clip() const;
    std::unique_ptr<AudioClip> takeClip();
    const QByteArray &data() const { return m_bytes; }

private:
    std::unique_ptr<AudioClip> m_owned;
    QPointer<AudioClip> m_clip;
    QByteArray m_bytes;
    bool m_completed = false;
};

} // namespace dz
