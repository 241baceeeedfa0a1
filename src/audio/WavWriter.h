#pragma once
#include <QString>
#include <memory>
#include <vector>

class QSaveFile;

namespace dz {

// Writes 16-bit stereo PCM WAV from float frames. The file appears whole at
// close() (written beside it and renamed), never half-written.
class WavWriter {
public:
    explicit WavWriter(int sampleRate = 44100);
    ~WavWriter();

    bool open(const QString &path);
    // Interleaved stereo floats, clipped to [-1, 1].
    bool write(const float *frames, qint64 frameCount);
    // Fills in the sizes and commits the file. False when anything failed.
    bool close();
    qint64 framesWritten() const { return m_frames; }
    QString errorString() const { return m_error; }

private:
    bool flush();

    int m_rate;
    std::vector<qint16> m_pending = std::vector<qint16>(size_t(128 * 1024));
    qint64 m_pendingCount = 0;
    std::unique_ptr<QSaveFile> m_file;
    qint64 m_frames = 0;
    QString m_error;
};

} // namespace dz
