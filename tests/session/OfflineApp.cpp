/*
 * Runs the screen flow on a SessionFixture whose scripted server can be switched between answering
 * and failing. start() builds the downloads and then the screens that use them, and waits for the
 * navigation screen. restart() replaces the managers too but keeps the fixture's platform, so
 * settings and files carry over to the next run.
 */
#include "OfflineApp.h"

#include "catalogue/CatalogueKeptAudioFiles.h"
#include "flow/SessionScreens.h"
#include "screens/NavigationCanvas.h"
#include "session/MeditationCanvas.h"

#include <QtTest>

using dz::UserInterfaceManager;

OfflineApp::OfflineApp(double voiceSeconds) : f(std::make_unique<SessionFixture>(voiceSeconds))
{
    f->tp->settings.setInt(UserInterfaceManager::TERMS_ACCEPTED, 1);
    startServer();
}

void OfflineApp::startServer()
{
    auto &http = f->tp->http;
    // on() can queue several replies for one route, so the failing ones of stopServer() have to go
    // first.
    http.reset();
    f->scriptServer();
    // The entries' pictures too, so that a kept meditation is listed with no network.
    const QString content = f->tp->config.contentHost;
    for (const char *name : {"g", "u"})
        http.on("GET", content + QStringLiteral("/quietfern-images/meditations/%1.jpg").arg(QLatin1String(name)),
                FakeReply{.body = makePicture(Qt::darkGreen, 8, 4)});
}

OfflineApp::~OfflineApp()
{
    // The screens hold a bare pointer to offline through ScreenServices, so they must go before
    // it.
    ui.reset();
    offline.reset();
}

bool OfflineApp::start()
{
    const dz::Platform platform = f->platform();
    offline = std::make_unique<dz::OfflineDownloads>(platform, nullptr);
    // Asks for the player at each call, so it follows whatever is open then. With no player or no
    // meditation nothing is in use.
    offline->setInUse([this](const QString &path) {
        const dz::MeditationCanvas *session = player();
        return session && session->GetMeditation() && session->GetMeditation()->CachedAudioPath() == path;
    });
    // The connection ends with either object, so each start() has to make it again.
    QObject::connect(f->data.get(), &dz::DataManager::DownloadListChanged, offline.get(),
                     &dz::OfflineDownloads::MarkChanged);

    dz::ScreenServices services(platform);
    services.fetchImage = f->fetchImage;
    services.nowUtc = [this] { return f->wallClock().toSecsSinceEpoch(); };
    services.offline = offline.get();
    dz::ScreenTemplates templates;
    dz::addSessionScreenTemplates(templates, platform);
    ui = std::make_unique<UserInterfaceManager>(services, templates);
    if (!QCoro::waitFor(ui->Initialize()))
        return false;
    ui->LoadScreens();
    return f->runUntil([&] { return ui->navigation() && ui->navigation()->isVisible() && !ui->splash(); });
}

bool OfflineApp::restart()
{
    // Users go before what they use. The HTTP script is not touched, so a stopped server is still
    // stopped after the restart.
    ui.reset();
    offline.reset();
    f->account.reset();
    f->data.reset();
    f->startManagers();
    return start();
}

void OfflineApp::stopServer()
{
    auto &http = f->tp->http;
    http.reset();
    const QString content = f->tp->config.contentHost;
    const FakeReply down{.transportError = true};
    // A route scripted in startServer() needs its entry here or in the list below, or it has no
    // failing reply.
    for (const QString &route : {QStringLiteral("/ping"), QStringLiteral("/data/retrieve"),
                                 QStringLiteral("/meditation-url/G"), QStringLiteral("/meditation-url/NOBG"),
                                 QStringLiteral("/meditation-url/MUTE"), QStringLiteral("/meditation-url/AWAY")})
        http.on("GET", route, down);
    for (const char *path : {"quietfern-audio/meditations/g.mp3", "quietfern-audio/backgrounds/b1.mp3",
                             "quietfern-audio/backgrounds/b2.mp3", "quietfern-audio/backgrounds/b3.mp3",
                             "quietfern-audio/backgrounds/u.mp3", "quietfern-images/meditations/g.jpg",
                             "quietfern-images/meditations/u.jpg", "quietfern-images/backgrounds/g-back.jpg"})
        http.on("GET", content + QLatin1Char('/') + QLatin1String(path), down);
}

dz::NavigationCanvas *OfflineApp::navigation() const
{
    return ui ? ui->navigation() : nullptr;
}

dz::DescriptionPanel *OfflineApp::description() const
{
    return navigation() ? navigation()->descriptionPanel() : nullptr;
}

dz::MeditationCanvas *OfflineApp::player() const
{
    // Also null when the open player is of another type.
    return ui ? qobject_cast<dz::MeditationCanvas *>(ui->player()) : nullptr;
}
