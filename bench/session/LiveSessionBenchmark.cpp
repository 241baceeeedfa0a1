// bench_session_live: the real app (services, managers, screens, QML on the platform Qt is given)
// playing one guided session in real time on whatever audio device it finds (the script gives it
// a PulseAudio null sink), measuring its own CPU time and context switches while the session
// plays and while it is paused; or a bare Qt Quick window that pans the same picture the same
// way (whole pixels, a wake-up only when the next one is due), measuring the same.
// bench_live_session.sh prepares the device and prints the figures beside each other and beside
// two mpg123 -o pulse playing the same audio on the same sink.
//
//   bench_session_live --bench-meditation ID [--bench-seconds N] [--bench-paused N] [app options]
//   bench_session_live --bench-bare PICTURE.jpg [--bench-seconds N] [--bench-size WxH]
#include "App.h"
#include "catalogue/DataManager.h"
#include "common/AppOptions.h"
#include "common/AppServices.h"
#include "core/ApplicationLoader.h"
#include "media/SynchronizedMultiAudio.h"
#include "screens/NavigationCanvas.h"
#include "flow/UserInterfaceManager.h"
#include "session/MeditationCanvas.h"
#include "session/ScrollingBackground.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/resource.h>

#include "flow/QmlModules.h"

namespace {

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Voluntary and involuntary, of every thread of the process.
long contextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()> &ready, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        runFor(0.02);
    }
    return true;
}

const char *graphicsName(QQuickWindow *window)
{
    switch (window && window->rendererInterface() ? window->rendererInterface()->graphicsApi()
                                                  : QSGRendererInterface::Unknown) {
    case QSGRendererInterface::Software:
        return "software";
    case QSGRendererInterface::OpenGL:
        return "opengl";
    case QSGRendererInterface::Vulkan:
        return "vulkan";
    default:
        return "other";
    }
}

// The anchor: the picture at the window's height, decoded at the size it is shown, moved in
// whole pixels from its right end to its left end in 60 s by a timer that fires once a pixel.
int runBare(QGuiApplication &app, const QString &picture, double seconds, QSize size)
{
    QQmlApplicationEngine engine;
    const QString qml = QStringLiteral(R"(
import QtQuick
Window {
    id: w
    width: %1; height: %2; visible: true; color: "#0e131d"
    property real startMs: Date.now()
    property real position: 1
    readonly property real panPixels: Math.max(0, img.width - width)
    Image {
        id: img
        source: "%3"
        sourceSize.height: w.height
        height: w.height
        width: implicitHeight > 0 ? w.height * implicitWidth / implicitHeight : w.width
        x: Math.round(-w.panPixels * w.position)
    }
    Timer {
        interval: Math.max(16, 60000 / Math.max(1, w.panPixels))
        repeat: true; running: true
        onTriggered: {
            let a = (Date.now() - w.startMs) / 60000
            if (a > 1) { w.startMs = Date.now(); a = 1 }
            w.position = 1 - a
        }
    }
}
)")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(QUrl::fromLocalFile(picture).toString());
    engine.loadData(qml.toUtf8());
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window) {
        std::fprintf(stderr, "bench_session_live: the bare window did not load\n");
        return 1;
    }
    int swaps = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&swaps] { ++swaps; });
    runFor(2.0); // past the first frames
    const double cpu0 = cpuSeconds();
    const long switches0 = contextSwitches();
    const int swaps0 = swaps;
    QElapsedTimer wall;
    wall.start();
    runFor(seconds);
    std::printf("{\"bareSeconds\":%.3f,\"bareCpuSeconds\":%.4f,\"bareSwitches\":%ld,\"bareFrames\":%d,"
                "\"panPixels\":%.1f,\"graphics\":\"%s\"}\n",
                wall.elapsed() / 1000.0, cpuSeconds() - cpu0, contextSwitches() - switches0, swaps - swaps0,
                window->property("panPixels").toDouble(), graphicsName(window));
    return 0;
}

int run(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("duzuzuda"));
    QCoreApplication::setOrganizationName(QStringLiteral("duzuzuda"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QStringList args = app.arguments().mid(1);
    QString id, bare;
    QSize size(390, 844);
    double seconds = 60, paused = 20;
    for (int i = 0; i + 1 < args.size();) {
        if (args[i] == QLatin1String("--bench-meditation"))
            id = args[i + 1];
        else if (args[i] == QLatin1String("--bench-bare"))
            bare = args[i + 1];
        else if (args[i] == QLatin1String("--bench-size")) {
            const QStringList wh = args[i + 1].split(QLatin1Char('x'));
            size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        } else if (args[i] == QLatin1String("--bench-seconds"))
            seconds = args[i + 1].toDouble();
        else if (args[i] == QLatin1String("--bench-paused"))
            paused = args[i + 1].toDouble();
        else {
            ++i;
            continue;
        }
        args.remove(i, 2);
    }
    if (!bare.isEmpty() && seconds > 0 && !size.isEmpty())
        return runBare(app, bare, seconds, size);
    dz::AppOptions options;
    if (id.isEmpty() || seconds <= 0 || paused <= 0) {
        std::fprintf(
            stderr,
            "usage: bench_session_live --bench-meditation ID [--bench-seconds N] [--bench-paused N] [options]\n"
            "       bench_session_live --bench-bare PICTURE [--bench-seconds N] [--bench-size WxH]\n");
        return 2;
    }
    if (auto error = dz::AppOptions::parse(args, options, false)) {
        std::fprintf(stderr, "bench_session_live: %s\n", qPrintable(*error));
        return 2;
    }

    dz::App duzuzuda(options);
    int code = 0;

    auto start = [&]() -> QCoro::Task<> {
        QQuickWindow *window = co_await duzuzuda.start();
        auto *ui = dz::UserInterfaceManager::Instance;
        const auto fail = [&](const char *what) {
            std::fprintf(stderr, "bench_session_live: %s\n", what);
            code = 1;
            QCoreApplication::exit(1);
        };
        if (!window || !ui)
            co_return fail("the window did not load");
        int swaps = 0;
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&swaps] { ++swaps; });
        dz::FrameLoop &frames = duzuzuda.services().frames();
        if (!waitFor([&] { return ui->navigation() && ui->navigation()->isVisible() && !ui->splash(); }, 30))
            co_return fail("no navigation screen");
        dz::Meditation *meditation = dz::DataManager::Instance->GetMeditation(id);
        if (!meditation)
            co_return fail("no such meditation");
        ui->PlayMeditation(meditation->id);
        const auto player = [ui] { return qobject_cast<dz::MeditationCanvas *>(ui->player()); };
        if (!waitFor([&] { return player() && player()->isVisible() && player()->MultiAudio().Playing(); }, 60))
            co_return fail("the session did not start");
        // The controls fade out 7 s after the last touch; measure past that, as a user who
        // leaves the screen alone sees it.
        runFor(8.0);

        const double playCpu0 = cpuSeconds();
        const long playSwitches0 = contextSwitches();
        const quint64 playTicks0 = frames.frameNumber();
        const int playSwaps0 = swaps;
        QElapsedTimer wall;
        wall.start();
        runFor(seconds);
        const double playingCpu = cpuSeconds() - playCpu0, playingSeconds = wall.elapsed() / 1000.0;
        const long playingSwitches = contextSwitches() - playSwitches0;
        const quint64 playingTicks = frames.frameNumber() - playTicks0;
        const int playingFrames = swaps - playSwaps0;
        if (!player() || !player()->MultiAudio().Playing())
            co_return fail("the session stopped playing");

        player()->PlayPause();
        runFor(8.0); // the controls fade out again
        const double pauseCpu0 = cpuSeconds();
        const long pauseSwitches0 = contextSwitches();
        const quint64 pauseTicks0 = frames.frameNumber();
        const int pauseSwaps0 = swaps;
        wall.restart();
        runFor(paused);
        const double pausedCpu = cpuSeconds() - pauseCpu0, pausedSeconds = wall.elapsed() / 1000.0;
        const long pausedSwitches = contextSwitches() - pauseSwitches0;
        // The picture pans at the player's height, which a line above the screens (the
        // server out of reach) may make less than the window's: the bare window gets that size.
        const dz::ScrollingBackground &pan = player()->GetScrollingBackground();
        const int panHeight = int(std::lround((pan.PanPixels() + window->width()) / std::max(0.01, pan.AspectRatio())));
        std::printf("{\"playingSeconds\":%.3f,\"playingCpuSeconds\":%.4f,\"playingSwitches\":%ld,"
                    "\"playingTicks\":%llu,\"playingFrames\":%d,"
                    "\"pausedSeconds\":%.3f,\"pausedCpuSeconds\":%.4f,\"pausedSwitches\":%ld,"
                    "\"pausedTicks\":%llu,\"pausedFrames\":%d,"
                    "\"panPixels\":%.1f,\"width\":%d,\"height\":%d,\"panHeight\":%d,\"graphics\":\"%s\"}\n",
                    playingSeconds, playingCpu, playingSwitches, static_cast<unsigned long long>(playingTicks),
                    playingFrames, pausedSeconds, pausedCpu, pausedSwitches,
                    static_cast<unsigned long long>(frames.frameNumber() - pauseTicks0), swaps - pauseSwaps0,
                    pan.PanPixels(), window->width(), window->height(), panHeight, graphicsName(window));
        QCoreApplication::exit(0);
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
