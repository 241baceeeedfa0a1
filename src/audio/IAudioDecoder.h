#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

class QObject;

namespace dz {

class AudioClip;
class ClipData;

// The decoding of one clip: fed bytes (or a file) on the main thread, it fills the clip's sample
// store and tells the clip of its progress through AudioClip::decoderNews() on the main thread.
class IClipDecoder {
public:
    struct Status {
        bool done = false; // all decoded, the sample store complete
        bool failed = false; // nothing decodable
        bool truncated = false; // decoded whole but shorter than the stream said it was
        QString error;
        int sourceRate = 0;
    };
    virtual ~IClipDecoder() = default;
    virtual void setTotalBytes(qint64 bytes) = 0;
    virtual void append(const QByteArray &bytes) = 0;
    virtual void setFile(const QString &path) = 0;
    virtual void finish() = 0;
    virtual void abandon() = 0;
    // No more work, no more news.
    virtual void cancel() = 0;
    virtual Status status() const = 0;
    // The clip has read the news posted so far.
    virtual void newsTaken() { }
    // Whether the clip's exact length and soundness are wanted as soon as the body is complete
    // (true) or may wait until playback reaches the end (a music loop read from the device,
    // which nothing waits on). A decoder that keeps everything knows them at once anyway.
    virtual void setLengthWantedEarly(bool) { }
};

// Makes the decoders of clips: MPEG audio on a decoding pool in the app, scripted in tests.
class IAudioDecoder {
public:
    virtual ~IAudioDecoder() = default;
    virtual std::shared_ptr<IClipDecoder> createClipDecoder(std::shared_ptr<ClipData> data, AudioClip *clip) = 0;
};

} // namespace dz
