#pragma once
#include <QList>
#include <QRect>
#include <QSize>
#include <optional>

class QQmlApplicationEngine;
class QWindow;

namespace dz {

class ISettingsStore;

// Where the app's window opens. The first time: phone-shaped where the screen has room, never
// taller than it, centred. Later runs: the size and place it had when the app closed, as long
// as that still lies on one of the screens (a monitor unplugged, a lower resolution: the
// first-time place again). All geometry is in logical pixels, as Qt hands out screens.
class WindowPlacement {
public:
    static constexpr QSize PhoneSize{390, 844};
    static constexpr QSize MinimumSize{320, 520};

    // The first window in a screen's available area: the phone shape, shrunk to what fits,
    // with room left above for the window frame.
    static QRect firstGeometry(const QRect &available);
    // The remembered geometry if it lies inside one of the screens' available areas, else
    // the first-time geometry on the primary screen.
    static QRect place(const std::optional<QRect> &remembered, const QList<QRect> &screensAvailable,
                       const QRect &primaryAvailable);
    // The window's smallest size: the design minimum, or less on a screen smaller than that.
    static QSize minimumFor(const QRect &geometry);

    static std::optional<QRect> remembered(const ISettingsStore &settings);
    static void remember(ISettingsStore &settings, const QRect &geometry);

    // Sets the window's size, place and minimum on the engine before its window is made, from
    // the screens Qt reports and what the settings store remembers.
    static void applyTo(QQmlApplicationEngine &engine, const ISettingsStore *settings);
    // Keeps the window's geometry in the settings store when the app quits, the window shown
    // or already closed (a maximised or full-screen window leaves the last normal one in place).
    static void rememberOnQuit(QWindow *window, ISettingsStore *settings);
};

} // namespace dz
