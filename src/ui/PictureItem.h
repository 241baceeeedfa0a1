#pragma once
#include <QGradientStops>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace dz {

class Picture;

// Draws a back end's Picture. The texture is made from the QImage itself (no
// image-provider cache in between), at the item's size, with rounded corners
// drawn into it, so it looks the same under the software renderer. A picture
// without transparency and without rounded corners gets an opaque texture. A tiny
// picture stretched over a large item is smoothed: that is how the blurred
// strips are shown. A shade (gradient stops from top to bottom, each a map of position and
// colour) is drawn over the picture into the same texture: a picture that only pans sideways
// under a shade that only changes downwards is then one opaque copy a frame instead of a copy
// and a full-window blend.
class PictureItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("Picture.h")
    Q_PROPERTY(dz::Picture *picture READ picture WRITE setPicture NOTIFY pictureChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    Q_PROPERTY(QVariantList shade READ shade WRITE setShade NOTIFY shadeChanged)
public:
    enum FillMode { Stretch, PreserveAspectCrop };
    Q_ENUM(FillMode)

    explicit PictureItem(QQuickItem *parent = nullptr);
    ~PictureItem() override;

    Picture *picture() const { return m_picture; }
    void setPicture(Picture *picture);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode);
    QVariantList shade() const { return m_shade; }
    void setShade(const QVariantList &shade);

signals:
    void pictureChanged();
    void radiusChanged();
    void fillModeChanged();
    void shadeChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QImage render(const QImage &source, QSize pixels) const;
    bool drawsOpaque(const QImage &source) const;

    QPointer<Picture> m_picture;
    QMetaObject::Connection m_changed;
    qreal m_radius = 0;
    FillMode m_fillMode = PreserveAspectCrop;
    QVariantList m_shade;
    QGradientStops m_shadeStops;
    bool m_dirty = true;
};

} // namespace dz
