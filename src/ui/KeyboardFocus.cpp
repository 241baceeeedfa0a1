#include "KeyboardFocus.h"

#include <QEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QWindow>

namespace dz {

namespace {

// The flickable's content position along one axis that shows [from, to) of its own area.
qreal shownPosition(qreal position, qreal from, qreal to, qreal viewSize, qreal low, qreal high)
{
    qreal wanted = position;
    if (to - from > viewSize || from < 0)
        wanted = position + from;
    else if (to > viewSize)
        wanted = position + to - viewSize;
    return std::clamp(wanted, low, std::max(low, high));
}

void scrollToShow(QQuickItem *flickable, const QRectF &rect)
{
    const auto real = [flickable](const char *name) { return flickable->property(name).toReal(); };
    const qreal width = flickable->width();
    const qreal height = flickable->height();
    if (real("contentHeight") > height) {
        const qreal low = real("originY") - real("topMargin");
        const qreal high = real("originY") + real("contentHeight") + real("bottomMargin") - height;
        const qreal y = real("contentY");
        const qreal shown = shownPosition(y, rect.top(), rect.bottom(), height, low, high);
        if (!qFuzzyCompare(shown, y))
            flickable->setProperty("contentY", shown);
    }
    if (real("contentWidth") > width) {
        const qreal low = real("originX") - real("leftMargin");
        const qreal high = real("originX") + real("contentWidth") + real("rightMargin") - width;
        const qreal x = real("contentX");
        const qreal shown = shownPosition(x, rect.left(), rect.right(), width, low, high);
        if (!qFuzzyCompare(shown, x))
            flickable->setProperty("contentX", shown);
    }
}

} // namespace

KeyboardFocus::KeyboardFocus(QObject *parent) : QObject(parent)
{
    // The keys go to the window that has the focus, presses and touches to the window they
    // land on: watching the windows sees every one of them, without also seeing each timer
    // and queued call of the process as a filter on the whole application would. The windows
    // that exist now (the one whose screens made this), and each one that takes the focus later.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    for (QWindow *window : QGuiApplication::allWindows())
        watch(window);
    connect(app, &QGuiApplication::focusWindowChanged, this, &KeyboardFocus::watch);
}

void KeyboardFocus::watch(QWindow *window)
{
    if (!window || m_watched.contains(window))
        return;
    m_watched.append(window);
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this](QObject *gone) { m_watched.removeAll(gone); });
}

void KeyboardFocus::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // A modifier alone (Ctrl of a shortcut about to be typed) is no move of the focus yet.
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            break;
        default:
            setShown(true);
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        setShown(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardFocus::reveal(QQuickItem *item, qreal margin)
{
    if (!item)
        return;
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        const QRectF where = item->mapRectToItem(up, QRectF(0, 0, item->width(), item->height()))
                                 .adjusted(-margin, -margin, margin, margin);
        scrollToShow(up, where);
    }
}

} // namespace dz
