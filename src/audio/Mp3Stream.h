#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

struct mpg123_handle_struct;

namespace dz {

class Resampler;

// One pass of libmpg123 in feed mode over an MP3 body: bytes in, 16-bit frames at the output
// rate out (gapless, other rates resampled, LAME's delay and padding cut where the stream has
// no Info tag to say so). The same bytes always give the same frames, so a pass started over
// from the first byte repeats the first one exactly. Used by one thread at a time.
class Mp3Stream {
public:
    explicit Mp3Stream(int outputRate);
    ~Mp3Stream();
    Mp3Stream(const Mp3Stream &) = delete;
    Mp3Stream &operator=(const Mp3Stream &) = delete;

    // False when libmpg123 could not be set up (error()).
    bool isValid() const { return m_handle != nullptr; }
    QString error() const { return m_error; }

    void setFileSize(qint64 bytes);
    // Decodes what the bytes complete; the frames join out().
    void feed(const char *bytes, qint64 size);
    // The body ended: releases the held tail (its quiet padding cut unless the body was cut
    // short) and what the resampler still holds.
    void finish(bool truncated);
    // Positions the stream so that the next frame out is output frame `frame`, from
    // libmpg123's frame index. Returns the byte offset to feed from, or -1 when it cannot.
    qint64 seek(qint64 frame);

    // Decoded frames waiting to be taken, interleaved at channels().
    std::vector<qint16> &out() { return m_out; }
    int channels() const { return m_channels; } // 0 until the first frame
    int sourceRate() const { return m_rate; }
    // The length expected (seconds at the output rate), 0 while unknown; exact when it
    // comes from the stream's Info tag.
    double estimatedSeconds() const { return m_estimate; }
    bool lengthFromTag() const { return m_lengthFromTag; }
    // libmpg123 reached the stream's end by itself.
    bool ended() const { return m_ended; }

private:
    void drainOutput();
    void emitDecoded(const unsigned char *bytes, size_t size, int encoding, int channels);
    void deliver(const unsigned char *bytes, size_t size, int encoding, int channels);
    void decideTrim();
    void releaseHeld(bool ended, bool cutQuietTail);
    void storeFloat(const float *samples, qint64 frames, int channels);

    int m_outputRate;
    mpg123_handle_struct *m_handle = nullptr;
    QString m_error;
    std::unique_ptr<Resampler> m_resampler;
    std::vector<float> m_resampled;
    std::vector<qint16> m_out;
    int m_rate = 0;
    int m_channels = 0;
    bool m_filesizeSet = false;
    bool m_estimated = false;
    double m_estimate = 0;
    bool m_lengthFromTag = false;
    bool m_ended = false;

    // A stream without an Info tag (LAME leaves it out where its frames are too small, at
    // low bit rates) carries no gapless information, and mpg123 then trims nothing; LAME's
    // own fixed delay and padding rule apply here.
    enum class Trim { Undecided, Off, Lame };
    Trim m_trim = Trim::Undecided;
    QByteArray m_held; // decoded bytes not yet out (the lead and a possible tail)
    int m_heldEncoding = 0;
    int m_heldChannels = 0;
    qint64 m_leadToSkip = 0; // frames at the source rate
    qint64 m_tailHold = 0; // frames kept back: the most padding that can follow the audio
    float m_recentPeak = 0; // loudest sample of the last frames out
};

} // namespace dz
