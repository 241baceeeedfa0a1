#pragma once
#include <QPoint>
#include <QString>

class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;

namespace dz {
class ISettingsStore;
}

// Drives a window the way a user does: finds an item by its object name or its accessible
// name and clicks, types into and drags it. Items are searched through the visual tree (what
// a Loader makes is its child item only).
class WindowDriver {
public:
    explicit WindowDriver(QQuickWindow *window = nullptr) : m_window(window) { }
    void setWindow(QQuickWindow *window) { m_window = window; }
    QQuickWindow *window() const { return m_window; }
    // Loads the app's window (Main.qml) into the engine and drives it; null when it did not
    // load as one window. With a settings store the window is placed, and its place kept when
    // the app quits, as the app does.
    QQuickWindow *openMainWindow(QQmlApplicationEngine &engine, dz::ISettingsStore *placement = nullptr);
    // Turns Qt's accessibility on as an assistive tool connecting to the app does: the controls
    // then fill in their accessible roles and states, and the items send their change events.
    // Before the window opens, for a window as a screen reader finds it; off again with false.
    static void setAccessibilityActive(bool active);

    // The first item of that name, shown or not.
    QQuickItem *item(const QString &name) const;
    // The first item of that name that is on screen: visible, and no ancestor fully transparent.
    QQuickItem *shown(const QString &name) const;
    // The same below one item (a row, a panel) only.
    QQuickItem *shownIn(QQuickItem *within, const QString &name) const;
    // Clicks the centre of the shown item of that name; false when none is shown.
    bool click(const QString &name) const;
    bool click(QQuickItem *item) const;
    // Clicks the shown item (or the text input it holds as `input`) and types the text.
    bool type(const QString &name, const QString &text) const;
    // The `text` of the shown item of that name, or an empty string.
    QString textOf(const QString &name) const;
    // A drag with the left button from one window point to another, in steps.
    void drag(QPoint from, QPoint to, int steps = 10) const;

private:
    QQuickWindow *m_window;
};
