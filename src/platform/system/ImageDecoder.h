#pragma once
#include "platform/system/IImageDecoder.h"

namespace dz {

class ITaskRunner;

// The largest picture decoded: a few kilobytes can claim a picture of gigabytes.
struct ImageDecodeLimits {
    int maxSide = 16384;
    qint64 maxPixels = qint64(24) * 1000 * 1000;
};

// Decodes through the task runner and hands the picture back on the main loop. A picture
// whose header promises more pixels than the limits is refused before any pixel memory is taken.
class ImageDecoder : public IImageDecoder {
public:
    using Limits = ImageDecodeLimits;
    // Not owned; it outlives the decoder.
    explicit ImageDecoder(ITaskRunner &tasks, Limits limits = {}) : m_tasks(tasks), m_limits(limits) { }
    QCoro::Task<QImage> decode(QByteArray bytes) override;

    // The decoding itself, on the calling thread.
    static QImage decodeNow(const QByteArray &bytes, const Limits &limits);

private:
    ITaskRunner &m_tasks;
    Limits m_limits;
};

} // namespace dz
