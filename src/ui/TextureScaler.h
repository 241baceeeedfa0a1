#pragma once
#include <QCoro/QCoroTask>
#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>
#include <variant>

namespace dz {

class ITaskRunner;
class Picture;

enum class FilterMode { Point, Bilinear, Trilinear };

// Picture scaling and cropping. Scaling runs on a worker thread on QImage (the
// software renderer has no graphics device to lend) and comes back to the main
// loop. Trilinear: a mipmap chain of 2x2 box halvings, bilinear samples from
// the two levels nearest the shrink factor, blended linearly between them.
// Pixel rows count from the bottom, as in a texture: y 0 is the bottom row.
namespace TextureScaler {

// The scaling itself, on the calling thread. A null result for a bad size.
QImage scaleImage(const QImage &src, int width, int height, FilterMode mode);

// A new picture of width x height. Fails (throws std::invalid_argument) for an
// empty source or a size below 1.
QCoro::Task<QImage> scaled(ITaskRunner &tasks, QImage src, int width, int height, FilterMode mode);
// The same picture object, resized. Nothing happens when it is freed meanwhile.
QCoro::Task<> scale(ITaskRunner &tasks, Picture *picture, int width, int height, FilterMode mode);

struct CropError {
    QString message;
};
// The block whose lower-left pixel is (floor x, floor y), floor width by floor
// height; a block that reaches outside the picture is an error.
std::variant<QImage, CropError> crop(const QImage &src, const QRectF &rect);

} // namespace TextureScaler
} // namespace dz
