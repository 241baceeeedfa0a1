/*
 * Loads the catalogue, brings it up to date from the server and answers questions about its
 * records. Initialize() reads the download list; currentData() has the stored file read while the
 * server is checked; latestData() fetches a whole catalogue or patches; useCatalogue() writes the
 * result back and puts the records in place. Parsing, patching and indexing go through offMainLoop
 * on values handed to the job, and their results reach the members only once a QPointer shows that
 * the manager still exists. When an update fails, the stored catalogue stays in use.
 */
#include "DataManager.h"

#include "protocol/client/ConnectionCheck.h"
#include "protocol/Message.h"
#include "catalogue/model/AppDataResponse.h"
#include "catalogue/model/CataloguePatcher.h"
#include "catalogue/model/CatalogueLog.h"
#include "catalogue/model/ITrackHost.h"
#include "protocol/JsonRead.h"
#include "platform/network/HttpClient.h"
#include "platform/storage/IDataDirectory.h"
#include "platform/system/ITaskRunner.h"

#include <QDateTime>
#include <simdjson.h>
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
    { }
    ContentAddresses Addresses() const override { return m_addresses; }
    QCoro::Task<QString> GetMeditationUrl(QString id) override
    {
        QPointer<DataManager> manager = m_manager;
        // A record can outlive the manager; it then gets an empty address, the same answer as for
        // a failed request.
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
    // Copied when the host is made, so the records can still work out their addresses after the
    // manager is gone.
    ContentAddresses m_addresses;
};

std::optional<nlohmann::json> parseBytes(const QByteArray &bytes)
{
    return jsonread::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QString describe(const HttpResponse &response)
{
    // The most specific cause comes first. A reply that did arrive but was refused is described by
    // its status, such as "status 503".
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

// A catalogue text's records, read and indexed; nothing when the text is no JSON object.
std::optional<AppData> buildCatalogue(const std::optional<AppDataContainer> &container,
                                      simdjson::dom::parser *parser = nullptr)
{
    // No container, or one with empty text, counts as an empty catalogue and not as an error; an
    // empty result therefore means that there was text and it could not be used.
    std::optional<AppData> data =
        hasText(container) ? AppData::fromText(*container->json, parser) : std::optional<AppData>(AppData{});
    if (data)
        data->Process();
    return data;
}

// The outcome of a synchronisation reply, worked out away from the main loop.
struct ReplyOutcome {
    // Unchanged is the default, so a default-made outcome means that the server had nothing new.
    enum class Kind { Unchanged, Replaced, Failed } kind = Kind::Unchanged;
    std::optional<AppDataContainer> container;
    std::optional<AppData> data;
    QString error;
    QString log;
};

ReplyOutcome failed(const QString &why)
{
    ReplyOutcome o;
    o.kind = ReplyOutcome::Kind::Failed;
    o.error = why;
    return o;
}

ReplyOutcome workOutReply(const QByteArray &body, const std::optional<AppDataContainer> &current)
{
    // Works on its arguments alone and touches no state of the manager, which is what lets
    // latestData() run it as a job.
    std::optional<nlohmann::json> tree = parseBytes(body);
    if (!tree || !tree->is_object())
        return failed(QStringLiteral("the reply is not a JSON object"));
    AppDataResponse response = AppDataResponse::fromJson(*tree);
    // The parsed reply is no longer needed and is freed before the new catalogue is built, which
    // lowers the peak memory use.
    tree.reset();
    if (response.malformed)
        return failed(QStringLiteral("the new catalogue's text is not a string"));

    // A whole catalogue takes precedence: patches in the same reply are not looked at.
    if (response.appData) {
        ReplyOutcome o;
        o.data = buildCatalogue(response.appData);
        // A broken document must not replace a good one.
        if (!o.data)
            return failed(QStringLiteral("the new catalogue's text is not a JSON object"));
        o.kind = ReplyOutcome::Kind::Replaced;
        o.container = std::move(response.appData);
        o.log = QStringLiteral("[Catalogue] Received a whole catalogue, version %1")
                    .arg(o.container->version.value_or(QStringLiteral("(none)")));
        return o;
    }
    if (!response.patches || response.patches->isEmpty())
        return {};
    if (!current)
        return failed(QStringLiteral("there is no stored catalogue to patch"));
    std::optional<nlohmann::json> stored = hasText(current) ? jsonread::parse(*current->json) : std::nullopt;
    if (!stored)
        return failed(QStringLiteral("the stored catalogue text is not JSON"));

    // The patcher works on a tree parsed afresh from the stored text, so the current container
    // stays untouched. If the third of five patches fails, the result of the first two is dropped
    // with it, and no half-patched catalogue comes out.
    CataloguePatcher patcher(std::move(*stored), current->json->size(), std::size_t(DataManager::MAX_CATALOGUE_BYTES));
    for (qsizetype i = 0; i < response.patches->size(); ++i) {
        const AppDataPatch &patch = response.patches->at(i);
        if (!patch.patch)
            return failed(QStringLiteral("patch %1 is not JSON").arg(i + 1));
        if (const std::optional<std::string> error = patcher.apply(*patch.patch))
            return failed(QStringLiteral("patch %1: %2").arg(i + 1).arg(QString::fromStdString(*error)));
    }
    // A patch list may replace the root: anything but an object would be stored and read as no catalogue.
    CataloguePatcher::Written written = patcher.write();
    if (!written.text)
        return failed(QString::fromStdString(written.error));
    ReplyOutcome o;
    o.kind = ReplyOutcome::Kind::Replaced;
    o.data = AppData::fromJson(patcher.tree());
    // The text is written and the records are built by now, so the tree is released before
    // indexing begins.
    patcher.tree() = nullptr;
    o.data->Process();
    // The version is the reply's own. If the reply names none, the old version is not carried
    // over, because the text it belonged to has changed.
    o.container = AppDataContainer{std::nullopt, response.version, std::move(*written.text)};
    o.log = QStringLiteral("[Catalogue] Applied %1 patches, version %2")
                .arg(response.patches->size())
                .arg(response.version.value_or(QStringLiteral("(none)")));
    return o;
}

} // namespace

// The stored file as read at start: its container with the records built, or why it is unusable.
struct DataManager::StoredRead {
    // Stays empty when there was no file, when it could not be read, or when unusable is set.
    Working working;
    std::optional<QString> unusable;
};

DataManager::DataManager(const dz::Platform &platform, QObject *parent) : QObject(parent), m_platform(platform)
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
    // The caller encodes the variable parts beforehand: a raw "&" or "#" in an id would change how
    // the address is split.
    return QUrl(m_platform.config.serverUrl + encodedPathAndQuery, QUrl::TolerantMode);
}

ITaskRunner &DataManager::tasks()
{
    // Without a task runner from the platform, jobs go to the manager's own inline one, so callers
    // need not tell the two cases apart.
    return m_platform.tasks ? *m_platform.tasks : m_inlineTasks;
}

QCoro::Task<bool> DataManager::Initialize()
{
    takeSingletonPlace(Instance, this);
    // Stays false until useCatalogue() has put the records in place.
    m_initialized = false;
    m_online = false;
    readDownloadInfo();
    QPointer<DataManager> self(this);
    Working working = co_await currentData();
    if (!self)
        co_return false;
    QCoro::Task<> using_ = useCatalogue(std::move(working));
    co_await std::move(using_);
    // False means only that the manager was destroyed during the wait. An unreachable server or an
    // unusable file still gives true, with the stored catalogue or an empty one.
    co_return bool(self);
}

void DataManager::readDownloadInfo()
{
    // Cleared first, so a missing or unusable file leaves an empty list and not the one from an
    // earlier Initialize().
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
        // Moving the file away keeps its content: the next PersistDownloadInfo() writes under the
        // same name and would replace it.
        moveAside(DATA_DOWNLOAD_INFO_FILENAME, QStringLiteral("is not a JSON object"));
        return;
    }
    m_downloadInfo = dz::DownloadInfo::fromJson(*tree);
}

void DataManager::moveAside(const QString &file, const QString &why)
{
    // Used without a null check, so call this only when there is a data directory. Both callers
    // get here only after finding the file in it.
    IDataDirectory *dir = m_platform.dataDir;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = file + QStringLiteral(".bad-") + stamp;
    // Names made within the same second would clash, so the first clash adds "-1", the next "-2",
    // until a free name is found.
    for (int n = 1; dir->exists(aside); ++n)
        aside = file + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
    qCCritical(lcCatalogue).noquote()
        << QStringLiteral("[Catalogue] %1 %2; it is moved aside to %3 and start-up goes on without it")
               .arg(file, why, aside);
    if (!dir->rename(file, aside))
        qCCritical(lcCatalogue).noquote() << QStringLiteral("[Catalogue] %1 could not be moved aside").arg(file);
}

QCoro::Task<std::optional<AppDataContainer>> DataManager::GetCurrentData()
{
    Working working = co_await currentData();
    co_return std::move(working.container);
}

QCoro::Task<DataManager::StoredRead> DataManager::readStored(std::optional<std::string> bytes)
{
    auto job = offMainLoop(tasks(), [bytes = std::move(bytes)]() mutable -> StoredRead {
        StoredRead r;
        // No bytes means no file or an unreadable one. Neither is reported as unusable here, as
        // currentData() knows which of the two it was.
        if (!bytes)
            return r;
        // One parser for the file and the catalogue text in it: its memory is taken once.
        // The file's buffer, read with room for the parser's padding, becomes the text's.
        simdjson::dom::parser parser;
        StoredContainerRead stored = AppDataContainer::ReadStoredText(std::move(*bytes), &parser);
        if (!stored.valid) {
            r.unusable = QStringLiteral("is not a stored catalogue");
            return r;
        }
        // The text is read here, once: a bad one is found before anything overwrites the file.
        std::optional<AppData> data = buildCatalogue(stored.container, &parser);
        if (!data) {
            r.unusable = QStringLiteral("holds a catalogue text that is not a JSON object");
            return r;
        }
        r.working = Working{std::move(stored.container), std::move(data)};
        return r;
    });
    StoredRead read = co_await job;
    co_return read;
}

QCoro::Task<DataManager::Working> DataManager::currentData()
{
    // The stored file is read at once; its records are read and indexed on a worker
    // while the server is asked whether it is there.
    IDataDirectory *dir = m_platform.dataDir;
    std::optional<std::string> bytes;
    bool readable = true;
    if (dir && dir->exists(DATA_CACHE_FILENAME)) {
        bytes = dir->readBytesWithRoom(DATA_CACHE_FILENAME, simdjson::SIMDJSON_PADDING);
        readable = bytes.has_value();
    }
    // The task is made before the connection check and awaited after it, so the two waits overlap
    // instead of adding up.
    QCoro::Task<StoredRead> reading = readStored(std::move(bytes));
    QPointer<DataManager> self(this);
    QCoro::Task<bool> checking = CheckConnection();
    const bool online = co_await std::move(checking);
    StoredRead read = co_await std::move(reading);
    if (!self)
        co_return Working{};
    // This has to happen before useCatalogue(), which writes to the same file name whatever the
    // outcome here and would overwrite the bad copy.
    if (!readable)
        moveAside(DATA_CACHE_FILENAME, QStringLiteral("could not be read"));
    else if (read.unusable)
        moveAside(DATA_CACHE_FILENAME, *read.unusable);
    Working stored = std::move(read.working);
    m_online = online;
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
    // The container goes in without records and only the container comes back. Neither the records
    // in use nor the stored file change.
    Working given{std::move(current), std::nullopt};
    QCoro::Task<Working> pending = latestData(std::move(given));
    Working latest = co_await std::move(pending);
    co_return std::move(latest.container);
}

QCoro::Task<DataManager::Working> DataManager::latestData(Working current)
{
    QString path = DATA_SERVER_RETRIEVE;
    // A version "1.2 b" is sent as "?version=1.2%20b". A container without a version sends an
    // empty value, while no container at all leaves the query out.
    if (current.container)
        path += QStringLiteral("?version=") + percentEncoded(current.container->version.value_or(QString()));
    if (!m_platform.http)
        co_return current;
    HttpRequest request;
    request.url = serverUrl(path);
    request.context = this;
    // The same limit is given to the patcher, so it bounds a downloaded catalogue and a patched
    // one alike.
    request.maxBodyBytes = MAX_CATALOGUE_BYTES;
    QPointer<DataManager> self(this);
    QCoro::Task<HttpResponse> sent = m_platform.http->send(std::move(request));
    HttpResponse reply = co_await std::move(sent);
    // From here on members may be gone; current is the coroutine's own parameter and can still be
    // returned.
    if (!self)
        co_return current;
    ReplyOutcome outcome;
    if (reply.succeeded()) {
        // Parsing, patching and indexing run on a worker; the current catalogue stays
        // as it is until the new one is whole.
        auto job = offMainLoop(tasks(), [body = std::move(reply.body), container = current.container] {
            return workOutReply(body, container);
        });
        outcome = co_await job;
        if (!self)
            co_return current;
    } else {
        outcome = failed(QStringLiteral("request failed, ") + describe(reply));
    }
    switch (outcome.kind) {
    case ReplyOutcome::Kind::Unchanged:
        // Goes back with its records, which saves useCatalogue() from building them again.
        co_return current;
    case ReplyOutcome::Kind::Failed:
        qCCritical(lcCatalogue).noquote()
            << QStringLiteral("[Catalogue] Catalogue update failed: %1; the stored catalogue stays in use")
                   .arg(outcome.error);
        co_return current;
    case ReplyOutcome::Kind::Replaced:
        break;
    }
    qCInfo(lcCatalogue).noquote() << outcome.log;
    co_return Working{std::move(outcome.container), std::move(outcome.data)};
}

QCoro::Task<> DataManager::useCatalogue(Working working)
{
    QPointer<DataManager> self(this);
    IDataDirectory *dir = m_platform.dataDir;
    // The write and, when still needed, the records are made on a worker; writes to
    // the file run one after another.
    struct Done {
        bool written = true;
        std::optional<AppData> data;
    };
    const QString file = dir ? dir->filePath(DATA_CACHE_FILENAME) : QString();
    // Taken before the container is moved into the job below, because m_currentVersion is set from
    // it afterwards.
    const std::optional<QString> version = working.container ? working.container->version : std::nullopt;
    auto job = offMainLoop(
        tasks(),
        // Held by a shared pointer: a job is copied, and the records are not.
        [dir, container = std::move(working.container),
         given = std::make_shared<std::optional<AppData>>(std::move(working.data))] {
            std::optional<AppData> &data = *given;
            Done d;
            if (dir) {
                // Must live until writeBytes() returns: fromRawData() makes a byte array that
                // points into this string and does not copy it.
                const std::string stored = AppDataContainer::StoredText(container);
                d.written = dir->writeBytes(DATA_CACHE_FILENAME,
                                            QByteArray::fromRawData(stored.data(), qsizetype(stored.size())));
            }
            // The records are missing when there was no usable stored file and no new catalogue
            // came. Text that cannot be read gives an empty, indexed catalogue, so data is set in
            // either case and can be dereferenced after the wait.
            if (!data) {
                data = buildCatalogue(container);
                if (!data) {
                    data.emplace();
                    data->Process();
                }
            }
            d.data = std::move(data);
            return d;
        },
        file);
    Done done = co_await job;
    if (!self)
        co_return;
    // A failed write is only logged. The new catalogue is still used for this run.
    if (!done.written)
        qCCritical(lcCatalogue).noquote()
            << QStringLiteral("[Catalogue] %1 could not be written").arg(DATA_CACHE_FILENAME);
    // The records need their host before they become reachable through m_appData, since they ask
    // it for addresses and for the keep mark.
    done.data->AttachHost(m_trackHost);
    m_appData = std::move(*done.data);
    m_currentVersion = version;
    m_initialized = true;
    qCInfo(lcCatalogue).noquote() << QStringLiteral("[Catalogue] Catalogue ready: %1 meditations, version %2")
                                         .arg(m_appData.Meditations.size())
                                         .arg(m_currentVersion.value_or(QStringLiteral("(none)")));
    // Sent last, so a listener that reads the manager at once finds the new records, version and
    // flag together.
    emit InitializedChanged();
}

QCoro::Task<QString> DataManager::GetMeditationUrl(QString id)
{
    HttpRequest request;
    // The id is encoded as one piece: "a/b" becomes "a%2Fb" and does not add a path segment.
    request.url = serverUrl(DATA_SERVER_MEDITATION_URL + percentEncoded(id));
    if (m_accountHeaders)
        request.headers = m_accountHeaders();
    request.context = this;
    IHttpClient *http = m_platform.http;
    if (!http)
        co_return QString();
    QCoro::Task<HttpResponse> sent = http->send(std::move(request));
    // After this wait only locals are used, so the rest works even if the manager has been
    // destroyed meanwhile. Each failure below is logged and gives an empty string.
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
    // Only a network address: a file address would make the client copy a local file
    // of the server's choosing into its cache. (The client itself refuses plain http
    // off this machine.)
    const QUrl address(message->message, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        qCCritical(lcCatalogue).noquote()
            << QStringLiteral("[Catalogue] Audio address of %1 refused: not an http(s) address").arg(id);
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
    // The current time is passed in as whole seconds since the epoch, so the answer can change
    // between calls while the catalogue stays the same.
    return m_appData.GetNewMeditations(QDateTime::currentSecsSinceEpoch());
}

bool DataManager::ShouldCacheMeditation(const QString &id) const
{
    // Background tracks are always kept on the device.
    if (m_appData.GetBackgroundById(id))
        return true;
    return m_downloadInfo.DownloadList.contains(id);
}

QList<Meditation *> DataManager::GetMeditationsOnDevice()
{
    // The pointers lead into m_appData.Meditations and are valid only until useCatalogue()
    // replaces the catalogue.
    QList<Meditation *> onDevice;
    if (!m_platform.dataDir)
        return onDevice;
    for (Meditation &meditation : m_appData.Meditations) {
        const QString path = meditation.CachedAudioPath();
        // The directory is asked on each call, so the list shows the files present now and not the
        // marks in the download list. A record without a path is left out.
        if (!path.isEmpty() && m_platform.dataDir->exists(path))
            onDevice.append(&meditation);
    }
    return onDevice;
}

void DataManager::AddMeditationToCacheList(const QString &id)
{
    // Adding an id twice keeps one entry, but the list is still stored and the signal still sent.
    if (!m_downloadInfo.DownloadList.contains(id))
        m_downloadInfo.DownloadList.append(id);
    PersistDownloadInfo();
    emit DownloadListChanged(id, true);
}

void DataManager::RemoveMeditationFromCacheList(const QString &id)
{
    m_downloadInfo.DownloadList.removeOne(id);
    PersistDownloadInfo();
    // The signal carries the state after the removal, which is not always false: an id that also
    // names a background track is still kept.
    emit DownloadListChanged(id, ShouldCacheMeditation(id));
}

bool DataManager::PersistDownloadInfo()
{
    const std::string text = m_downloadInfo.StoredText();
    if (m_platform.dataDir &&
        m_platform.dataDir->writeBytes(DATA_DOWNLOAD_INFO_FILENAME, QByteArray(text.data(), qsizetype(text.size()))))
        return true;
    // Reached without a data directory as well as after a failed write. The list in memory keeps
    // the change, so it holds until readDownloadInfo() runs again.
    qCCritical(lcCatalogue).noquote()
        << QStringLiteral("[Catalogue] %1 could not be written").arg(DATA_DOWNLOAD_INFO_FILENAME);
    return false;
}

} // namespace dz
