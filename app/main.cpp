#include "common/AppOptions.h"
#include "common/AppServices.h"
#include "platform/INotificationPresenter.h"
#include "reminders/ReminderPanel.h"
#include "platform/LocalLinkReceiver.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(DuzuzudaPlugin)
Q_IMPORT_QML_PLUGIN(Duzuzuda_RemindersPlugin)

// Exposes start-up progress to the start-up screen.
class StartupState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
public:
    bool loaded() const { return m_loaded; }
    void setLoaded()
    {
        m_loaded = true;
        emit loadedChanged();
    }
signals:
    void loadedChanged();

private:
    bool m_loaded = false;
};

namespace {

int run(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("duzuzuda"));
    QCoreApplication::setOrganizationName(QStringLiteral("duzuzuda"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QStringList args = app.arguments().mid(1);
    if (args.contains(QLatin1String("--help"))) {
        std::fprintf(stdout, "usage: duzuzuda [options]\n%s", qPrintable(dz::AppOptions::usage()));
        return 0;
    }
    dz::AppOptions options;
    if (auto error = dz::AppOptions::parse(args, options, false)) {
        std::fprintf(stderr, "duzuzuda: %s\n", qPrintable(*error));
        return 2;
    }

    // A link given to a second process for the same data directory goes to the first one,
    // and this process ends at once.
    dz::LocalLinkReceiver links;
    if (links.start(options.dataDir, dz::LocalLinkReceiver::linkArgument(args)) == dz::LocalLinkReceiver::Start::HandedOver)
        return 0;

    dz::AppServices services(options, dz::AppServices::Front::App);
    services.setDeepLinkReceiver(&links);
    StartupState startup;
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("startup"), &startup);
    // The reminder panel, hidden until it is opened.
    dz::ReminderPanel reminderPanel(services.platform());
    reminderPanel.setVisible(false);
    engine.rootContext()->setContextProperty(QStringLiteral("reminderPanel"), &reminderPanel);
    // Opening one of our notifications brings the app to the front.
    QObject::connect(services.notificationPresenter(), &dz::INotificationPresenter::activated, &app, [&engine] {
        for (QObject *root : engine.rootObjects()) {
            if (auto *window = qobject_cast<QWindow *>(root)) {
                window->show();
                window->raise();
                window->requestActivate();
            }
        }
    });
    engine.load(QUrl(QStringLiteral("qrc:/Duzuzuda/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    dz::ApplicationLoader *loader = nullptr;
    auto start = [&]() -> QCoro::Task<> {
        co_await services.prepare();
        loader = new dz::ApplicationLoader(services.platform().audio, services.managerTemplates(), &app);
        QObject::connect(loader, &dz::ApplicationLoader::OnLoaded, &startup, [&] { startup.setLoaded(); });
        loader->Start();
    };
    QMetaObject::invokeMethod(&app, [&] { start(); }, Qt::QueuedConnection);
    const int code = app.exec();
    delete loader; // the managers go before the services they use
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

#include "main.moc"
