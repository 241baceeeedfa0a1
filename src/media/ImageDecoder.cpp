#include "ImageDecoder.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace dz {

QCoro::Task<QImage> ImageDecoder::decode(QByteArray bytes)
{
    if (bytes.isEmpty())
        co_return QImage();
    co_return co_await QtConcurrent::run([bytes = std::move(bytes)] { return QImage::fromData(bytes); });
}

} // namespace dz
