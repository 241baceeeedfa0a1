/*
 * Builds the platform services for one run and lends them to the managers. The constructor creates
 * each service in the order of its dependencies, settles the server and content addresses, and
 * fills m_platform with plain pointers to what Impl owns. managerTemplates() copies that table
 * into factories which make the managers later, so the services have to outlive every manager. The
 * front decides the variants: the app gets an open audio device, a watched server connection,
 * social sign-in and a deep-link manager, and the command line gets a deferred device and plain
 * HTTP.
 */
#include "AppServices.h"

#include "media/CacheUtils.h"
#include "platform/storage/DataDirectory.h"
#include "platform/system/DesktopUrlOpener.h"
#include "platform/signin/OAuthSocialSignIn.h"
#include "platform/storage/FileWriter.h"
#include "platform/system/ImageDecoder.h"
#include "audio/Mpg123AudioDecoder.h"
#include "platform/system/FileAnalytics.h"
#include "platform/system/ILoadingIndicator.h"
#include "platform/signin/ISocialSignIn.h"
#include "platform/network/NetworkHttpClient.h"
#include "protocol/client/ServerConnection.h"
#include "platform/system/NoHealthStore.h"
#include "platform/signin/NoProviderSocialSignIn.h"
#include "platform/system/NullLoadingIndicator.h"
#include "platform/storage/ProtectedCredentialStore.h"
#include "platform/storage/SettingsStore.h"
#include "platform/system/ThreadPoolTaskRunner.h"
#include "audio/DeferredAudioDevice.h"
#include "platform/system/SystemWallClock.h"
#include "platform/notifications/FreedesktopNotifier.h"
#include "platform/notifications/LocalNotificationService.h"
#include "audio/MixerAudioDevice.h"

#include "account/AuthenticationManager.h"
#include "account_screens/DeepLinkManager.h"
#include "core/Waits.h"
#include "catalogue/DataManager.h"
#include "session/HealthKitManager.h"
#include "reminders/NotificationManager.h"

#include <QDir>

namespace dz {

namespace {
// The parameters are held by value in the coroutine, because the call that started it has returned
// long before the wait ends.
Steps afterSeconds(QObject *context, double seconds, FrameLoop *loop, std::function<void()> fire)
{
    co_await waitSeconds(context, seconds, loop);
    fire();
}
} // namespace

// Members are destroyed from the last to the first, so a service that holds a pointer to another
// stands below it: the connection below the HTTP client, the notifications below the clock and the
// notifier, the store review below the analytics. Keep that order when adding one.
struct AppServices::Impl {
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<DataDirectory> dataDir;
    // After the data directory: its last queued writes run as it is destroyed.
    std::unique_ptr<ThreadPoolTaskRunner> tasks;
    std::unique_ptr<ProtectedCredentialStore> credentials;
    std::unique_ptr<NetworkHttpClient> http;
    // The app's requests go through it, so the app can say when the server is out of reach.
    std::unique_ptr<ServerConnection> connection;
    // Stays empty for the CLI, as deferredAudio does for the app; soundServerContacted() and the
    // platform table tell the two fronts apart by it.
    std::unique_ptr<MixerAudioDevice> audio; // the app's, open from the start
    std::unique_ptr<DeferredAudioDevice> deferredAudio; // the CLI's, open once something plays
    std::unique_ptr<DesktopUrlOpener> urls;
    std::unique_ptr<ISocialSignIn> social;
    std::unique_ptr<NullLoadingIndicator> loading;
    std::unique_ptr<FileWriter> files;
    std::unique_ptr<ImageDecoder> images;
    std::unique_ptr<Mpg123AudioDecoder> audioDecoder;
    std::unique_ptr<CacheUtils> pictures;
    std::unique_ptr<NoHealthStore> health;
    std::unique_ptr<SystemWallClock> clock;
    std::unique_ptr<FreedesktopNotifier> notifier;
    std::unique_ptr<LocalNotificationService> notifications;
    std::unique_ptr<FileAnalytics> analytics;
    std::unique_ptr<LoggedStoreReview> storeReview;
    std::unique_ptr<DesktopBackgroundMode> background;
};

// Expects options that AppOptions::parse() has been through: addresses given there are used
// without another check, while those from the settings are checked here.
AppServices::AppServices(const AppOptions &options, Front front)
    : m_options(options), m_front(front), m_frames(std::make_unique<FrameLoop>(FrameLoop::Mode::RealTime)),
      d(std::make_unique<Impl>())
{
    d->dataDir = std::make_unique<DataDirectory>(options.dataDir);
    d->tasks = std::make_unique<ThreadPoolTaskRunner>();
    d->settings = std::make_unique<SettingsStore>(d->dataDir->filePath(QStringLiteral("settings.ini")));
    // Each data directory has its own keyring entries; the default one takes over
    // the entry that earlier versions shared between all of them.
    ProtectedCredentialStore::Options credentialOptions;
    // Both paths are made absolute before they are compared, so a trailing slash or a relative
    // spelling of the default directory still counts as the default.
    credentialOptions.adoptSharedEntries =
        QDir(options.dataDir).absolutePath() == QDir(AppOptions::defaultDataDir()).absolutePath();
    d->credentials = std::make_unique<ProtectedCredentialStore>(options.dataDir, credentialOptions);
    d->http = std::make_unique<NetworkHttpClient>(options.offline);
    if (front == Front::App)
        d->audio = MixerAudioDevice::createDefault();
    else
        d->deferredAudio = std::make_unique<DeferredAudioDevice>();
    d->urls = std::make_unique<DesktopUrlOpener>();
    d->loading = std::make_unique<NullLoadingIndicator>();
    d->files = std::make_unique<FileWriter>(*d->tasks);
    d->images = std::make_unique<ImageDecoder>(*d->tasks);
    d->audioDecoder = std::make_unique<Mpg123AudioDecoder>();
    d->health = std::make_unique<NoHealthStore>();
    d->clock = std::make_unique<SystemWallClock>();
    d->notifier = std::make_unique<FreedesktopNotifier>(QStringLiteral("Duzuzuda"), FreedesktopNotifier::findAppIcon());
    // Takes plain pointers to the clock, the task runner and the notifier, so all three must have
    // been made above.
    d->notifications = std::make_unique<LocalNotificationService>(d->dataDir->path(), d->clock.get(), d->tasks.get(),
                                                                  d->notifier.get());
    // While the app runs it shows what falls due itself; the command line only when asked.
    if (front == Front::App)
        d->notifications->setDeliveryTimerEnabled(true);
    d->analytics = std::make_unique<FileAnalytics>(d->dataDir->path());
    d->storeReview = std::make_unique<LoggedStoreReview>(d->analytics.get());
    d->background = std::make_unique<DesktopBackgroundMode>();

    // Addresses: command line or environment first, then the stored settings, then the defaults.
    AppConfig config;
    const auto stored = [this](const char *key) -> std::optional<QString> {
        const QString value = d->settings->getString(QString::fromLatin1(key));
        if (value.isEmpty() || checkServiceAddress(value))
            return std::nullopt;
        return value;
    };
    // An address from the options wins without the settings being read. When neither source has
    // one, the config keeps the value AppConfig starts with.
    if (auto v = options.server ? options.server : stored(AppOptions::SETTINGS_SERVER_URL))
        config.serverUrl = *v;
    if (auto v = options.content ? options.content : stored(AppOptions::SETTINGS_CONTENT_URL))
        config.contentHost = *v;
    config.offline = options.offline;
    // Only the app has this wrapper around the HTTP client; for the command line connection()
    // returns null and requests go straight to the client.
    if (front == Front::App)
        d->connection = std::make_unique<ServerConnection>(d->http.get(), config.serverUrl, m_frames.get(),
                                                           &ServerConnection::systemHasNetwork);

    if (front == Front::App) {
        // Social sign-in through the provider's pages in the system browser. Settings hold
        // the endpoints and client id; the command line or environment override them.
        const auto setting = [this](const char *key, const char *fallback) {
            // getString() giving an empty text counts as not set, so clearing a setting brings its
            // fallback back.
            const QString value = d->settings->getString(QString::fromLatin1(key));
            return value.isEmpty() ? QString::fromLatin1(fallback) : value;
        };
        OAuthSocialSignIn::Settings social;
        social.authorizationUrl = QUrl(options.socialAuthorize.value_or(
            setting(OAuthSocialSignIn::SETTINGS_AUTHORIZATION_URL, OAuthSocialSignIn::DEFAULT_AUTHORIZATION_URL)));
        social.tokenUrl = QUrl(options.socialToken.value_or(
            setting(OAuthSocialSignIn::SETTINGS_TOKEN_URL, OAuthSocialSignIn::DEFAULT_TOKEN_URL)));
        social.clientId = options.socialClientId.value_or(setting(OAuthSocialSignIn::SETTINGS_CLIENT_ID, ""));
        // Runs on the merged result, since an endpoint from the settings has not passed through
        // AppOptions::parse(). One refused endpoint is enough to clear the client id, even when
        // the other is fine.
        for (const QUrl *url : {&social.authorizationUrl, &social.tokenUrl})
            if (checkServiceAddress(url->toString()))
                social.clientId.clear(); // refused: no sign-in over a plain address elsewhere
        auto provider = std::make_unique<OAuthSocialSignIn>(social, d->credentials.get(), d->urls.get());
        FrameLoop *frames = m_frames.get();
        // Captures the frame loop's pointer rather than a reference to the local variable, which
        // is gone by the time the provider asks for a delay.
        provider->setAfter([frames](double seconds, QObject *context, std::function<void()> fire) {
            afterSeconds(context, seconds, frames, std::move(fire));
        });
        d->social = std::move(provider);
    } else {
        d->social = std::make_unique<NoProviderSocialSignIn>();
    }

    // The table owns nothing. Copies of it carry the same pointers and are good only as long as
    // this object lives.
    m_platform.frames = m_frames.get();
    m_platform.settings = d->settings.get();
    m_platform.credentials = d->credentials.get();
    m_platform.dataDir = d->dataDir.get();
    // The cast gives both branches a common type; the two client classes are otherwise unrelated
    // pointers to the conditional operator.
    m_platform.http = d->connection ? static_cast<IHttpClient *>(d->connection.get()) : d->http.get();
    // One device fills both fields, so what is played through either interface reaches the same
    // object.
    if (d->audio) {
        m_platform.audio = d->audio.get();
        m_platform.audioDevice = d->audio.get();
    } else {
        m_platform.audio = d->deferredAudio.get();
        m_platform.audioDevice = d->deferredAudio.get();
    }
    m_platform.social = d->social.get();
    m_platform.loading = d->loading.get();
    m_platform.urls = d->urls.get();
    m_platform.tasks = d->tasks.get();
    m_platform.files = d->files.get();
    m_platform.images = d->images.get();
    m_platform.audioDecoder = d->audioDecoder.get();
    m_platform.health = d->health.get();
    m_platform.clock = d->clock.get();
    m_platform.notifications = d->notifications.get();
    m_platform.analytics = d->analytics.get();
    m_platform.storeReview = d->storeReview.get();
    m_platform.background = d->background.get();
    m_platform.config = config;
    // Made last because it is built from the platform table, which must be filled in by then, the
    // config included.
    d->pictures = std::make_unique<CacheUtils>(m_platform);
}

ServerConnection *AppServices::connection() const
{
    return d->connection.get();
}

CacheUtils &AppServices::pictures() const
{
    return *d->pictures;
}

// Defined in this file because Impl is complete only here, and destroying the pointer that owns it
// needs the full type.
AppServices::~AppServices()
{
    // Managers live under the loader, which the front end destroys first; the
    // services go last, in reverse order of creation.
}

// True from the start for the app, whose device is made in the constructor. For the command line
// it turns true once the deferred device has been opened.
bool AppServices::soundServerContacted() const
{
    return d->audio || (d->deferredAudio && d->deferredAudio->isOpen());
}

LocalNotificationService *AppServices::notificationService() const
{
    return d->notifications.get();
}

INotificationPresenter *AppServices::notificationPresenter() const
{
    return d->notifier.get();
}

// The coroutine reaches the credential store through this object, so the services must stay alive
// until the task has finished.
QCoro::Task<> AppServices::prepare()
{
    co_await d->credentials->select();
}

// The factories run later, when the loader starts the managers, and each holds its own copy of the
// platform table as it is at this call. Whatever is to appear in that table has to be set
// beforehand.
std::vector<ManagerTemplate> AppServices::managerTemplates()
{
    std::vector<ManagerTemplate> templates;
    const Platform platform = m_platform;
    templates.push_back({QStringLiteral("DataManager"), [platform]() -> QObject * {
                             auto *manager = new DataManager(platform);
                             // The headers are looked up at each request for them, not now: this
                             // manager comes before AuthenticationManager in the list. While there
                             // is no such manager the list of headers is empty.
                             manager->setAccountHeaders([] {
                                 return AuthenticationManager::Instance
                                     ? AuthenticationManager::Instance->GenerateHeaders()
                                     : QList<QPair<QByteArray, QByteArray>>{};
                             });
                             return manager;
                         }});
    templates.push_back({QStringLiteral("AuthenticationManager"),
                         [platform]() -> QObject * { return new AuthenticationManager(platform); }});
    templates.push_back({QStringLiteral("HealthKitManager"),
                         [platform]() -> QObject * { return new HealthKitManager(platform.health); }});
    if (m_front == Front::App) {
        // The handler is copied now, so one set after this call does not reach the deep-link
        // manager; startApp() sets its own before asking for the templates.
        auto show = m_showResetPassword;
        templates.push_back({QStringLiteral("DeepLinkManager"), [platform, show]() -> QObject * {
                                 return new DeepLinkManager(platform.deepLinks, platform.frames, show);
                             }});
    }
    // ApplicationLoader::Instance is read inside the factory because the list is built before the
    // loader that receives it exists. The catalogue manager is passed as a function for a similar
    // reason: it is looked up when needed, and may be null.
    templates.push_back({QStringLiteral("NotificationManager"), [platform]() -> QObject * {
                             return new NotificationManager(
                                 platform, [] { return DataManager::Instance; }, ApplicationLoader::Instance);
                         }});
    return templates;
}

} // namespace dz
