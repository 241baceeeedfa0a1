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

std::vector<ManagerTemplate> appManagerTemplates(AppServices &services, ScreenTemplates screens)
{
    // A password-reset link opens the screen flow's new-password screen.
    services.setShowResetPassword([](const QString &id) {
        if (UserInterfaceManager::Instance)
            UserInterfaceManager::Instance->ShowResetPasswordScreen(id);
    });
    std::vector<ManagerTemplate> templates = services.managerTemplates();
    const Platform platform = services.platform();
    ServerConnection *connection = services.connection();
    const bool frameTimes = services.options().frameTimes || qEnvironmentVariableIntValue("DUZUZUDA_FRAME_TIMES") == 1;
    templates.push_back(
        {QStringLiteral("UserInterfaceManager"), [platform, screens, frameTimes, connection]() -> QObject * {
             ScreenServices services(platform);
             services.connection = connection;
             // The picture cache of the run, with the screen flow's placeholder for a missing picture.
             auto cache = std::make_shared<CacheUtils>(platform);
             services.fetchImage = [cache](QString url, QString path) { return cache->GetCachedImage(url, path); };
             services.nowUtc = [] { return QDateTime::currentSecsSinceEpoch(); };
             auto *offline = new OfflineDownloads(platform, &liveKeptAudioFiles);
             offline->setInUse(playedBySession);
             // A mark flipped anywhere (the player's keep button too) reaches every view through it.
             if (DataManager::Instance)
                 QObject::connect(DataManager::Instance, &DataManager::DownloadListChanged, offline,
                                  &OfflineDownloads::MarkChanged);
             services.offline = offline;
             auto *manager = new UserInterfaceManager(std::move(services), screens);
             offline->setParent(manager);
             cache->SetPlaceholder(manager->NoImageTexture());
             manager->setShowFrameTimes(frameTimes);
             return manager;
         }});
    return templates;
}

QCoro::Task<QQuickWindow *> startApp(AppServices &services, std::unique_ptr<ApplicationLoader> &loader,
                                     QQmlApplicationEngine &engine)
{
    loader = std::make_unique<ApplicationLoader>(
        services.platform().audio, appManagerTemplates(services, appScreenTemplates(services.platform())));
    // The credential backend is chosen while the splash shows: a keyring that never answers
    // must not keep the first window back.
    loader->Start(services.prepare());
    engine.addImportPath(QStringLiteral("qrc:/"));
    ISettingsStore *settings = services.platform().settings;
    WindowPlacement::applyTo(engine, settings);
    // Before any item is asked for its accessible interface.
    AccessibleItems::install();
    engine.load(QUrl(QStringLiteral("qrc:/Duzuzuda/Flow/Main.qml")));
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    WindowPlacement::rememberOnQuit(window, settings);
    co_return window;
}

} // namespace dz
