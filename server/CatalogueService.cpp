#include "CatalogueService.h"

#include "AccountService.h"
#include "Secrets.h"
#include "ServerLog.h"
#include "WireJson.h"

#include <QUrl>

namespace dz::server {

namespace {

bool containsString(const nlohmann::json *list, const QString &value)
{
    if (!list || !list->is_array())
        return false;
    for (const nlohmann::json &item : *list)
        if (item.is_string() && QString::fromStdString(item.get<std::string>()) == value)
            return true;
    return false;
}

nlohmann::json *mutableMember(nlohmann::json &object, std::string_view key)
{
    return const_cast<nlohmann::json *>(wire::member(object, key));
}

void keepAddedTimestamps(nlohmann::json &document, const nlohmann::json &previous, qint64 now)
{
    QHash<QString, qint64> known;
    if (const nlohmann::json *old = wire::member(previous, "Meditations"); old && old->is_array()) {
        for (const nlohmann::json &m : *old) {
            const nlohmann::json *stamp = wire::member(m, "addedTimestamp");
            if (stamp && stamp->is_number_integer() && stamp->get<qint64>() > 0)
                known.insert(wire::stringMember(m, "id"), stamp->get<qint64>());
        }
    }
    nlohmann::json *meditations = mutableMember(document, "Meditations");
    if (!meditations || !meditations->is_array())
        return;
    for (nlohmann::json &m : *meditations) {
        if (!m.is_object())
            continue;
        nlohmann::json *stamp = mutableMember(m, "addedTimestamp");
        if (stamp && stamp->is_number_integer() && stamp->get<qint64>() > 0)
            continue;
        const qint64 value = known.value(wire::stringMember(m, "id"), now);
        if (stamp)
            *stamp = value;
        else
            m["addedTimestamp"] = value;
    }
}

} // namespace

CatalogueService::CatalogueService(Storage &storage, AccountService &accounts, QString publicContentBase)
    : m_storage(storage), m_accounts(accounts), m_publicContentBase(std::move(publicContentBase))
{
    if (!m_publicContentBase.endsWith(QLatin1Char('/')))
        m_publicContentBase += QLatin1Char('/');
}

Status CatalogueService::refresh()
{
    const auto head = m_storage.latestCatalogueHead();
    if (!head)
        return Status::failure(head.error());
    if (!head.value()) {
        m_snapshot = Snapshot{};
        m_snapshot.seq = 0;
        return success();
    }
    if (head.value()->seq == m_snapshot.seq)
        return success();

    const auto latest = m_storage.latestCatalogue();
    if (!latest)
        return Status::failure(latest.error());
    if (!latest.value())
        return Status::failure(QStringLiteral("catalogue version vanished while loading"));
    const CatalogueVersion &v = *latest.value();

    Snapshot next;
    next.seq = v.seq;
    next.version = v.version;
    const nlohmann::json whole = {
        {"appData", {{"id", v.documentId.toStdString()}, {"version", v.version.toStdString()},
                     {"json", v.document.toStdString()}}},
        {"version", v.version.toStdString()}};
    next.wholeReply = QByteArray::fromStdString(whole.dump());
    const nlohmann::json nothingNew = {{"version", v.version.toStdString()}, {"patches", nlohmann::json::array()}};
    next.latestReply = QByteArray::fromStdString(nothingNew.dump());

    const nlohmann::json document = nlohmann::json::parse(v.document.toStdString(), nullptr, false);
    if (const nlohmann::json *meditations = wire::member(document, "Meditations");
        meditations && meditations->is_array()) {
        for (const nlohmann::json &m : *meditations) {
            AudioEntry entry;
            entry.fileName = wire::stringMember(m, "fileName");
            entry.unguided = wire::stringMember(m, "largeCategory") == UNGUIDED_CATEGORY
                             || containsString(wire::member(m, "categories"), MUSIC_CATEGORY);
            next.audio.insert(wire::stringMember(m, "id"), entry);
        }
    }
    m_snapshot = std::move(next);
    return success();
}

Outcome CatalogueService::retrieve(const std::optional<QString> &version)
{
    if (const Status refreshed = refresh(); !refreshed)
        return Outcome::internal(refreshed.error());
    auto reply = [](QByteArray body) {
        Outcome o;
        o.contentType = "application/json";
        o.body = std::move(body);
        return o;
    };
    if (m_snapshot.version.isEmpty())   // nothing published yet
        return Outcome::json({{"version", ""}, {"patches", nlohmann::json::array()}});
    if (!version || version->isEmpty())
        return reply(m_snapshot.wholeReply);
    if (*version == m_snapshot.version)
        return reply(m_snapshot.latestReply);

    const auto seq = m_storage.catalogueSeq(*version);
    if (!seq)
        return Outcome::internal(seq.error());
    if (!seq.value())
        return reply(m_snapshot.wholeReply);
    const auto patches = m_storage.cataloguePatchesAfter(*seq.value());
    if (!patches)
        return Outcome::internal(patches.error());
    nlohmann::json list = nlohmann::json::array();
    for (const CataloguePatch &p : patches.value()) {
        if (p.seq > m_snapshot.seq)   // published after this request looked
            break;
        list.push_back({{"id", p.patchId.toStdString()}, {"fromVersion", p.fromVersion.toStdString()},
                        {"toVersion", p.toVersion.toStdString()}, {"patch", p.patch.toStdString()}});
    }
    return Outcome::json({{"version", m_snapshot.version.toStdString()}, {"patches", std::move(list)}});
}

Outcome CatalogueService::meditationUrl(const QString &bearer, const QString &meditationId)
{
    const auto account = m_accounts.accountForToken(bearer);
    if (!account)
        return Outcome::internal(account.error());
    if (!account.value())
        return Outcome::json(wire::message(wire::Status::notauthorized));
    if (const Status refreshed = refresh(); !refreshed)
        return Outcome::internal(refreshed.error());
    const auto entry = m_snapshot.audio.constFind(meditationId);
    if (entry == m_snapshot.audio.constEnd() || entry->fileName.isEmpty())
        return Outcome::json(wire::message(wire::Status::error, {},
                                           {{QStringLiteral("id"), QStringLiteral("This meditation is not available.")}}));
    const QString folder = entry->unguided ? QStringLiteral("backgrounds/") : QStringLiteral("meditations/");
    const QString address = m_publicContentBase + AUDIO_PATH + folder
                            + QString::fromLatin1(QUrl::toPercentEncoding(entry->fileName)) + QStringLiteral(".mp3");
    return Outcome::json(wire::message(wire::Status::ok, address));
}

Result<QString> CatalogueService::publish(Storage &storage, nlohmann::json document, qint64 now)
{
    if (!document.is_object())
        return Result<QString>::failure(QStringLiteral("the catalogue must be a JSON object"));
    const auto latest = storage.latestCatalogue();
    if (!latest)
        return Result<QString>::failure(latest.error());

    nlohmann::json previous = nlohmann::json::object();
    if (latest.value()) {
        previous = nlohmann::json::parse(latest.value()->document.toStdString(), nullptr, false);
        if (previous.is_discarded())
            return Result<QString>::failure(QStringLiteral("the stored catalogue cannot be read"));
    }
    keepAddedTimestamps(document, previous, now);

    CatalogueVersion version;
    version.seq = latest.value() ? latest.value()->seq + 1 : 1;
    version.version = QString::number(version.seq) + QLatin1Char('-') + QString::fromLatin1(secrets::randomUrlSafe(9));
    version.documentId = QStringLiteral("catalogue");
    version.document = QString::fromStdString(document.dump());
    version.publishedAt = now;

    std::optional<CataloguePatch> patch;
    if (latest.value()) {
        patch = CataloguePatch{version.seq, QStringLiteral("patch-") + QString::number(version.seq),
                               latest.value()->version, version.version,
                               QString::fromStdString(nlohmann::json::diff(previous, document).dump())};
    }
    if (const Status stored = storage.addCatalogueVersion(version, patch); !stored)
        return Result<QString>::failure(stored.error());
    qCInfo(lcServer) << "catalogue version" << version.version << "published";
    return version.version;
}

} // namespace dz::server
