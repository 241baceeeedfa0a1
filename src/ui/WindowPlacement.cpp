/*
 * Decides where the window opens and carries its place from one run to the next. applyTo reads the
 * stored rectangle and the screens' available areas, lets place choose between that rectangle and
 * a fresh centred one, and hands the result to the engine as initial properties, so it must run
 * before the engine loads its root object. rememberOnQuit works at the other end, writing the
 * geometry when the application quits. The four settings keys link the two.
 */
#include "WindowPlacement.h"

#include "UiLog.h"
#include "platform/storage/ISettingsStore.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QScreen>
#include <QVariantMap>
#include <QWindow>
#include <algorithm>
#include <memory>

namespace dz {

namespace {

const QString KeyX = QStringLiteral("WindowX");
const QString KeyY = QStringLiteral("WindowY");
const QString KeyWidth = QStringLiteral("WindowWidth");
const QString KeyHeight = QStringLiteral("WindowHeight");

} // namespace

QRect WindowPlacement::firstGeometry(const QRect &available)
{
    // The title bar sits above the window's own area; leave it room, less on a tiny screen.
    const int frameTop = std::min(40, available.height() / 16);
    const int frameBottom = std::min(8, available.height() / 64);
    // At least 1, so that even an empty area yields a valid rectangle.
    const int roomHeight = std::max(1, available.height() - frameTop - frameBottom);
    const int roomWidth = std::max(1, available.width());
    const int height = std::min(PhoneSize.height(), roomHeight);
    const int width = std::min(PhoneSize.width(), roomWidth);
    // An area of 1920 x 1040 at 0,0 leaves a room height of 1040 - 40 - 8 = 992, so the full 390 x
    // 844 window opens at x = 765 and y = 40 + 74 = 114.
    const int x = available.x() + (available.width() - width) / 2;
    const int y = available.y() + frameTop + (roomHeight - height) / 2;
    return QRect(x, y, width, height);
}

QRect WindowPlacement::place(const std::optional<QRect> &remembered, const QList<QRect> &screensAvailable,
                             const QRect &primaryAvailable)
{
    if (remembered && remembered->isValid()) {
        // One screen must hold the whole rectangle: a window that spanned two screens or stuck out
        // past an edge opens afresh.
        for (const QRect &screen : screensAvailable)
            if (screen.contains(*remembered))
                return *remembered;
        qCInfo(lcUi) << "the remembered window" << *remembered << "lies on no screen; it opens afresh";
    }
    return firstGeometry(primaryAvailable);
}

QSize WindowPlacement::minimumFor(const QRect &geometry)
{
    // Bounded so that the minimum never exceeds the opening size: a geometry of 300 x 600 gets a
    // minimum of 300 x 520.
    return MinimumSize.boundedTo(geometry.size());
}

std::optional<QRect> WindowPlacement::remembered(const ISettingsStore &settings)
{
    // All four keys must be there; part of a rectangle counts as none.
    if (!settings.hasKey(KeyX) || !settings.hasKey(KeyY) || !settings.hasKey(KeyWidth) || !settings.hasKey(KeyHeight))
        return std::nullopt;
    const QRect rect(settings.getInt(KeyX), settings.getInt(KeyY), settings.getInt(KeyWidth),
                     settings.getInt(KeyHeight));
    if (!rect.isValid())
        return std::nullopt;
    return rect;
}

void WindowPlacement::remember(ISettingsStore &settings, const QRect &geometry)
{
    if (!geometry.isValid())
        return;
    settings.setInt(KeyX, geometry.x());
    settings.setInt(KeyY, geometry.y());
    settings.setInt(KeyWidth, geometry.width());
    settings.setInt(KeyHeight, geometry.height());
    settings.save();
}

void WindowPlacement::applyTo(QQmlApplicationEngine &engine, const ISettingsStore *settings)
{
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    QList<QRect> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QRect geometry =
        place(settings ? remembered(*settings) : std::nullopt, screens, primary->availableGeometry());
    const QSize minimum = minimumFor(geometry);
    engine.setInitialProperties({
        {QStringLiteral("x"), geometry.x()},
        {QStringLiteral("y"), geometry.y()},
        {QStringLiteral("width"), geometry.width()},
        {QStringLiteral("height"), geometry.height()},
        {QStringLiteral("minimumWidth"), minimum.width()},
        {QStringLiteral("minimumHeight"), minimum.height()},
    });
}

void WindowPlacement::rememberOnQuit(QWindow *window, ISettingsStore *settings)
{
    if (!window || !settings)
        return;
    // Closing the window (its close button, Ctrl+Q) is what quits the app, so by then the window
    // is hidden: what counts is how it was shown last. It keeps its geometry while hidden.
    auto lastShown = std::make_shared<QWindow::Visibility>(window->visibility());
    // Both lambdas share lastShown and have the window as their context, so the connections end
    // with the window. settings has no such guard and must live until the application quits.
    QObject::connect(window, &QWindow::visibilityChanged, window, [lastShown](QWindow::Visibility visibility) {
        if (visibility != QWindow::Hidden)
            *lastShown = visibility;
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [window, settings, lastShown] {
        const QWindow::Visibility shown = window->visibility() == QWindow::Hidden ? *lastShown : window->visibility();
        if (shown == QWindow::Windowed)
            remember(*settings, window->geometry());
    });
}

} // namespace dz
