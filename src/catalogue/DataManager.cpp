#include "DataManager.h"

#include "protocol/client/ConnectionCheck.h"
#include "protocol/Message.h"
#include "catalogue/model/AppDataResponse.h"
#include "catalogue/model/CatalogueLog.h"
#include "catalogue/model/ITrackHost.h"
#include "protocol/JsonRead.h"
#include "platform/HttpClient.h"
#include "platform/IDataDirectory.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <stdexcept>

namespace dz {

// Every awaited task is made in a statement of its own: g++ 12 can destroy a
// temporary of the co_await expression twice.
namespace {

// The records reach the manager through this; once the manager is gone they
// keep their addresses but are no longer kept or resolved.
class DataManagerTrackHost : public ITrackHost {
public:
    DataManagerTrackHost(DataManager *manager, ContentAddresses addresses)
        : m_manager(manager), m_addresses(std::move(addresses))
    {
    }
    ContentAddresses Addresses() const override { return m_addresses; }
    QCoro::Task<QString> GetMeditationUrl(QString id) override
    {
        QPointer<DataManager> manager = m_manager;
        if (!manager)
            co_return QString();
        QCoro::Task<QString> url = manager->GetMeditationUrl(std::move(id));
        co_return co_await std::move(url);
    }
    bool ShouldCacheMeditation(const QString &id) const override
    {
        return m_manager && m_manager->ShouldCacheMeditation(id);
    }
    void AddMeditationToCacheList(const QString &id) override
    {
        if (m_manager)
            m_manager->AddMeditationToCacheList(id);
    }
    void RemoveMeditationFromCacheList(const QString &id) override
    {
        if (m_manager)
            m_manager->RemoveMeditationFromCacheList(id);
    }

private:
    QPointer<DataManager> m_manager;
    ContentAddresses m_addresses;
};

std::optional<nlohmann::json> parseBytes(const QByteArray &bytes)
{
    return jsonread::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QString describe(const HttpResponse &response)
{
    if (response.timedOut)
        return QStringLiteral("no answer in time");
    if (!response.completed)
        return response.error.isEmpty() ? QStringLiteral("no response") : response.error;
    return QStringLiteral("status %1").arg(response.status);
}

QString percentEncoded(const QString &value)
{
    // Letters, digits and "-._~" stay as they are; everything else is encoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool hasText(const std::optional<AppDataContainer> &c)
{
    return c && c->json && !c->json->empty();
}

} // namespace

DataManager::DataManager(const dz::Platform &platform, QObject *parent)
    : QObject(parent), m_platform(platform)
{
    m_trackHost = std::make_shared<DataManagerTrackHost>(this, Addresses());
}

DataManager::~DataManager()
{
    releaseSingletonPlace(Instance, this);
}

ContentAddresses DataManager::Addresses() const
{
    const AppConfig &config = m_platform.config;
    return {m_platform.dataDir ? m_platform.dataDir->path() : QString(), config.baseImageUrl(), config.baseAudioUrl(),
            config.baseBannerUrl()};
}

QUrl DataManager::serverUrl(const QString &encodedPathAndQuery) const
{
    return QUrl(m_platform.config.serverUrl + encodedPathAndQuery, QUrl::TolerantMode);
}

QCoro::Task<bool> DataManager::Initialize()
{
    takeSingletonPlace(Instance, this);
    m_initialized = false;
    Online = false;
    readDownloadInfo();
    QPointer<DataManager> self(this);
    Working working = co_await currentData();
    if (!self)
        co_return false;
    useCatalogue(std::move(working));
    co_return true;
}

void DataManager::readDownloadInfo()
{
    m_downloadInfo = {};
    IDataDirectory *dir = m_platform.dataDir;
    if (!dir || !dir->exists(DATA_DOWNLOAD_INFO_FILENAME))
        return;
    const std::optional<QByteArray> bytes = dir->readBytes(DATA_DOWNLOAD_INFO_FILENAME);
    if (!bytes) {
        moveAside(DATA_DOWNLOAD_INFO_FILENAME, QStringLiteral("could not be read"));
        return;
    }
    const std::optional<nlohmann::json> tree = parseBytes(*bytes);
    if (!tree || !tree->is_object()) {
        moveAside(DATA_DOWNLOAD_INFO_FILENAME, QStringLiteral("is not a JSON object"));
        return;
    }
    m_downloadInfo = dz::DownloadInfo::fromJson(*tree);
}

DataManager::Working DataManager::readStoredContainer()
{
    IDataDirectory *dir = m_platform.dataDir;
    if (!dir || !dir->exists(DATA_CACHE_FILENAME))
        return {};
    const std::optional<QByteArray> bytes = dir->readBytes(DATA_CACHE_FILENAME);
    if (!bytes) {
        moveAside(DATA_CACHE_FILENAME, QStringLiteral("could not be read"));
        return {};
    }
    StoredContainerRead read =
        AppDataContainer::ReadStoredText(std::string_view(bytes->constData(), std::size_t(bytes->size())));
    if (!read.valid) {
        moveAside(DATA_CACHE_FILENAME, QStringLiteral("is not a stored catalogue"));
        return {};
    }
    Working stored;
    stored.container = std::move(read.container);
    // The text is parsed here, once: a bad one is found before anything overwrites the file.
    if (hasText(stored.container)) {
        std::optional<nlohmann::json> tree = jsonread::parse(*stored.container->json);
        if (!tree || !tree->is_object()) {
            moveAside(DATA_CACHE_FILENAME, QStringLiteral("holds a catalogue text that is not a JSON object"));
            return {};
        }
        stored.tree = std::move(tree);
    }
    return stored;
}

void DataManager::moveAside(const QString &file, const QString &why)
{
    IDataDirectory *dir = m_platform.dataDir;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = file + QStringLiteral(".bad-") + stamp;
    for (int n = 1; dir->exists(aside); ++n)
        aside = file + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
    qCCritical(lcCatalogue).noquote() << QStringLiteral("[Catalogue] %1 %2; it is moved aside to %3 and start-up goes on without it")
                                             .arg(file, why, aside);
    if (!dir->rename(file, aside))
        qCCritical(lcCatalogue).noquote() << QStringLiteral("[Catalogue] %1 could not be moved aside").arg(file);
}

QCoro::Task<std::optional<AppDataContainer>> DataManager::GetCurrentData()
{
    Working working = co_await currentData();
    co_return std::move(working.container);
}

QCoro::Task<DataManager::Working> DataManager::currentData()
{
    Working stored = readStoredContainer();
    QPointer<DataManager> self(this);
    const bool online = co_await CheckConnection();
    if (!self)
        co_return Working{};
    Online = online;
    if (!online) {
        qCInfo(lcCatalogue) << "[Catalogue] Server unreachable: the stored catalogue is used";
        co_return stored;
    }
    QCoro::Task<Working> latest = latestData(std::move(stored));
    co_return co_await std::move(latest);
}

QCoro::Task<bool> DataManager::CheckConnection()
{
    QCoro::Task<bool> check = checkServerConnection(m_platform.http, m_platform.config.serverUrl, this);
    co_return co_await std::move(check);
}

QCoro::Task<std::optional<AppDataContainer>> DataManager::DoGetLatestData(std::optional<AppDataContainer> current)
{
    Working given{std::move(current), std::nullopt};
    QCoro::Task<Working> pending = latestData(std::move(given));
    Working latest = co_await std::move(pending);
    co_return std::move(latest.container);
}

QCoro::Task<DataManager::Working> DataManager::latestData(Working current)
{
    auto dropped = [](const QString &why) {
        qCCritical(lcCatalogue).noquote()
            << QStringLiteral("[Catalogue] Catalogue update failed: %1; the stored catalogue stays in use").arg(why);
    };
    QString path = DATA_SERVER_RETRIEVE;
    if (current.container)
        path += QStringLiteral("?version=") + percentEncoded(current.container->version.value_or(QString()));
    if (!m_platform.http)
        co_return current;
    HttpRequest request;
    request.url = serverUrl(path);
    request.context = this;
    QPointer<DataManager> self(this);
    QCoro::Task<HttpResponse> sent = m_platform.http->send(std::move(request));
    const HttpResponse reply = co_await std::move(sent);
    if (!self)
        co_return current;
    if (!reply.succeeded()) {
        dropped(QStringLiteral("request failed, ") + describe(reply));
        co_return current;
    }

    std::optional<nlohmann::json> body = parseBytes(reply.body);
    if (!body || !body->is_object()) {
        dropped(QStringLiteral("the reply is not a JSON object"));
        co_return current;
    }
    AppDataResponse response = AppDataResponse::fromJson(*body);
    body.reset();

    if (response.appData) {
        Working whole{std::move(response.appData), std::nullopt};
        if (hasText(whole.container)) {
            std::optional<nlohmann::json> tree = jsonread::parse(*whole.container->json);
            // A broken document must not replace a good one.
            if (!tree || !tree->is_object()) {
                dropped(QStringLiteral("the new catalogue's text is not a JSON object"));
                co_return current;
            }
            whole.tree = std::move(tree);
        }
        qCInfo(lcCatalogue).noquote() << QStringLiteral("[Catalogue] Received a whole catalogue, version %1")
                                             .arg(whole.container->version.value_or(QStringLiteral("(none)")));
        co_return whole;
    }
    if (!response.patches || response.patches->isEmpty())
        co_return current;
    if (!current.container) {
        dropped(QStringLiteral("there is no stored catalogue to patch"));
        co_return current;
    }
    if (!current.tree) {
        current.tree = hasText(current.container) ? jsonread::parse(*current.container->json) : std::nullopt;
        if (!current.tree) {
            dropped(QStringLiteral("the stored catalogue text is not JSON"));
            co_return current;
        }
    }

    // Every patch works in place on one working copy; a failure part-way leaves
    // that copy half patched, so the stored text is read again instead.
    nlohmann::json tree = std::move(*current.tree);
    current.tree.reset();
    try {
        for (qsizetype i = 0; i < response.patches->size(); ++i) {
            const AppDataPatch &patch = response.patches->at(i);
            std::optional<nlohmann::json> operations = patch.patch ? jsonread::parse(*patch.patch) : std::nullopt;
            if (!operations)
                throw std::runtime_error("patch " + std::to_string(i + 1) + " is not JSON");
            tree.patch_inplace(*operations);
        }
        // A patch list may replace the root: anything but an object would be stored and read as no catalogue.
        if (!tree.is_object())
            throw std::runtime_error("the patched catalogue is not a JSON object");
        Working patched;
        patched.container = AppDataContainer{std::nullopt, response.version, tree.dump()};
        patched.tree = std::move(tree);
        qCInfo(lcCatalogue).noquote() << QStringLiteral("[Catalogue] Applied %1 patches, version %2")
                                             .arg(response.patches->size())
                                             .arg(response.version.value_or(QStringLiteral("(none)")));
        co_return patched;
    } catch (const std::exception &e) {
        dropped(QString::fromUtf8(e.what()));
    }
    current.tree = jsonread::parse(*current.container->json);
    co_return current;
}

void DataManager::useCatalogue(Working working)
{
    IDataDirectory *dir = m_platform.dataDir;
    const std::string stored = AppDataContainer::StoredText(working.container);
    if (dir && !dir->writeBytes(DATA_CACHE_FILENAME, QByteArray::fromRawData(stored.data(), qsizetype(stored.size()))))
        qCCritical(lcCatalogue).noquote() << QStringLiteral("[Catalogue] %1 could not be written").arg(DATA_CACHE_FILENAME);

    nlohmann::json tree;
    if (working.tree) {
        tree = std::move(*working.tree);
    } else {
        std::optional<nlohmann::json> parsed =
            jsonread::parse(hasText(working.container) ? std::string_view(*working.container->json) : "{ }");
        if (!parsed || !parsed->is_object()) {
            qCCritical(lcCatalogue) << "[Catalogue] The catalogue text is not a JSON object; the catalogue is empty";
            parsed = nlohmann::json::object();
        }
        tree = std::move(*parsed);
    }
    dz::AppData data = dz::AppData::fromJson(tree);
    tree = nullptr;
    data.Process();
    data.AttachHost(m_trackHost);
    m_appData = std::move(data);
    m_currentVersion = working.container ? working.container->version : std::nullopt;
    m_initialized = true;
    qCInfo(lcCatalogue).noquote() << QStringLiteral("[Catalogue] Catalogue ready: %1 meditations, version %2")
                                         .arg(m_appData.Meditations.size())
                                         .arg(m_currentVersion.value_or(QStringLiteral("(none)")));
    emit InitializedChanged();
}

QCoro::Task<QString> DataManager::GetMeditationUrl(QString id)
{
    HttpRequest request;
    request.url = serverUrl(DATA_SERVER_MEDITATION_URL + percentEncoded(id));
    if (m_accountHeaders)
        request.headers = m_accountHeaders();
    request.context = this;
    IHttpClient *http = m_platform.http;
    if (!http)
        co_return QString();
    QCoro::Task<HttpResponse> sent = http->send(std::move(request));
    const HttpResponse reply = co_await std::move(sent);
    if (!reply.succeeded()) {
        qCCritical(lcCatalogue).noquote()
            << QStringLiteral("[Catalogue] Audio address of %1 not available: %2").arg(id, describe(reply));
        co_return QString();
    }
    const std::optional<Message> message = Message::fromBody(reply.body);
    if (!message) {
        qCCritical(lcCatalogue).noquote()
            << QStringLiteral("[Catalogue] Audio address of %1: the reply is not a JSON object").arg(id);
        co_return QString();
    }
    if (!message->isOk()) {
        qCInfo(lcCatalogue).noquote() << QStringLiteral("[Catalogue] Audio address of %1 refused").arg(id);
        co_return QString();
    }
    co_return message->message;
}

QList<Meditation *> DataManager::GetMeditations(const Category &category) const
{
    return m_appData.GetMeditationsByCategory(category);
}

QList<Meditation *> DataManager::GetMeditations(const LargeCategory &category) const
{
    return m_appData.GetMeditationsByLargeCategory(category);
}

QList<Meditation *> DataManager::GetNewMeditations()
{
    return m_appData.GetNewMeditations(QDateTime::currentSecsSinceEpoch());
}

bool DataManager::ShouldCacheMeditation(const QString &id) const
{
    // Background tracks are always kept on the device.
    if (m_appData.GetBackgroundById(id))
        return true;
    return m_downloadInfo.DownloadList.contains(id);
}

void DataManager::AddMeditationToCacheList(const QString &id)
{
    if (!m_downloadInfo.DownloadList.contains(id))
        m_downloadInfo.DownloadList.append(id);
    PersistDownloadInfo();
}

void DataManager::RemoveMeditationFromCacheList(const QString &id)
{
    m_downloadInfo.DownloadList.removeOne(id);
    PersistDownloadInfo();
}

bool DataManager::PersistDownloadInfo()
{
    const std::string text = m_downloadInfo.StoredText();
    if (m_platform.dataDir
        && m_platform.dataDir->writeBytes(DATA_DOWNLOAD_INFO_FILENAME, QByteArray(text.data(), qsizetype(text.size()))))
        return true;
    qCCritical(lcCatalogue).noquote() << QStringLiteral("[Catalogue] %1 could not be written").arg(DATA_DOWNLOAD_INFO_FILENAME);
    return false;
}

} // namespace dz
