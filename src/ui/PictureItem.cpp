/*
 * Paints a picture, its rounded corners and its shade into one image and shows that as a texture.
 * Setters, size changes and the picture's own signal only set m_dirty and ask for an update.
 * updatePaintNode then renders at most once for the frame, however many changes came before it,
 * and otherwise keeps the texture it has.
 */
#include "PictureItem.h"

#include "Picture.h"
#include "UiLog.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <algorithm>
#include <cmath>

namespace dz {

PictureItem::PictureItem(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

PictureItem::~PictureItem() = default;

void PictureItem::setPicture(Picture *picture)
{
    if (m_picture == picture)
        return;
    // The old picture must no longer mark this item as dirty.
    disconnect(m_changed);
    m_picture = picture;
    if (picture)
        m_changed = connect(picture, &Picture::changed, this, [this] {
            m_dirty = true;
            update();
        });
    m_dirty = true;
    update();
    emit pictureChanged();
}

void PictureItem::setRadius(qreal radius)
{
    if (m_radius == radius)
        return;
    m_radius = radius;
    m_dirty = true;
    update();
    emit radiusChanged();
}

void PictureItem::setFillMode(FillMode mode)
{
    if (m_fillMode == mode)
        return;
    m_fillMode = mode;
    m_dirty = true;
    update();
    emit fillModeChanged();
}

void PictureItem::setShade(const QVariantList &shade)
{
    if (m_shade == shade)
        return;
    QGradientStops stops;
    for (const QVariant &entry : shade) {
        const QVariantMap stop = entry.toMap();
        const QVariant value = stop.value(QStringLiteral("color"));
        // A QColor is taken as it is; another value is read as text, such as a colour name.
        const QColor color = value.metaType() == QMetaType::fromType<QColor>() ? value.value<QColor>()
                                                                               : QColor::fromString(value.toString());
        bool isNumber = false;
        const qreal position = stop.value(QStringLiteral("position")).toReal(&isNumber);
        if (!isNumber || position < 0 || position > 1 || !color.isValid()) {
            qCCritical(lcUi) << "PictureItem: a shade stop needs a position from 0 to 1 and a colour:" << entry;
            continue;
        }
        stops.append({position, color});
    }
    // Stops may be given in any order; those at equal positions keep the order of the list.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const QGradientStop &a, const QGradientStop &b) { return a.first < b.first; });
    // The list is kept as given, skipped entries included, so the property reads back what was set
    // and the same list set again returns early without logging twice.
    m_shade = shade;
    m_shadeStops = stops;
    m_dirty = true;
    update();
    emit shadeChanged();
}

void PictureItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A pure move keeps the texture, since its pixels depend on the size and not on the position.
    if (newGeometry.size() != oldGeometry.size()) {
        m_dirty = true;
        update();
    }
}

bool PictureItem::drawsOpaque(const QImage &source) const
{
    return m_radius <= 0 && !source.hasAlphaChannel();
}

QImage PictureItem::render(const QImage &source, QSize pixels) const
{
    // Both fill modes cover every pixel, so a picture without transparency and without
    // rounded corners makes an opaque texture: the renderer then copies it instead of
    // blending it over what lies below, and skips what it hides.
    const bool opaque = drawsOpaque(source);
    // The opaque image starts with undefined pixels, which the picture drawn below covers. The
    // other one must be cleared, because the clipped corners are never painted.
    QImage out(pixels, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (!opaque)
        out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The radius is in item units and the image in device pixels: an item 100 wide drawn at 200
    // pixels turns a radius of 8 into 16. The lower bound of 1 prevents a division by zero.
    const qreal scale = pixels.width() / std::max<qreal>(1.0, width());
    if (m_radius > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), m_radius * scale, m_radius * scale);
        p.setClipPath(path);
    }
    QRectF from(QPointF(0, 0), QSizeF(source.size()));
    // Cuts the source, centred, to the target's proportions. For a 400x200 source on a 100x100
    // target, have is 2 and target is 1, so w is 200 and the cut starts at x = 100. A 200x400
    // source loses 100 rows at the top and at the bottom instead.
    if (m_fillMode == PreserveAspectCrop) {
        const qreal target = qreal(pixels.width()) / pixels.height();
        const qreal have = from.width() / from.height();
        if (have > target) {
            const qreal w = from.height() * target;
            from = QRectF((from.width() - w) / 2, 0, w, from.height());
        } else {
            const qreal h = from.width() / target;
            from = QRectF(0, (from.height() - h) / 2, from.width(), h);
        }
    }
    // Stretching a handful of pixels over a large area: smooth the few source
    // pixels first so the result is a soft blur, not blocks.
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), source, from);
    // The clip path still applies, so the shade gets the same rounded corners as the picture.
    if (!m_shadeStops.isEmpty()) {
        QLinearGradient shade(0, 0, 0, pixels.height());
        shade.setStops(m_shadeStops);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(pixels)), shade);
    }
    return out;
}

QSGNode *PictureItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    const QImage *source = m_picture ? m_picture->image() : nullptr;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so that a fraction of a pixel is still covered: a width of 100.5 at a ratio of
    // 1.5 gives 150.75, hence 151.
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    // With nothing to draw the old node is deleted and null returned, so that the scene graph
    // keeps no pointer to it.
    if (!source || source->isNull() || pixels.isEmpty()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node frees its texture when it is replaced or the node goes; a new node has none
        // yet, hence the forced render.
        node->setOwnsTexture(true);
        m_dirty = true;
    }
    if (m_dirty) {
        m_dirty = false;
        node->setTexture(window()->createTextureFromImage(render(*source, pixels)));
        node->setFiltering(QSGTexture::Linear);
    }
    node->setRect(boundingRect());
    return node;
}

} // namespace dz
