// bench_session_live: the real app (services, managers, screens, QML offscreen) playing one
// guided session in real time on whatever audio device it finds (the null device on a machine
// without sound), measuring its own CPU time while the session plays and while it is paused.
// bench_live_session.sh prepares the device and prints the figures beside mpg123 -t.
//
//   bench_session_live --bench-meditation ID [--bench-seconds N] [--bench-paused N] [app options]
#include "App.h"
#include "catalogue/DataManager.h"
#include "common/AppOptions.h"
#include "common/AppServices.h"
#include "core/ApplicationLoader.h"
#include "media/SynchronizedMultiAudio.h"
#include "screens/NavigationCanvas.h"
#include "flow/UserInterfaceManager.h"
#include "session/MeditationCanvas.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <memory>

#include "flow/QmlModules.h"

namespace {

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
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

int run(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("duzuzuda"));
    QCoreApplication::setOrganizationName(QStringLiteral("duzuzuda"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QStringList args = app.arguments().mid(1);
    QString id;
    double seconds = 60, paused = 20;
    for (int i = 0; i + 1 < args.size();) {
        if (args[i] == QLatin1String("--bench-meditation"))
            id = args[i + 1];
        else if (args[i] == QLatin1String("--bench-seconds"))
            seconds = args[i + 1].toDouble();
        else if (args[i] == QLatin1String("--bench-paused"))
            paused = args[i + 1].toDouble();
        else {
            ++i;
            continue;
        }
        args.remove(i, 2);
    }
    dz::AppOptions options;
    if (id.isEmpty() || seconds <= 0 || paused <= 0) {
        std::fprintf(stderr, "usage: bench_session_live --bench-meditation ID [--bench-seconds N] [--bench-paused N] [options]\n");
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
        if (!waitFor([&] { return ui->navigation() && ui->navigation()->isVisible() && !ui->splash(); }, 30))
            co_return fail("no navigation screen");
        dz::Meditation *meditation = dz::DataManager::Instance->GetMeditation(id);
        if (!meditation)
            co_return fail("no such meditation");
        ui->PlayMeditation(*meditation);
        const auto player = [ui] { return qobject_cast<dz::MeditationCanvas *>(ui->player()); };
        if (!waitFor([&] { return player() && player()->isVisible() && player()->MultiAudio().Playing(); }, 60))
            co_return fail("the session did not start");
        runFor(2.0); // past the start

        const double playCpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runFor(seconds);
        const double playingCpu = cpuSeconds() - playCpu0, playingSeconds = wall.elapsed() / 1000.0;
        if (!player() || !player()->MultiAudio().Playing())
            co_return fail("the session stopped playing");

        player()->PlayPause();
        runFor(2.0); // the controls fade out
        const double pauseCpu0 = cpuSeconds();
        wall.restart();
        runFor(paused);
        const double pausedCpu = cpuSeconds() - pauseCpu0, pausedSeconds = wall.elapsed() / 1000.0;
        std::printf("{\"playingSeconds\":%.3f,\"playingCpuSeconds\":%.4f,\"pausedSeconds\":%.3f,\"pausedCpuSeconds\":%.4f}\n",
                    playingSeconds, playingCpu, pausedSeconds, pausedCpu);
        QCoreApplication::exit(0);
    };
    QMetaObject::invokeMethod(&app, [&] { start(); }, Qt::QueuedConnection);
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
