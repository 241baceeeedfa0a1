#include "ImageDecoder.h"
#include "ITaskRunner.h"

namespace dz {

QCoro::Task<QImage> ImageDecoder::decode(QByteArray bytes)
{
    if (bytes.isEmpty())
        co_return QImage();
    QImage image = co_await offMainLoop(m_tasks, [bytes] { return QImage::fromData(bytes); });
    co_return image;
}

} // namespace dz
