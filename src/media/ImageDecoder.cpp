#include "ImageDecoder.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace dz {

QCoro::Task<QImage> ImageDecoder::decode(QByteArray bytes)
{
    if (bytes.isEmpty())
        co_return QImage();
    // The future is a named local: g++ 12 destroys a lambda's captures twice when the lambda is a
    // temporary inside a co_await expression.
    QFuture<QImage> decoding = QtConcurrent::run([bytes] { return QImage::fromData(bytes); });
    QImage image = co_await decoding;
    co_return image;
}

} // namespace dz
