#include "AppServices.h"

#include "platform/DataDirectory.h"
#include "platform/FileWriter.h"
#include "platform/ImageDecoder.h"
#include "platform/audio/Mpg123AudioDecoder.h"
#include "platform/ILoadingIndicator.h"
#include "platform/ISocialSignIn.h"
#include "platform/NetworkHttpClient.h"
#include "platform/NoHealthStore.h"
#include "platform/NoProviderSocialSignIn.h"
#include "platform/NullLoadingIndicator.h"
#include "platform/ProtectedCredentialStore.h"
#include "platform/SettingsStore.h"
#include "platform/ThreadPoolTaskRunner.h"
#include "platform/audio/DeferredAudioDevice.h"
#include "platform/audio/MixerAudioDevice.h"

#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"
#include "session/HealthKitManager.h"

namespace dz {

struct AppServices::Impl {
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<DataDirectory> dataDir;
    // After the data directory: its last queued writes run as it is destroyed.
    std::unique_ptr<ThreadPoolTaskRunner> tasks;
    std::unique_ptr<ProtectedCredentialStore> credentials;
    std::unique_ptr<NetworkHttpClient> http;
    std::unique_ptr<MixerAudioDevice> audio;          // the app's, open from the start
    std::unique_ptr<DeferredAudioDevice> deferredAudio; // the CLI's, open once something plays
    std::unique_ptr<NoProviderSocialSignIn> social;
    std::unique_ptr<NullLoadingIndicator> loading;
    std::unique_ptr<FileWriter> files;
    std::unique_ptr<ImageDecoder> images;
    std::unique_ptr<Mpg123AudioDecoder> audioDecoder;
    std::unique_ptr<NoHealthStore> health;
};

AppServices::AppServices(const AppOptions &options, Front front)
    : m_options(options), m_front(front), m_frames(std::make_unique<FrameLoop>(FrameLoop::Mode::RealTime)),
      d(std::make_unique<Impl>())
{
    d->dataDir = std::make_unique<DataDirectory>(options.dataDir);
    d->tasks = std::make_unique<ThreadPoolTaskRunner>();
    d->settings = std::make_unique<SettingsStore>(d->dataDir->filePath(QStringLiteral("settings.ini")));
    d->credentials = std::make_unique<ProtectedCredentialStore>(options.dataDir);
    d->http = std::make_unique<NetworkHttpClient>(options.offline);
    if (front == Front::App)
        d->audio = MixerAudioDevice::createDefault();
    else
        d->deferredAudio = std::make_unique<DeferredAudioDevice>();
    d->social = std::make_unique<NoProviderSocialSignIn>();
    d->loading = std::make_unique<NullLoadingIndicator>();
    d->files = std::make_unique<FileWriter>(*d->tasks);
    d->images = std::make_unique<ImageDecoder>(*d->tasks);
    d->audioDecoder = std::make_unique<Mpg123AudioDecoder>();
    d->health = std::make_unique<NoHealthStore>();

    // Addresses: command line or environment first, then the stored settings, then the defaults.
    AppConfig config;
    const auto stored = [this](const char *key) -> std::optional<QString> {
        const QString value = d->settings->getString(QString::fromLatin1(key));
        if (value.isEmpty() || checkServiceAddress(value))
            return std::nullopt;
        return value;
    };
    if (auto v = options.server ? options.server : stored(AppOptions::SETTINGS_SERVER_URL))
        config.serverUrl = *v;
    if (auto v = options.content ? options.content : stored(AppOptions::SETTINGS_CONTENT_URL))
        config.contentHost = *v;
    config.offline = options.offline;

    m_platform.frames = m_frames.get();
    m_platform.settings = d->settings.get();
    m_platform.credentials = d->credentials.get();
    m_platform.dataDir = d->dataDir.get();
    m_platform.http = d->http.get();
    if (d->audio) {
        m_platform.audio = d->audio.get();
        m_platform.audioDevice = d->audio.get();
    } else {
        m_platform.audio = d->deferredAudio.get();
        m_platform.audioDevice = d->deferredAudio.get();
    }
    m_platform.social = d->social.get();
    m_platform.loading = d->loading.get();
    m_platform.tasks = d->tasks.get();
    m_platform.files = d->files.get();
    m_platform.images = d->images.get();
    m_platform.audioDecoder = d->audioDecoder.get();
    m_platform.health = d->health.get();
    m_platform.config = config;
}

AppServices::~AppServices()
{
    // Managers live under the loader, which the front end destroys first; the
    // services go last, in reverse order of creation.
}

bool AppServices::soundServerContacted() const
{
    return d->audio || (d->deferredAudio && d->deferredAudio->isOpen());
}

QCoro::Task<> AppServices::prepare()
{
    co_await d->credentials->select();
}

std::vector<ManagerTemplate> AppServices::managerTemplates()
{
    std::vector<ManagerTemplate> templates;
    const Platform platform = m_platform;
    templates.push_back({QStringLiteral("DataManager"), [platform]() -> QObject * {
        auto *manager = new DataManager(platform);
        manager->setAccountHeaders([] {
            return AuthenticationManager::Instance ? AuthenticationManager::Instance->GenerateHeaders()
                                                   : QList<QPair<QByteArray, QByteArray>>{};
        });
        return manager;
    }});
    templates.push_back({QStringLiteral("AuthenticationManager"),
                         [platform]() -> QObject * { return new AuthenticationManager(platform); }});
    templates.push_back({QStringLiteral("HealthKitManager"),
                         [platform]() -> QObject * { return new HealthKitManager(platform.health); }});
    Q_UNUSED(m_front);
    return templates;
}

} // namespace dz
