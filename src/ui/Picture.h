#pragma once
#include <QColor>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace dz {

// An image widget's back end: the picture it shows and its tint colour.
// The picture is either owned (freed by free() or destruction) or the shared
// placeholder, which is only referred to and never freed. A PictureItem in QML
// draws it; `revision` changes whenever the pixels do.
class Picture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the back end that shows it")
    Q_PROPERTY(bool empty READ isEmpty NOTIFY changed)
    Q_PROPERTY(bool placeholder READ isPlaceholder NOTIFY changed)
    Q_PROPERTY(QSize size READ size NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double alpha READ alpha NOTIFY colorChanged)
public:
    explicit Picture(QObject *parent = nullptr);
    ~Picture() override;

    // Shows an owned picture (the previous owned one is freed).
    void showOwned(QImage image);
    // Shows the shared placeholder; null shows nothing.
    void showShared(const QImage *placeholder);
    // Frees an owned picture and shows nothing; a placeholder is only dropped.
    void free();

    const QImage *image() const { return m_owned ? m_owned.get() : m_shared; }
    QImage *ownedImage() { return m_owned.get(); }
    bool isEmpty() const { return image() == nullptr; }
    bool isPlaceholder() const { return !m_owned && m_shared; }
    bool showsOwnedPicture() const { return bool(m_owned); }
    QSize size() const { return image() ? image()->size() : QSize(); }
    int revision() const { return m_revision; }
    // The owned pixels changed in place (a scale into the same picture).
    void touch();

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    double alpha() const { return m_color.alphaF(); }
    void setAlpha(double alpha);

signals:
    void changed();
    void colorChanged();

private:
    std::unique_ptr<QImage> m_owned;
    const QImage *m_shared = nullptr;
    int m_revision = 0;
    QColor m_color = Qt::white;
};

} // namespace dz
