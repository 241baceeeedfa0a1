#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace dz {

class ClipData;
class IAudioDecoder;
class IClipDecoder;

// A decoded clip: frames at outputRate, filled from encoded bytes as they
// arrive. appendBytes() only queues the bytes for the clip's decoder (in the
// app, libmpg123 in feed mode on a worker thread, gapless, resampling other
// rates to outputRate). Frames already decoded are playable at once by any
// AudioOutput, while the rest streams in. A short clip is kept decoded whole; a long one
// (a minute or more) keeps only a few seconds ahead of its one output, decoded again from the
// bytes for each pass of a loop or after a seek, so its memory does not grow with its length.
//
// All member functions and signals belong to the main thread.
class AudioClip : public QObject {
    Q_OBJECT
public:
    // decoder nullptr: the MP3 decoder.
    explicit AudioClip(int outputRate = 44100, QObject *parent = nullptr, IAudioDecoder *decoder = nullptr);
    ~AudioClip() override;

    // The whole body size when the transfer knows it (Content-Length): lets
    // the length be estimated from the bit rate when the file has no
    // Xing/Info frame. Optional; call before or while bytes arrive.
    void setTotalBytes(qint64 bytes);

    void appendBytes(const QByteArray &bytes);
    // The body is complete: once everything queued is decoded the clip is
    // loaded (loaded() signal), or failed when nothing could be decoded.
    void finish();
    // The transfer failed or was cut: keep what was decoded; the clip then
    // counts as loaded with that shorter length (it plays, loops over it).
    void abandon();

    int outputRate() const { return m_outputRate; }
    // Seconds. Exact once loaded (decoded frames / rate); before that the
    // Xing/Info frame's figure, else body size / bit rate; 0 while unknown.
    double length() const;
    // Seconds decoded so far, all playable. A long clip streams through a ring of a few
    // seconds: it counts the frames decoded in the order they play (the next pass of a loop,
    // or from the place of a seek on).
    double decodedSeconds() const;
    qint64 decodedFrames() const;
    // Whether only a few seconds around the play position are kept (a long clip).
    bool isStreamed() const;
    bool isLoaded() const; // body complete (or abandoned) and all of it decoded
    bool hasFailed() const; // not MPEG audio, or nothing decodable
    // Loaded, but from less than the whole stream (cut short, or shorter than it announced).
    bool isTruncated() const;
    bool isUnloaded() const { return m_unloaded; }
    // Sample rate of the source file, 0 until the first frame is decoded.
    int sourceRate() const;

    // Frees the samples: outputs that hold the clip let go of it first
    // (they fall silent). The clip cannot be refilled afterwards.
    void unload();

    // See IClipDecoder::setLengthWantedEarly: call before the body arrives.
    void setLengthWantedEarly(bool early);
    // The body is this whole local file, read by the decoder on its worker (instead of
    // appendBytes() and finish()).
    void readFile(const QString &path);
    // Streams a local file through the same decoder (read on the worker).
    static AudioClip *fromFile(const QString &path, QObject *parent = nullptr, int outputRate = 44100,
                               IAudioDecoder *decoder = nullptr);

    // For tests on a virtual clock: blocks until every byte handed to any MP3
    // clip so far is decoded (no decoding work queued or running); false on
    // time-out. The clips hear of it at the next processEvents().
    static bool waitForDecoders(int timeoutMs = 5000);

    // For AudioOutput implementations: the shared sample store (null once unloaded).
    std::shared_ptr<ClipData> data() const { return m_data; }

signals:
    void lengthKnown(double seconds); // first estimate, and again when it changes
    void progress(); // more frames decoded (coalesced, at most once per event-loop pass)
    void loaded();
    void failed(const QString &why);
    void unloading(); // emitted by unload() before the samples are dropped

public:
    // The decoder's news (main thread): more frames, the length, the end.
    void decoderNews();

private:
    int m_outputRate;
    std::shared_ptr<ClipData> m_data;
    std::shared_ptr<IClipDecoder> m_decoder;
    double m_reportedLength = 0;
    bool m_loadedReported = false;
    bool m_failedReported = false;
    bool m_unloaded = false;
    qint64 m_reportedFrames = 0;
};

} // namespace dz
