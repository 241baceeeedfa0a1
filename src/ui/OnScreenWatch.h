#pragma once
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace dz {

// Where an element of a back end is on screen, as its delegate last reported it
// (an OnScreenProbe in QML). The owner decides what the rectangle means.
// Reports come when the rectangle, a scroll position or the window size
// changes, so an idle screen wakes nobody.
class OnScreenWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by an entry")
public:
    explicit OnScreenWatch(QObject *parent = nullptr) : QObject(parent) { }

    bool hasReport() const { return m_reported; }
    QRectF rect() const { return m_rect; }
    QSizeF screen() const { return m_screen; }
    int visibleCorners() const;

    void report(const QRectF &rect, const QSizeF &screen);
    // The delegate is gone (scrolled out of a view's cache): nothing of it is on screen.
    void lost();

signals:
    void moved();

private:
    QRectF m_rect;
    QSizeF m_screen;
    bool m_reported = false;
};

} // namespace dz
