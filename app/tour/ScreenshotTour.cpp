// duzuzuda-screenshots: the real app (same services, managers, screens and QML)
// walked through its screens, one PNG per screen. tools/screenshots runs it
// against the bundled server with the demo content.
//
//   duzuzuda-screenshots first|again|offline OUT_DIR [--size WxH] [--font-size POINTS] [app options]
// "first" is a new user (splash, welcome, home, tiles, a category, the music
// grid and a filter, a description, the loading overlay); "again" is the same
// device started a second time (the new-sessions screen); "offline" the same device with
// its server out of reach (the connection line, a session that could not load). --size
// gives the window that size instead of the one it would open with, for pictures of wide
// and small windows; --font-size draws the text as at that system text size.
#include "App.h"
#include "TourSteps.h"
#include "common/AppOptions.h"
#include "common/AppServices.h"
#include "core/ApplicationLoader.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QFont>
#include <QQuickStyle>
#include <QRect>
#include <QSize>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "flow/QmlModules.h"

namespace {

int run(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("duzuzuda"));
    QCoreApplication::setOrganizationName(QStringLiteral("duzuzuda"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QStringList args = app.arguments().mid(1);
    const QStringList phases{QStringLiteral("first"), QStringLiteral("again"), QStringLiteral("offline")};
    if (args.size() < 2 || !phases.contains(args[0])) {
        std::fprintf(
            stderr,
            "usage: duzuzuda-screenshots first|again|offline OUT_DIR [--size WxH] [--font-size POINTS] [options]\n%s",
            qPrintable(dz::AppOptions::usage()));
        return 2;
    }
    const QString phase = args.takeFirst();
    const QString out = args.takeFirst();
    QSize size;
    if (const qsizetype at = args.indexOf(QStringLiteral("--size")); at >= 0) {
        const QStringList wh = args.value(at + 1).split(QLatin1Char('x'));
        if (wh.size() == 2)
            size = QSize(wh[0].toInt(), wh[1].toInt());
        if (size.width() <= 0 || size.height() <= 0) {
            std::fprintf(stderr, "duzuzuda-screenshots: --size takes WIDTHxHEIGHT, as 1280x800\n");
            return 2;
        }
        args.remove(at, 2);
    }
    // --font-size POINTS: the system text size a desktop would hand the app (9 is the usual).
    if (const qsizetype at = args.indexOf(QStringLiteral("--font-size")); at >= 0) {
        const double points = args.value(at + 1).toDouble();
        if (points <= 0) {
            std::fprintf(stderr, "duzuzuda-screenshots: --font-size takes a size in points, as 12\n");
            return 2;
        }
        QFont font = QGuiApplication::font();
        font.setPointSizeF(points);
        QGuiApplication::setFont(font);
        args.remove(at, 2);
    }
    dz::AppOptions options;
    if (auto error = dz::AppOptions::parse(args, options, false)) {
        std::fprintf(stderr, "duzuzuda-screenshots: %s\n", qPrintable(*error));
        return 2;
    }

    dz::App duzuzuda(options);
    int code = 0;

    auto start = [&]() -> QCoro::Task<> {
        QQuickWindow *window = co_await duzuzuda.start();
        if (!window) {
            QCoreApplication::exit(1);
            co_return;
        }
        if (size.isValid()) {
            window->setMinimumSize(size.boundedTo(window->minimumSize()));
            window->setGeometry(QRect(QPoint(0, 0), size));
        }
        dz::tour::Tour tour(window, out);
        code = phase == QLatin1String("first") ? tour.firstStart()
            : phase == QLatin1String("again")  ? tour.secondStart()
                                               : tour.offlineStart();
        QCoreApplication::exit(code);
    };
    QMetaObject::invokeMethod(
        &app, [&] { start(); }, Qt::QueuedConnection);
    const int exitCode = app.exec();
    return exitCode ? exitCode : code;
}

} // namespace

int main(int argc, char **argv)
{
    const int code = run(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
