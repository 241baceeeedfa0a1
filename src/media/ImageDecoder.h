#pragma once
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>

namespace dz {

// Decodes picture bytes on a pool thread and hands the QImage back on the main loop,
// so a long list of entries never stalls a frame. A null image means the bytes were not a picture.
class ImageDecoder {
public:
    static QCoro::Task<QImage> decode(QByteArray bytes);
};

} // namespace dz
