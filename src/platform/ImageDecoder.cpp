#include "ImageDecoder.h"
#include "ITaskRunner.h"

namespace dz {

QCoro::Task<QImage> ImageDecoder::decode(QByteArray bytes)
{
    if (bytes.isEmpty())
        co_return QImage();
    // Named, not a temporary inside the co_await: g++ 12 destroys such a lambda's captures twice.
    auto work = [bytes] { return QImage::fromData(bytes); };
    auto decoding = offMainLoop(m_tasks, std::move(work));
    QImage image = co_await decoding;
    co_return image;
}

} // namespace dz
