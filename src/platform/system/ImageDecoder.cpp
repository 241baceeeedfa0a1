#include "platform/system/ImageDecoder.h"
#include "platform/system/ITaskRunner.h"
#include "platform/PlatformLog.h"

#include <QBuffer>
#include <QImageReader>

namespace dz {

QImage ImageDecoder::decodeNow(const QByteArray &bytes, const Limits &limits)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    // Four bytes a pixel is the most a decoded picture takes; the reader refuses more
    // even where the header did not tell the size.
    reader.setAllocationLimit(int(std::min<qint64>(limits.maxPixels * 4 / (1024 * 1024) + 1, 1 << 20)));
    const QSize size = reader.size();
    if (size.isValid() &&
        (size.width() > limits.maxSide || size.height() > limits.maxSide ||
         qint64(size.width()) * size.height() > limits.maxPixels)) {
        qCCritical(lcPlatform) << "picture of" << size.width() << "x" << size.height() << "pixels refused";
        return QImage();
    }
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

QCoro::Task<QImage> ImageDecoder::decode(QByteArray bytes)
{
    if (bytes.isEmpty())
        co_return QImage();
    // Named, not a temporary inside the co_await: g++ 12 destroys such a lambda's captures twice.
    auto work = [bytes, limits = m_limits] { return decodeNow(bytes, limits); };
    auto decoding = offMainLoop(m_tasks, std::move(work));
    QImage image = co_await decoding;
    co_return image;
}

} // namespace dz
