#include "AppScreens.h"

#include "catalogue/DataManager.h"
#include "catalogue/CatalogueKeptAudioFiles.h"
#include "flow/AccountScreens.h"
#include "flow/SessionScreens.h"
#include "media/CacheUtils.h"
#include "media/OfflineDownloads.h"
#include "ui/AccessibleItems.h"
#include "ui/WindowPlacement.h"

#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <functional>
#include <memory>

namespace dz {

namespace {
// The catalogue's kept files as the live catalogue tells them at each question (the screen flow
// is made before the catalogue manager).
class LiveKeptAudioFiles : public KeptAudioFiles {
public:
    bool IsAudioFileKept(const QString &cachedAudioPath) const override
    {
        return DataManager::Instance &&
            CatalogueKeptAudioFiles(*DataManager::Instance).IsAudioFileKept(cachedAudioPath);
    }
};
const LiveKeptAudioFiles liveKeptAudioFiles;

// The open session's voice or music file: its slot keeps or deletes it when the session ends.
bool playedBySession(const QString &cachedAudioPath)
{
    const auto *ui = UserInterfaceManager::Instance;
    const auto *player = ui ? qobject_cast<const MeditationCanvas *>(ui->player()) : nullptr;
    const Meditation *meditation = player ? player->GetMeditation() : nullptr;
    return meditation && meditation->CachedAudioPath() == cachedAudioPath;
}
} // namespace

ScreenTemplates appScreenTemplates(const Platform &platform)
{
    // Each screen folder adds its factory here as it lands; an empty one is the stand-in.
    ScreenTemplates templates;
    addAccountScreenTemplates(templates, platform);
    addSessionScreenTemplates(templates, platform);
    return templates;
}

namespace {
// The screen flow of the app, with its picture cache, offline downloads and frame-time switch.
UserInterfaceManager *makeScreenFlow(const Platform &platform, const ScreenTemplates &screens, bool frameTimes,
                                     ServerConnection *connection)
{
    ScreenServices services(platform);
    services.connection = connection;
    // The picture cache of the run, with the screen flow's placeholder for a missing picture.
    auto cache = std::make_shared<CacheUtils>(platform);
    services.fetchImage = [cache](QString url, QString path) { return cache->GetCachedImage(url, path); };
    services.nowUtc = [] { return QDateTime::currentSecsSinceEpoch(); };
    auto *offline = new OfflineDownloads(platform, &liveKeptAudioFiles);
    offline->setInUse(playedBySession);
    services.offline = offline;
    auto *manager = new UserInterfaceManager(std::move(services), screens);
    offline->setParent(manager);
    cache->SetPlaceholder(manager->NoImageTexture());
    manager->setShowFrameTimes(frameTimes);
    return manager;
}

// A mark flipped anywhere (the player's keep button too) reaches every view through the flow's
// offline downloads; the catalogue manager must exist by then.
void followDownloadMarks(const UserInterfaceManager &flow)
{
    if (DataManager::Instance && flow.services().offline)
        QObject::connect(DataManager::Instance, &DataManager::DownloadListChanged, flow.services().offline,
                         &OfflineDownloads::MarkChanged);
}

bool showFrameTimes(const AppServices &services)
{
    return services.options().frameTimes || qEnvironmentVariableIntValue("DUZUZUDA_FRAME_TIMES") == 1;
}

// A password-reset link opens the screen flow's new-password screen.
void openResetLinksInFlow(AppServices &services)
{
    services.setShowResetPassword([](const QString &id) {
        if (UserInterfaceManager::Instance)
            UserInterfaceManager::Instance->ShowResetPasswordScreen(id);
    });
}

// Runs `start` once the window's first frame is on screen, after whoever else waits for that
// frame has heard of it; or after a second when no frame comes (a window that is never shown).
void onceFirstFrameShown(QQuickWindow *window, QObject *context, std::function<void()> start)
{
    auto once = std::make_shared<std::function<void()>>(std::move(start));
    const auto run = [once] {
        if (*once)
            std::exchange(*once, nullptr)();
    };
    // The frame is swapped on the render thread; its news reaches this thread queued, and the
    // start is queued once more behind it.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, context,
        [context, run] { QMetaObject::invokeMethod(context, run, Qt::QueuedConnection); },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    QTimer::singleShot(1000, context, run);
}
} // namespace

std::vector<ManagerTemplate> appManagerTemplates(AppServices &services, ScreenTemplates screens)
{
    openResetLinksInFlow(services);
    std::vector<ManagerTemplate> templates = services.managerTemplates();
    const Platform platform = services.platform();
    ServerConnection *connection = services.connection();
    const bool frameTimes = showFrameTimes(services);
    templates.push_back(
        {QStringLiteral("UserInterfaceManager"), [platform, screens, frameTimes, connection]() -> QObject * {
             UserInterfaceManager *manager = makeScreenFlow(platform, screens, frameTimes, connection);
             followDownloadMarks(*manager);
             return manager;
         }});
    return templates;
}

QCoro::Task<QQuickWindow *> startApp(AppServices &services, std::unique_ptr<ApplicationLoader> &loader,
                                     QQmlApplicationEngine &engine)
{
    openResetLinksInFlow(services);
    loader = std::make_unique<ApplicationLoader>(services.platform().audio, services.managerTemplates());
    // The screen flow starts first, on its own: the window opens on its splash, and the splash's
    // time runs from here. The loader holds it, so it goes before the managers it shows.
    UserInterfaceManager *flow = makeScreenFlow(services.platform(), appScreenTemplates(services.platform()),
                                                showFrameTimes(services), services.connection());
    flow->setParent(loader.get());
    if (!co_await flow->Initialize())
        co_return nullptr;
    // The credential backend is chosen alongside the splash from here: a keyring that never
    // answers keeps neither the window nor the splash back, and its time limit runs from now.
    auto prepared = std::make_shared<QCoro::Task<>>(services.prepare());

    engine.addImportPath(QStringLiteral("qrc:/"));
    ISettingsStore *settings = services.platform().settings;
    WindowPlacement::applyTo(engine, settings);
    // Before any item is asked for its accessible interface.
    AccessibleItems::install();
    engine.load(QUrl(QStringLiteral("qrc:/Duzuzuda/Flow/Main.qml")));
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    WindowPlacement::rememberOnQuit(window, settings);
    if (!window)
        co_return nullptr;

    // The other managers start once the splash is on screen, so that their work (reading the
    // catalogue on other threads, reading the stored credential) does not hold back its first
    // frame; the splash stays up for well over the time they need. Start-up counts the choice
    // of the credential backend as it counts a manager.
    onceFirstFrameShown(window, loader.get(), [starting = loader.get(), flow, prepared] {
        starting->Start(std::move(*prepared));
        followDownloadMarks(*flow);
    });
    co_return window;
}

} // namespace dz
