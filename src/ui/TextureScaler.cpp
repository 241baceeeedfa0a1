/*
 * Resamples pictures on the CPU and cuts blocks out of them. scaleImage turns the source into
 * premultiplied float levels, samples them at the centre of each target pixel and rounds the
 * result back to bytes. scaled wraps that in a job for the task runner; scale awaits scaled and
 * then puts the result into a Picture, provided it still exists. crop skips the float levels and
 * copies straight from the source, after converting bottom-based rows to the top-based rows of
 * QImage.
 */
#include "TextureScaler.h"

#include "Picture.h"
#include "platform/system/ITaskRunner.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace dz::TextureScaler {

namespace {

// Premultiplied RGBA in floats, one level of the chain.
struct Level {
    int w = 0, h = 0;
    std::vector<float> px; // 4 per pixel, rows top first
    // There is no bounds check, so callers clamp x and y first. In a level 5 pixels wide, pixel
    // (2, 1) starts at float (1 * 5 + 2) * 4 = 28.
    const float *at(int x, int y) const { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
};

Level fromImage(const QImage &image)
{
    // Premultiplied colour keeps the colour of transparent pixels from bleeding into their
    // neighbours when samples are averaged. The floats stay on the 0 to 255 scale of the bytes.
    const QImage src = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    Level l{src.width(), src.height(), {}};
    l.px.resize(size_t(l.w) * size_t(l.h) * 4);
    for (int y = 0; y < l.h; ++y) {
        const uchar *row = src.constScanLine(y);
        float *out = &l.px[size_t(y) * size_t(l.w) * 4];
        for (int i = 0; i < l.w * 4; ++i)
            out[i] = float(row[i]);
    }
    return l;
}

// One 2x2 box halving; an odd last column or row folds into its neighbour.
Level halve(const Level &in)
{
    Level l{std::max(1, in.w / 2), std::max(1, in.h / 2), {}};
    l.px.resize(size_t(l.w) * size_t(l.h) * 4);
    for (int y = 0; y < l.h; ++y) {
        // The clamp takes effect when a side is 1 pixel: both indices become 0 and that row counts
        // twice, so a 4x1 level still halves to 2x1.
        const int y0 = std::min(2 * y, in.h - 1), y1 = std::min(2 * y + 1, in.h - 1);
        for (int x = 0; x < l.w; ++x) {
            const int x0 = std::min(2 * x, in.w - 1), x1 = std::min(2 * x + 1, in.w - 1);
            const float *a = in.at(x0, y0), *b = in.at(x1, y0), *c = in.at(x0, y1), *d = in.at(x1, y1);
            float *o = &l.px[(size_t(y) * size_t(l.w) + size_t(x)) * 4];
            for (int k = 0; k < 4; ++k)
                o[k] = (a[k] + b[k] + c[k] + d[k]) * 0.25f;
        }
    }
    return l;
}

void sampleBilinear(const Level &l, float u, float v, float out[4])
{
    // Pixel centres lie at half units, hence the 0.5. In a level 4 wide, u = 0.5 gives fx = 1.5,
    // an equal mix of columns 1 and 2.
    const float fx = u * float(l.w) - 0.5f, fy = v * float(l.h) - 0.5f;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const float tx = fx - float(x0), ty = fy - float(y0);
    // Near the border x0 can be -1 or x0 + 1 can equal the width; clamping repeats the edge pixel
    // there.
    const auto cx = [&](int x) { return std::clamp(x, 0, l.w - 1); };
    const auto cy = [&](int y) { return std::clamp(y, 0, l.h - 1); };
    const float *a = l.at(cx(x0), cy(y0)), *b = l.at(cx(x0 + 1), cy(y0));
    const float *c = l.at(cx(x0), cy(y0 + 1)), *d = l.at(cx(x0 + 1), cy(y0 + 1));
    for (int k = 0; k < 4; ++k) {
        const float top = a[k] + (b[k] - a[k]) * tx;
        const float bottom = c[k] + (d[k] - c[k]) * tx;
        out[k] = top + (bottom - top) * ty;
    }
}

void samplePoint(const Level &l, float u, float v, float out[4])
{
    const int x = std::clamp(int(u * float(l.w)), 0, l.w - 1);
    const int y = std::clamp(int(v * float(l.h)), 0, l.h - 1);
    std::copy_n(l.at(x, y), 4, out);
}

} // namespace

QImage scaleImage(const QImage &src, int width, int height, FilterMode mode)
{
    if (src.isNull() || width < 1 || height < 1)
        return {};
    std::vector<Level> chain;
    chain.push_back(fromImage(src));
    // Texels per target pixel along the more shrunk axis picks the level of detail.
    const float lod = std::log2(std::max(float(src.width()) / float(width), float(src.height()) / float(height)));
    int l0 = 0, l1 = 0;
    float blend = 0.0f;
    // Enlarging or keeping the size gives a lod of 0 or less, so trilinear then acts as bilinear
    // on the full-size level.
    if (mode == FilterMode::Trilinear && lod > 0.0f) {
        // A shrink by 3 gives a lod of about 1.58: level 1 (half size) is mixed with level 2
        // (quarter size), the latter weighing about 0.58.
        l0 = int(std::floor(lod));
        blend = lod - float(l0);
        l1 = l0 + 1;
        while (int(chain.size()) <= l1 && (chain.back().w > 1 || chain.back().h > 1))
            chain.push_back(halve(chain.back()));
        const int last = int(chain.size()) - 1;
        // The chain ends at 1 x 1. Shrinking 8 x 8 to 1 x 1 has a lod of 3, and level 3 is the
        // last, so there is no level 4 to blend with.
        if (l0 >= last) {
            l0 = l1 = last;
            blend = 0.0f;
        } else {
            l1 = std::min(l1, last);
        }
    }

    QImage out(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar *row = out.scanLine(y);
        const float v = (float(y) + 0.5f) / float(height);
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) / float(width);
            float a[4], b[4];
            if (mode == FilterMode::Point) {
                samplePoint(chain[0], u, v, a);
            } else {
                sampleBilinear(chain[size_t(l0)], u, v, a);
                if (blend > 0.0f) {
                    sampleBilinear(chain[size_t(l1)], u, v, b);
                    for (int k = 0; k < 4; ++k)
                        a[k] += (b[k] - a[k]) * blend;
                }
            }
            // Rounding absorbs small float errors, and the clamp keeps the value within a byte
            // before the cast.
            for (int k = 0; k < 4; ++k)
                row[x * 4 + k] = uchar(std::clamp(std::lround(a[k]), 0L, 255L));
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QCoro::Task<QImage> scaled(ITaskRunner &tasks, QImage src, int width, int height, FilterMode mode)
{
    // Since this is a coroutine, the exception is kept in the task and reaches the caller on
    // awaiting it, not at the call.
    if (src.isNull() || width < 1 || height < 1)
        throw std::invalid_argument("a picture can only be scaled from a picture to a size of at least 1 x 1");
    // A named task: g++ 12 mishandles lambda temporaries with captures inside co_await.
    auto work = [src = std::move(src), width, height, mode] { return scaleImage(src, width, height, mode); };
    auto waiting = offMainLoop(tasks, std::move(work));
    co_return co_await waiting;
}

QCoro::Task<> scale(ITaskRunner &tasks, Picture *picture, int width, int height, FilterMode mode)
{
    // The picture can be destroyed while the worker runs; the QPointer then turns null, which is
    // why it is tested again after the await.
    QPointer<Picture> target(picture);
    if (!target || !target->image())
        throw std::invalid_argument("no picture to scale");
    auto scaling = scaled(tasks, *target->image(), width, height, mode);
    QImage result = co_await std::move(scaling);
    if (!target)
        co_return;
    if (QImage *own = target->ownedImage()) {
        *own = std::move(result);
        target->touch();
    } else {
        // A placeholder is never changed: the widget gets its own copy instead.
        target->showOwned(std::move(result));
    }
}

std::variant<QImage, CropError> crop(const QImage &src, const QRectF &rect)
{
    // Flooring comes before the checks: a width of 0.9 becomes 0 and is refused, and so is an x of
    // -0.1, which becomes -1.
    const int x = int(std::floor(rect.x())), y = int(std::floor(rect.y()));
    const int w = int(std::floor(rect.width())), h = int(std::floor(rect.height()));
    if (src.isNull() || w < 1 || h < 1 || x < 0 || y < 0 || x + w > src.width() || y + h > src.height())
        return CropError{QStringLiteral("the block %1,%2 %3x%4 reaches outside the %5x%6 picture")
                             .arg(x)
                             .arg(y)
                             .arg(w)
                             .arg(h)
                             .arg(src.width())
                             .arg(src.height())};
    // Rows count from the bottom: the block's lower-left pixel (x, y) is image row height - 1 - y.
    const int top = src.height() - y - h;
    // In a picture 100 high, y = 10 and h = 20 give top = 70: image rows 70 to 89, where row 89 is
    // the block's bottom row.
    return src.copy(x, top, w, h);
}

} // namespace dz::TextureScaler
