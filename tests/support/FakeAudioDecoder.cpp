/*
 * Decodes a made-up audio format into a ClipData and tells the AudioClip when there is news. Bytes
 * come through append(), in pieces or whole from setFile(), wait in m_pending until the header is
 * complete and then become samples. finish(), abandon() and fail() settle m_status once; after
 * that, or after cancel(), append() and end() do nothing. News goes out through post(), which
 * queues the call instead of making it inside append().
 */
#include "FakeAudioDecoder.h"

#include "audio/AudioClip.h"
#include "audio/ClipData.h"

#include <QFile>
#include <QMetaObject>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

class FakeClipDecoder : public dz::IClipDecoder, public std::enable_shared_from_this<FakeClipDecoder> {
public:
    FakeClipDecoder(std::shared_ptr<dz::ClipData> data, dz::AudioClip *clip) : m_data(std::move(data)), m_clip(clip)
    {
        m_data->setChannels(1);
    }

    void setTotalBytes(qint64 bytes) override
    {
        m_total = bytes;
        estimate();
    }
    void append(const QByteArray &bytes) override
    {
        if (m_status.done || m_cancelled)
            return;
        m_pending += bytes;
        // The header may arrive split over several calls, so nothing is decoded or removed until
        // all 8 bytes are there.
        if (!m_headerRead && m_pending.size() >= FakeAudioDecoder::kHeaderBytes) {
            if (!m_pending.startsWith("FAKE")) {
                fail(QStringLiteral("no audio frames in the data"));
                return;
            }
            m_announced = qFromLittleEndian<quint32>(m_pending.constData() + 4);
            m_pending.remove(0, FakeAudioDecoder::kHeaderBytes);
            m_headerRead = true;
            estimate();
        }
        if (!m_headerRead)
            return;
        std::vector<qint16> frames;
        frames.reserve(size_t(m_pending.size()) * FakeAudioDecoder::kFramesPerByte);
        for (char c : std::as_const(m_pending)) {
            // Byte 192 gives (192 - 128) * 256 = 16384, half of full scale; byte 0 gives -32768
            // and byte 255 gives 32512, so the result always fits 16 bits.
            const auto level = qint16((int(quint8(c)) - 128) * 256);
            frames.insert(frames.end(), FakeAudioDecoder::kFramesPerByte, level);
        }
        m_payload += m_pending.size();
        m_pending.clear();
        m_data->append(frames.data(), qint64(frames.size()));
        post();
    }
    void setFile(const QString &path) override
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("cannot read %1").arg(path));
            return;
        }
        m_total = file.size();
        append(file.readAll());
        // Has no effect if append() has already failed, because end() returns once done is set.
        finish();
    }
    void finish() override { end(false); }
    void abandon() override { end(true); }
    void cancel() override
    {
        // A call queued by post() may still be waiting with its own copy of the clip pointer; it
        // checks this flag before it uses that pointer.
        m_cancelled = true;
        m_clip = nullptr;
    }
    Status status() const override { return m_status; }

private:
    void estimate()
    {
        // The announced count replaces the guess from the total size. With neither known, m_total
        // is -1, the result is negative and no estimate is set. 200 payload bytes at 44100 Hz give
        // 200 * 441 / 44100 = 2 seconds.
        const qint64 payload = m_headerRead ? qint64(m_announced) : m_total - FakeAudioDecoder::kHeaderBytes;
        if (payload > 0)
            m_data->setEstimatedSeconds(double(payload) * FakeAudioDecoder::kFramesPerByte / m_data->rate());
    }
    void end(bool cut)
    {
        if (m_status.done || m_cancelled)
            return;
        if (m_data->available() == 0) {
            fail(cut ? QStringLiteral("transfer ended before any audio arrived")
                     : QStringLiteral("no audio frames in the data"));
            return;
        }
        m_data->markComplete();
        m_status.done = true;
        // An ordinary finish() also counts as truncated when the payload is short, for example 150
        // bytes after a header that announced 200.
        m_status.truncated = cut || m_payload < qint64(m_announced);
        m_status.sourceRate = m_data->rate();
        post();
    }
    void fail(const QString &why)
    {
        m_data->markComplete();
        m_status.done = m_status.failed = true;
        m_status.error = why;
        post();
    }
    void post()
    {
        // One queued call covers all the news up to its delivery, so several appends in a single
        // turn produce one decoderNews().
        if (m_posted || !m_clip)
            return;
        m_posted = true;
        dz::AudioClip *clip = m_clip;
        std::weak_ptr<FakeClipDecoder> weak = weak_from_this();
        QMetaObject::invokeMethod(
            clip,
            [weak, clip] {
                const auto self = weak.lock();
                if (!self)
                    return;
                // Reset before the clip is told, so that news arising inside decoderNews() can
                // queue another call.
                self->m_posted = false;
                if (!self->m_cancelled)
                    clip->decoderNews();
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<dz::ClipData> m_data;
    dz::AudioClip *m_clip;
    QByteArray m_pending;
    qint64 m_total = -1;
    qint64 m_payload = 0;
    quint32 m_announced = 0;
    bool m_headerRead = false;
    bool m_cancelled = false;
    bool m_posted = false;
    Status m_status;
};

} // namespace

std::shared_ptr<dz::IClipDecoder> FakeAudioDecoder::createClipDecoder(std::shared_ptr<dz::ClipData> data,
                                                                      dz::AudioClip *clip)
{
    ++created;
    return std::make_shared<FakeClipDecoder>(std::move(data), clip);
}

QByteArray FakeAudioDecoder::clip(double seconds, float level, int rate)
{
    // 2 seconds at 44100 Hz make 2 * 44100 / 441 = 200 payload bytes.
    const auto payload = qint64(std::llround(seconds * rate / kFramesPerByte));
    QByteArray bytes("FAKE");
    char count[4];
    qToLittleEndian<quint32>(quint32(payload), count);
    bytes.append(count, 4);
    // Level 0.5 becomes byte 192; level 1.0 would be 256, which the clamp brings down to 255.
    bytes.append(QByteArray(payload, char(std::clamp(int(std::lround(128 + level * 128)), 0, 255))));
    return bytes;
}
