#pragma once
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>

namespace dz {

// Picture bytes to a QImage off the main loop; a null image when the bytes are not a picture.
class IImageDecoder {
public:
    virtual ~IImageDecoder() = default;
    virtual QCoro::Task<QImage> decode(QByteArray bytes) = 0;
};

} // namespace dz
