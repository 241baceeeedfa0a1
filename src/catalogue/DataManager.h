#pragma once
#include "catalogue/model/AppData.h"
#include "catalogue/model/AppDataContainer.h"
#include "catalogue/model/DownloadInfo.h"
#include "core/IManager.h"
#include "core/Platform.h"
#include "platform/system/InlineTaskRunner.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace dz {

class ITrackHost;

// The catalogue manager: reads the stored catalogue at start, brings it up to
// date from the server (a whole document or a list of JSON patches), stores,
// parses and indexes it, answers the screens' queries and keeps the offline list.
class DataManager : public QObject, public IManager {
    Q_OBJECT
    Q_INTERFACES(dz::IManager)
public:
    static inline DataManager *Instance = nullptr;

    static inline const QString DATA_SERVER_RETRIEVE = QStringLiteral("/data/retrieve");
    static inline const QString DATA_SERVER_PING = QStringLiteral("/ping");
    static inline const QString DATA_SERVER_MEDITATION_URL = QStringLiteral("/meditation-url/");
    static inline const QString DATA_CACHE_FILENAME = QStringLiteral("appdata.json");
    static inline const QString DATA_DOWNLOAD_INFO_FILENAME = QStringLiteral("downloadinfo.json");
    // Largest catalogue reply, and largest patched catalogue text, taken.
    static constexpr qint64 MAX_CATALOGUE_BYTES = qint64(64) * 1024 * 1024;

    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    explicit DataManager(const dz::Platform &platform, QObject *parent = nullptr);
    ~DataManager() override;

    // Reads the stored state at once; yields true once the catalogue is stored,
    // parsed and indexed. Never fails: whatever goes wrong, the last catalogue is used.
    QCoro::Task<bool> Initialize() override;
    bool Initialized() const { return m_initialized; }
    // Whether the server answered the connection check at start; false until it has finished.
    bool Online() const { return m_online; }
    // For a front end that has checked the server itself (or stands in for one).
    void setOnline(bool online) { m_online = online; }

    QCoro::Task<std::optional<AppDataContainer>> GetCurrentData();
    QCoro::Task<bool> CheckConnection();
    QCoro::Task<std::optional<AppDataContainer>> DoGetLatestData(std::optional<AppDataContainer> current);
    // The address of a guided meditation's audio, or empty when refused or unreachable.
    QCoro::Task<QString> GetMeditationUrl(QString id);

    // The account's authorization headers, asked for at each request (wired by the composition root).
    void setAccountHeaders(std::function<HeaderList()> headers) { m_accountHeaders = std::move(headers); }

    QString DATA_SERVER_URL() const { return m_platform.config.serverUrl; }
    ContentAddresses Addresses() const;
    // Version of the catalogue in use (the stored container's), or none.
    std::optional<QString> CurrentVersion() const { return m_currentVersion; }

    // Queries on the live catalogue; lists are the catalogue's own unless said otherwise.
    dz::AppData &appData() { return m_appData; }
    QString GetLocKey(const QString &id) const { return m_appData.GetLocKey(id); }
    Meditation *GetMeditation(const QString &id) { return m_appData.GetMeditation(id); }
    std::vector<Meditation> &GetMeditations() { return m_appData.Meditations; }
    QList<Meditation *> GetMeditations(const Category &category) const;
    QList<Meditation *> GetMeditations(const LargeCategory &category) const;
    // A new list of the meditations added in the last 14 days, in catalogue order.
    QList<Meditation *> GetNewMeditations();
    // A new list of the meditations whose audio file is on the device, in catalogue order: what
    // plays with no network (an unguided piece counts once its music was kept).
    QList<Meditation *> GetMeditationsOnDevice();
    Category *GetCategory(const QString &id) { return m_appData.GetCategoryById(id); }
    std::vector<Category> &GetCategories() { return m_appData.Categories; }
    std::vector<LargeCategory> &GetLargeCategories() { return m_appData.LargeCategories; }
    Background *GetBackground(const QString &id) { return m_appData.GetBackgroundById(id); }
    std::vector<Background> &GetBackgrounds() { return m_appData.Backgrounds; }
    std::vector<MusicCategory> &GetMusicCatgories() { return m_appData.MusicCategories; }
    std::vector<Notification> &GetNotifications() { return m_appData.Notifications; }

    // The offline list.
    bool ShouldCacheMeditation(const QString &id) const;
    void AddMeditationToCacheList(const QString &id);
    void RemoveMeditationFromCacheList(const QString &id);
    bool PersistDownloadInfo();
    // The offline list record itself, to read or replace.
    const dz::DownloadInfo &DownloadInfo() const { return m_downloadInfo; }
    void setDownloadInfo(dz::DownloadInfo info) { m_downloadInfo = std::move(info); }

signals:
    void InitializedChanged();
    // The offline list was changed for this meditation (by whichever front end or control).
    void DownloadListChanged(const QString &id, bool kept);

private:
    // A container with its records read and indexed (on a worker), so that its
    // text is parsed once however many steps look at it.
    struct Working {
        std::optional<AppDataContainer> container;
        std::optional<dz::AppData> data;
    };
    struct StoredRead;

    void readDownloadInfo();
    // Starts at once on the stored file's bytes, read by the caller.
    QCoro::Task<StoredRead> readStored(std::optional<std::string> bytes);
    QCoro::Task<Working> currentData();
    QCoro::Task<Working> latestData(Working current);
    QCoro::Task<> useCatalogue(Working working);
    ITaskRunner &tasks();
    void moveAside(const QString &file, const QString &why);
    QUrl serverUrl(const QString &encodedPathAndQuery) const;

    dz::Platform m_platform;
    InlineTaskRunner m_inlineTasks; // when the platform gives no runner
    std::function<HeaderList()> m_accountHeaders;
    std::shared_ptr<ITrackHost> m_trackHost;
    dz::AppData m_appData;
    dz::DownloadInfo m_downloadInfo;
    std::optional<QString> m_currentVersion;
    bool m_initialized = false;
    bool m_online = false;
};

} // namespace dz
