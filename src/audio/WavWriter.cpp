/*
 * Writes float frames as a 16-bit stereo WAV file through a QSaveFile. open() writes a header with
 * a data size of zero, write() converts samples into m_pending and flushes it when full, and
 * close() writes the tail, puts the real sizes into the header and commits. After an error close()
 * does not commit, and errorString() tells why.
 */
#include "audio/WavWriter.h"
#include "audio/Pcm16.h"
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <vector>

namespace dz {

namespace {

QByteArray header(int rate, quint32 dataBytes)
{
    QByteArray h(44, '\0');
    auto *p = reinterpret_cast<uchar *>(h.data());
    auto put32 = [p](int at, quint32 v) { qToLittleEndian<quint32>(v, p + at); };
    auto put16 = [p](int at, quint16 v) { qToLittleEndian<quint16>(v, p + at); };
    memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so it is the other 36 header bytes plus the
    // data: 176400 data bytes give 176436.
    put32(4, 36 + dataBytes);
    memcpy(p + 8, "WAVEfmt ", 8);
    put32(16, 16); // fmt chunk size
    put16(20, 1); // PCM
    put16(22, 2); // channels
    put32(24, quint32(rate));
    put32(28, quint32(rate) * 4); // byte rate
    put16(32, 4); // block align
    put16(34, 16); // bits per sample
    memcpy(p + 36, "data", 4);
    put32(40, dataBytes);
    return h;
}

// The largest data size for which 36 + dataBytes still fits the header's 32-bit field: 1073741814
// whole frames of 4 bytes.
constexpr qint64 kMaxDataBytes = 0xFFFFFFFFLL - 36;

} // namespace

WavWriter::WavWriter(int sampleRate) : m_rate(sampleRate)
{ }

WavWriter::~WavWriter() = default; // an unclosed file is discarded

bool WavWriter::open(const QString &path)
{
    m_file = std::make_unique<QSaveFile>(path);
    m_frames = 0;
    m_error.clear();
    if (!m_file->open(QIODevice::WriteOnly) || m_file->write(header(m_rate, 0)) != 44) {
        m_error = m_file->errorString();
        m_file.reset();
        return false;
    }
    return true;
}

bool WavWriter::write(const float *frames, qint64 frameCount)
{
    if (!m_file)
        return false;
    if ((m_frames + frameCount) * 4 > kMaxDataBytes) {
        m_error = QStringLiteral("WAV file would exceed 4 GiB");
        m_file->cancelWriting();
        return false;
    }
    // Converted into a large buffer and written a few hundred kilobytes at a time: a long
    // render is millions of small frames.
    const qint64 samples = frameCount * 2;
    for (qint64 done = 0; done < samples;) {
        // There is room at each turn, since a full buffer is flushed at once and flush() sets the
        // count back to zero.
        const qint64 n = std::min<qint64>(samples - done, qint64(m_pending.size()) - m_pendingCount);
        toPcm16LittleEndian(frames + done, m_pending.data() + m_pendingCount, n);
        m_pendingCount += n;
        done += n;
        if (m_pendingCount == qint64(m_pending.size()) && !flush())
            return false;
    }
    // Counts frames that may still wait in m_pending; close() flushes them before it uses this
    // number.
    m_frames += frameCount;
    return true;
}

bool WavWriter::flush()
{
    const qint64 bytes = m_pendingCount * qint64(sizeof(qint16));
    m_pendingCount = 0;
    if (bytes > 0 && m_file->write(reinterpret_cast<const char *>(m_pending.data()), bytes) != bytes) {
        m_error = m_file->errorString();
        m_file->cancelWriting();
        m_file.reset();
        return false;
    }
    return true;
}

bool WavWriter::close()
{
    if (!m_file)
        return false;
    // The tail must be flushed before the seek, or the waiting samples would land on the header.
    bool ok = m_error.isEmpty() && flush() && m_file && m_file->seek(0) &&
        m_file->write(header(m_rate, quint32(m_frames * 4))) == 44;
    ok = ok && m_file->commit();
    if (!ok && m_error.isEmpty())
        m_error = m_file->errorString();
    if (m_file && !ok && m_error.isEmpty())
        m_error = m_file->errorString();
    m_file.reset();
    return ok;
}

} // namespace dz
