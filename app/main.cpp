#include "App.h"
#include "flow/AccountScreens.h"
#include "common/AppOptions.h"
#include "platform/notifications/INotificationPresenter.h"
#include "platform/system/LocalLinkReceiver.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <cstdio>
#include <cstdlib>

#include "flow/QmlModules.h"

namespace {

int run(int argc, char **argv)
{
    dz::AppOptions options;
    QStringList args; // the link the desktop passes, if any
    if (const auto status = dz::AppOptions::parseApp(argc, argv, dz::applicationVersion(), options, args))
        return *status;
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("duzuzuda"));
    QCoreApplication::setOrganizationName(QStringLiteral("duzuzuda"));
    QCoreApplication::setApplicationVersion(dz::applicationVersion());
    QGuiApplication::setDesktopFileName(QStringLiteral("duzuzuda"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    // A link given to a second process for the same data directory goes to the first one,
    // and this process ends at once.
    dz::LocalLinkReceiver links;
    if (links.start(options.dataDir, dz::LocalLinkReceiver::linkArgument(args)) ==
        dz::LocalLinkReceiver::Start::HandedOver)
        return 0;

    dz::App duzuzuda(options, &links);
    // Opening one of our notifications brings the app to the front.
    QObject::connect(duzuzuda.services().notificationPresenter(), &dz::INotificationPresenter::activated, &app,
                     [&duzuzuda] { duzuzuda.raise(); });

    // The window opens on the splash at once; the managers start behind it.
    auto start = [&]() -> QCoro::Task<> {
        if (!co_await duzuzuda.start())
            QCoreApplication::exit(1);
    };
    QMetaObject::invokeMethod(
        &app, [&] { start(); }, Qt::QueuedConnection);
    const int code = app.exec();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    const int code = run(argc, argv);
    // Everything of ours is torn down and written by now. Qt 6.4 then disconnects
    // from PulseAudio in an exit handler without taking its lock, which can abort
    // the process; ending here skips that handler.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
