// Screens benchmark (run by hand, not a test):
//   bench_screens prepare DIR   a device data dir: the stored 10 000-meditation catalogue, the
//                               files that make the home rows' meditations playable offline,
//                               the terms accepted
//   bench_screens app DIR [IDLE_SECONDS]
//                               the real app, offline on DIR: process start until the first frame
//                               (the splash), and until the first frame that shows home with the
//                               splash gone (its 1.5 s and its 0.75 s fade included); then
//                               IDLE_SECONDS (default 10, 0 for none) of idle home: CPU time and
//                               frame-loop ticks. One line of JSON.
//   bench_screens bare          a bare Qt Quick window: process start until its first frame
// bench/screens/run.sh runs them, a first start (which probes the keyring) apart from a later
// one, with no keyring, a working one and one that never answers, and prints the figures.
#include "App.h"
#include "GeneratedCatalogue.h"
#include "catalogue/model/AppDataContainer.h"
#include "common/AppOptions.h"
#include "common/AppServices.h"
#include "core/ApplicationLoader.h"
#include "screens/CategoryEntry.h"
#include "screens/NavigationCanvas.h"
#include "screens/SelectMeditationPanel.h"
#include "flow/UserInterfaceManager.h"
#include "ui/ObjectListModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

#include "flow/QmlModules.h"

namespace {

// Milliseconds since this process started (the kernel's start time, in clock ticks).
double sinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string field;
    unsigned long long start = 0;
    for (int i = 1; i <= 22 && stat >> field; ++i)
        if (i == 22)
            start = std::stoull(field);
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    return nowMs - double(start) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

double cpuMs()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()> &ready, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

int prepare(const QString &dir)
{
    QDir().mkpath(dir);
    const nlohmann::json doc = dz::bench::generateCatalogue(10000);
    QFile out(QDir(dir).filePath(QStringLiteral("appdata.json")));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QByteArray::fromStdString(dz::AppDataContainer::StoredText(
        dz::AppDataContainer{QStringLiteral("bench"), QStringLiteral("1"), doc.dump()})));
    out.close();
    // Offline, a meditation is listed only when its audio and pictures are kept.
    QSet<QString> home;
    for (const auto &c : doc["Categories"])
        if (c.value("showOnHome", false))
            home.insert(QString::fromStdString(c["id"].get<std::string>()));
    int files = 0;
    for (const auto &m : doc["Meditations"]) {
        bool shown = false;
        for (const auto &c : m["categories"])
            shown = shown || home.contains(QString::fromStdString(c.get<std::string>()));
        if (!shown)
            continue;
        const QString name = QString::fromStdString(m["fileName"].get<std::string>());
        const QString background = QString::fromStdString(m["background"].get<std::string>());
        for (const QString &path : {QStringLiteral("meditations/audio/%1.mp3").arg(name),
                                    QStringLiteral("meditations/images/%1.jpg").arg(name),
                                    QStringLiteral("meditations/backgrounds/%1").arg(background)}) {
            const QString full = QDir(dir).filePath(path);
            QDir().mkpath(QFileInfo(full).absolutePath());
            QFile f(full);
            if (!f.exists() && f.open(QIODevice::WriteOnly))
                ++files;
        }
    }
    QSettings settings(QDir(dir).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("TERMS_ACCEPTED"), 1);
    std::printf("prepared %s: 10000 meditations, %d kept files\n", qPrintable(dir), files);
    return 0;
}

int bare(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(
        QByteArrayLiteral("import QtQuick\nWindow { width: 390; height: 844; visible: true; color: \"#0e131d\"\n"
                          "Text { anchors.centerIn: parent; text: \"Hello\"; color: \"white\" } }"));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    double first = 0;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&] {
            if (first == 0) {
                first = sinceProcessStart();
                QCoreApplication::quit();
            }
        },
        Qt::QueuedConnection);
    app.exec();
    std::printf("{\"bareFirstFrameMs\":%.1f}\n", first);
    return 0;
}

int appRun(int argc, char **argv, const QString &dir, int idleSeconds)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("duzuzuda"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QStringList args{QStringLiteral("--offline"), QStringLiteral("--data-dir"), dir};
    dz::AppOptions options;
    if (auto error = dz::AppOptions::parse(args, options, false))
        return 2;
    dz::App duzuzuda(options);
    int code = 0;
    auto start = [&]() -> QCoro::Task<> {
        QQuickWindow *window = co_await duzuzuda.start();
        if (!window) {
            code = 1;
            QCoreApplication::quit();
            co_return;
        }
        // Home counts as visible once the splash has faded and gone and the rows are there.
        const auto homeVisible = [] {
            auto *ui = dz::UserInterfaceManager::Instance;
            auto *nav = ui ? ui->navigation() : nullptr;
            return ui && !ui->splash() && nav && nav->isVisible() && nav->homePanel()->isVisible() &&
                nav->homePanel()->rows()->count() > 0;
        };
        // Frames are timed when the main loop hears of them, as the bare window's are.
        double firstFrame = 0, homeFrame = 0;
        bool homeArmed = false;
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &app,
            [&] {
                const double now = sinceProcessStart();
                if (firstFrame == 0)
                    firstFrame = now;
                if (homeFrame == 0 && homeArmed)
                    homeFrame = now;
            },
            Qt::QueuedConnection);
        waitFor(homeVisible, 60000);
        homeArmed = true;
        window->update();
        if (!waitFor([&] { return homeFrame > 0; }, 10000)) {
            std::fprintf(stderr, "bench_screens: home never showed\n");
            code = 1;
            QCoreApplication::quit();
            co_return;
        }
        double idleCpu = 0;
        quint64 ticks = 0;
        if (idleSeconds > 0) {
            // Let start-up settle (the rows built one per frame), then watch.
            spin(4000);
            dz::FrameLoop &frames = duzuzuda.services().frames();
            const quint64 ticks0 = frames.frameNumber();
            const double cpu0 = cpuMs();
            spin(idleSeconds * 1000);
            idleCpu = cpuMs() - cpu0;
            ticks = frames.frameNumber() - ticks0;
        }
        std::printf(
            "{\"firstFrameMs\":%.1f,\"homeVisibleMs\":%.1f,\"idleSeconds\":%d,\"idleCpuMs\":%.1f,\"idleTicks\":%llu}\n",
            firstFrame, homeFrame, idleSeconds, idleCpu, static_cast<unsigned long long>(ticks));
        QCoreApplication::quit();
    };
    QMetaObject::invokeMethod(
        &app, [&] { start(); }, Qt::QueuedConnection);
    app.exec();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int code = 2;
    if (mode == QLatin1String("prepare") && argc > 2)
        code = prepare(QString::fromLocal8Bit(argv[2]));
    else if (mode == QLatin1String("bare"))
        code = bare(argc, argv);
    else if (mode == QLatin1String("app") && argc > 2)
        code = appRun(argc, argv, QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atoi(argv[3]) : 10);
    else
        std::fprintf(stderr, "usage: bench_screens prepare DIR | app DIR [IDLE_SECONDS] | bare\n");
    std::fflush(stdout);
    std::_Exit(code);
}
