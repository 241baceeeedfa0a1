#pragma once
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace dz {

class OnScreenWatch;

// Put inside a delegate, filling it: reports the delegate's rectangle in window
// coordinates and the window's size to `watch` whenever one of them changes
// (its own geometry, any ancestor's position, which is how scrolling shows, or
// the window's size), and once when it is set up. While it or an ancestor is
// hidden it reports nothing on screen.
class OnScreenProbe : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("OnScreenWatch.h")
    Q_PROPERTY(dz::OnScreenWatch *watch READ watch WRITE setWatch NOTIFY watchChanged)
public:
    explicit OnScreenProbe(QQuickItem *parent = nullptr);
    ~OnScreenProbe() override;

    OnScreenWatch *watch() const { return m_watch; }
    void setWatch(OnScreenWatch *watch);

signals:
    void watchChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void componentComplete() override;

private:
    void rewire();
    void evaluate();

    QPointer<OnScreenWatch> m_watch;
    QList<QMetaObject::Connection> m_links;
};

} // namespace dz
