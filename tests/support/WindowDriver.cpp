/*
 * Finds items in a window's visual tree and sends them mouse and key events through QTest. The
 * name lookups share one recursive search, and clicking and typing go through the on-screen form
 * of it, so a hidden item is not acted on by name. A window must be set or opened first; without
 * one, lookups give null and actions do nothing.
 */
#include "WindowDriver.h"

#include "ui/AccessibleItems.h"
#include "ui/WindowPlacement.h"

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

namespace {

bool named(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return true;
    // Reached only when the object name differs, so a control without one can be found by its
    // accessible name.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    return accessible && accessible->text(QAccessible::Name) == name;
}

QQuickItem *search(QQuickItem *from, const QString &name, bool onScreenOnly)
{
    // Returning here skips the whole subtree. opacity() is an item's own value, not combined with
    // its ancestors', so a child of a transparent panel is ruled out only because the search stops
    // at the panel.
    if (onScreenOnly && (!from->isVisible() || from->opacity() <= 0))
        return nullptr;
    if (named(from, name))
        return from;
    // Depth first, with the parent tested before its children: if a button and its label share a
    // name, the button is returned.
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = search(child, name, onScreenOnly))
            return found;
    return nullptr;
}

QPoint centreOf(QQuickItem *item)
{
    // Scene coordinates are what the mouse events take: an unscaled 100 by 40 item at (10, 20)
    // gives (60, 40).
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

QQuickItem *WindowDriver::item(const QString &name) const
{
    return m_window ? search(m_window->contentItem(), name, false) : nullptr;
}

QQuickItem *WindowDriver::shown(const QString &name) const
{
    return m_window ? search(m_window->contentItem(), name, true) : nullptr;
}

QQuickItem *WindowDriver::shownIn(QQuickItem *within, const QString &name) const
{
    if (!within)
        return nullptr;
    // Starts at the children, so `within` itself is never the result, even if it has the name.
    for (QQuickItem *child : within->childItems())
        if (QQuickItem *found = search(child, name, true))
            return found;
    return nullptr;
}

bool WindowDriver::click(const QString &name) const
{
    return click(shown(name));
}

bool WindowDriver::click(QQuickItem *item) const
{
    if (!item || !m_window)
        return false;
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(item));
    return true;
}

bool WindowDriver::type(const QString &name, const QString &text) const
{
    QQuickItem *target = shown(name);
    if (!target)
        return false;
    // An item without an `input` property yields a null pointer here and stays the target itself.
    if (auto *input = target->property("input").value<QQuickItem *>())
        target = input;
    // The click comes before the keys because they are sent to the window, which passes them to
    // whichever item has focus.
    if (!click(target))
        return false;
    for (const QChar c : text)
        QTest::keyClick(m_window, c.toLatin1());
    return true;
}

QString WindowDriver::textOf(const QString &name) const
{
    QQuickItem *target = shown(name);
    return target ? target->property("text").toString() : QString();
}

void WindowDriver::drag(QPoint from, QPoint to, int steps) const
{
    if (!m_window)
        return;
    QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from);
    // Counting from 1 to `steps` makes the last move land on `to`: 100 pixels in 10 steps stops at
    // 10, 20 and so on up to 100. Each move waits 5 ms.
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(m_window, from + (to - from) * i / steps, 5);
    QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to);
}

QQuickWindow *WindowDriver::openMainWindow(QQmlApplicationEngine &engine, dz::ISettingsStore *placement)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Placement and accessibility are set up before load(), which creates the window.
    if (placement)
        dz::WindowPlacement::applyTo(engine, placement);
    dz::AccessibleItems::install();
    engine.load(QUrl(QStringLiteral("qrc:/Duzuzuda/Flow/Main.qml")));
    // A failed load leaves no root object, so the driver then holds null.
    m_window = engine.rootObjects().size() == 1 ? qobject_cast<QQuickWindow *>(engine.rootObjects().first()) : nullptr;
    if (placement)
        dz::WindowPlacement::rememberOnQuit(m_window, placement);
    return m_window;
}

void WindowDriver::setAccessibilityActive(bool active)
{
    // The platform's own switch: QAccessible::setActive only tells the observers.
    if (QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration())
        if (QPlatformAccessibility *accessibility = platform->accessibility())
            accessibility->setActive(active);
}
