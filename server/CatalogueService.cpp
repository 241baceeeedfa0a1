/*
 * Keeps the newest catalogue version in memory, answers client requests from it and writes new
 * versions to the database. Both retrieve() and meditationUrl() call refresh() first, which
 * compares the database with the snapshot and rebuilds it when the head has moved. The client's
 * version string then decides between the whole catalogue, an empty patch list or the patches in
 * between. publish() is static and leaves the snapshot alone, so its result reaches running
 * services through the database, at their next refresh().
 */
#include "CatalogueService.h"

#include "AccountService.h"
#include "JsonLimits.h"
#include "Secrets.h"
#include "ServerLog.h"
#include "protocol/Message.h"
#include "catalogue/model/AppDataResponse.h"
#include "protocol/JsonRead.h"
#include "catalogue/model/Meditation.h"

#include <QUrl>

namespace dz::server {

namespace {

// The const_cast allows writing through the result, which is legitimate because `object` itself is
// passed as mutable. Callers must check for null, which stands for an absent member.
nlohmann::json *mutableMember(nlohmann::json &object, std::string_view key)
{
    return const_cast<nlohmann::json *>(jsonread::field(object, key));
}

QString stringField(const nlohmann::json &object, std::string_view key)
{
    QString value;
    jsonread::read(object, key, value);
    return value;
}

// The record writes an absent member as null; on the wire it is left out.
nlohmann::json responseJson(const AppDataResponse &response)
{
    nlohmann::json out = response.toJson();
    for (const char *key : {"appData", "patches"})
        if (out.contains(key) && out[key].is_null())
            out.erase(key);
    return out;
}

Outcome messageReply(MessageStatus status, const QString &text = {}, QList<ValidationError> errors = {})
{
    Message message;
    message.message = text;
    if (!errors.isEmpty())
        message.errors = std::move(errors);
    message.status = status;
    return Outcome::json(message.toJson());
}

// Fills in `addedTimestamp` in `document`, using `previous` to look up stamps given earlier. With
// now = 1700000000, a new meditation carrying -86400 gets 1699913600. When the same -86400 is
// published again later, the id is found in `known` and 1699913600 stays, instead of sliding
// forward with `now`.
void keepAddedTimestamps(nlohmann::json &document, const nlohmann::json &previous, qint64 now)
{
    QHash<QString, qint64> known;
    if (const nlohmann::json *old = jsonread::field(previous, "Meditations"); old && old->is_array()) {
        for (const nlohmann::json &m : *old) {
            const nlohmann::json *stamp = jsonread::field(m, "addedTimestamp");
            if (stamp && stamp->is_number_integer() && stamp->get<qint64>() > 0)
                known.insert(stringField(m, "id"), stamp->get<qint64>());
        }
    }
    nlohmann::json *meditations = mutableMember(document, "Meditations");
    if (!meditations || !meditations->is_array())
        return;
    for (nlohmann::json &m : *meditations) {
        if (!m.is_object())
            continue;
        nlohmann::json *stamp = mutableMember(m, "addedTimestamp");
        // A missing or non-integer stamp counts as 0, so a new meditation then gets `now` itself.
        const qint64 given = stamp && stamp->is_number_integer() ? stamp->get<qint64>() : 0;
        if (given > 0)
            continue;
        // Zero or less: "this long before the first publish that sees it"; kept from then on.
        const qint64 value = known.value(stringField(m, "id"), now + given);
        if (stamp)
            *stamp = value;
        else
            m["addedTimestamp"] = value;
    }
}

// The whole HTTP reply for a JSON body, as the routes would write it.
QByteArray preparedReply(const QByteArray &json)
{
    // Content-Length counts the bytes of the encoded body, not characters, so `json` must already
    // be in its final form.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) +
        "\r\n\r\n" + json;
}

} // namespace

CatalogueService::CatalogueService(Storage &storage, AccountService &accounts, QString publicContentBase)
    : m_storage(storage), m_accounts(accounts), m_publicContentBase(std::move(publicContentBase))
{
    // The audio path is appended directly to this base, so it has to end in exactly the separator
    // that AUDIO_PATH lacks at its front.
    if (!m_publicContentBase.endsWith(QLatin1Char('/')))
        m_publicContentBase += QLatin1Char('/');
}

// Brings m_snapshot up to the newest stored version, doing as little reading as it can: first the
// counter, then the head, and the full document last. On a failure both m_snapshot and
// m_seenChange keep their old values, so the next request tries again.
Status CatalogueService::refresh()
{
    // The counter is read before the head: a publish between the two moves it again, so
    // the next request looks once more.
    const auto change = m_storage.changeCounter();
    if (!change)
        return Status::failure(change.error());
    // Without a change counter the optional is empty, and the head is compared on every call.
    if (change.value() && m_seenChange == change.value())
        return success();
    const auto head = m_storage.latestCatalogueHead();
    if (!head)
        return Status::failure(head.error());
    if (!head.value()) {
        m_snapshot = Snapshot{};
        // Published versions are numbered from 1, so 0 marks an empty catalogue and differs from
        // the first head that appears.
        m_snapshot.seq = 0;
        m_seenChange = change.value();
        return success();
    }
    if (head.value()->seq == m_snapshot.seq) {
        m_seenChange = change.value();
        return success();
    }
    const auto latest = m_storage.latestCatalogue();
    if (!latest)
        return Status::failure(latest.error());
    if (!latest.value())
        return Status::failure(QStringLiteral("catalogue version vanished while loading"));
    const CatalogueVersion &v = *latest.value();

    // Built from the sequence number of the document actually loaded, which may be newer than the
    // head read above. Both common replies are serialised once here, so retrieve() has no JSON to
    // build for them.
    Snapshot next;
    next.seq = v.seq;
    next.version = v.version;
    AppDataResponse whole;
    whole.appData = AppDataContainer{v.documentId, v.version, v.document.toStdString()};
    whole.version = v.version;
    next.wholeReply = QByteArray::fromStdString(responseJson(whole).dump());
    AppDataResponse nothingNew;
    nothingNew.version = v.version;
    // The list is set but empty on purpose: left unset, it would be null and responseJson() would
    // drop the member.
    nothingNew.patches = QList<AppDataPatch>();
    next.latestReply = QByteArray::fromStdString(responseJson(nothingNew).dump());
    next.wholeRaw = preparedReply(next.wholeReply);
    next.latestRaw = preparedReply(next.latestReply);

    const nlohmann::json document = parseJsonBounded(v.document.toStdString());
    QList<Meditation> meditations;
    jsonread::readList(document, "Meditations", meditations);
    // Should two meditations share an id, the later one replaces the earlier.
    for (const Meditation &m : meditations)
        next.meditations.insert(m.id, m);
    m_snapshot = std::move(next);
    m_seenChange = change.value();
    return success();
}

Outcome CatalogueService::retrieve(const std::optional<QString> &version)
{
    if (const Status refreshed = refresh(); !refreshed)
        return Outcome::internal(refreshed.error());
    auto reply = [](QByteArray body, QByteArray raw = {}) {
        Outcome o;
        o.contentType = "application/json";
        o.body = std::move(body);
        o.rawReply = std::move(raw);
        return o;
    };
    if (m_snapshot.version.isEmpty()) { // nothing published yet
        AppDataResponse none;
        none.version = QString();
        none.patches = QList<AppDataPatch>();
        return Outcome::json(responseJson(none));
    }
    if (!version || version->isEmpty())
        return reply(m_snapshot.wholeReply, m_snapshot.wholeRaw);
    if (*version == m_snapshot.version)
        return reply(m_snapshot.latestReply, m_snapshot.latestRaw);

    const auto seq = m_storage.catalogueSeq(*version);
    if (!seq)
        return Outcome::internal(seq.error());
    // A version string the database does not know has no patch path to the present, so the client
    // gets the whole catalogue.
    if (!seq.value())
        return reply(m_snapshot.wholeReply);
    const auto patches = m_storage.cataloguePatchesAfter(*seq.value());
    if (!patches)
        return Outcome::internal(patches.error());
    AppDataResponse steps;
    steps.version = m_snapshot.version;
    steps.patches = QList<AppDataPatch>();
    // Relies on the patches coming in ascending order. For a client at 3 and a snapshot at 5,
    // patches 4 and 5 go out and a freshly published 6 is held back; otherwise the steps would
    // lead past the version named in the reply.
    for (const CataloguePatch &p : patches.value()) {
        if (p.seq > m_snapshot.seq) // published after this request looked
            break;
        steps.patches->append(AppDataPatch{p.patchId, p.fromVersion, p.toVersion, p.patch.toStdString()});
    }
    return Outcome::json(responseJson(steps));
}

Outcome CatalogueService::meditationUrl(const QString &bearer, const QString &meditationId)
{
    const auto account = m_accounts.accountForToken(bearer);
    if (!account)
        return Outcome::internal(account.error());
    if (!account.value())
        return messageReply(MessageStatus::notauthorized);
    if (const Status refreshed = refresh(); !refreshed)
        return Outcome::internal(refreshed.error());
    const auto found = m_snapshot.meditations.constFind(meditationId);
    // An unknown id and a file name that is not plain get the same answer, before the name can
    // become part of an address.
    if (found == m_snapshot.meditations.constEnd() || !content::isPlainFileName(found->fileName))
        return messageReply(MessageStatus::error, {},
                            {{QStringLiteral("id"), QStringLiteral("This meditation is not available.")}});
    ContentAddresses addresses;
    addresses.baseAudioUrl = m_publicContentBase + AUDIO_PATH;
    // The file name goes out percent-encoded, so the address is one valid URL whatever it holds.
    Meditation encoded = *found;
    // Encoding is done on a copy, because the snapshot entry serves later requests too and a
    // second pass would turn "%20" into "%2520".
    encoded.fileName = QString::fromLatin1(QUrl::toPercentEncoding(found->fileName));
    return messageReply(MessageStatus::ok, encoded.AudioUrl(addresses));
}

Result<QString> CatalogueService::publish(Storage &storage, nlohmann::json document, qint64 now)
{
    if (!document.is_object())
        return Result<QString>::failure(QStringLiteral("the catalogue must be a JSON object"));
    if (!jsonValueDepthWithin(document))
        return Result<QString>::failure(
            QStringLiteral("the catalogue is nested more than %1 levels deep").arg(MAX_JSON_DEPTH));

    // Publishes from several processes at once: each takes the next number; the one that
    // finds it taken reads the newer version and builds its patch from that one instead,
    // so the versions stay in one line and every patch leads from its predecessor.
    constexpr int ATTEMPTS = 20;
    QString lastError;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const auto latest = storage.latestCatalogue();
        if (!latest)
            return Result<QString>::failure(latest.error());

        nlohmann::json previous = nlohmann::json::object();
        if (latest.value()) {
            previous = parseJsonBounded(latest.value()->document.toStdString());
            if (previous.is_discarded())
                return Result<QString>::failure(QStringLiteral("the stored catalogue cannot be read"));
        }
        // Each attempt starts from the untouched `document`. Stamps filled in during a lost
        // attempt would be positive, and the next round would take them as given by the publisher.
        nlohmann::json next = document;
        keepAddedTimestamps(next, previous, now);

        CatalogueVersion version;
        version.seq = latest.value() ? latest.value()->seq + 1 : 1;
        // The random part keeps version strings apart even when two publishers try the same
        // number.
        version.version =
            QString::number(version.seq) + QLatin1Char('-') + QString::fromLatin1(secrets::randomUrlSafe(9));
        version.documentId = QStringLiteral("catalogue");
        version.document = QString::fromStdString(next.dump());
        version.publishedAt = now;

        std::optional<CataloguePatch> patch;
        if (latest.value()) {
            // A patch bears the number of the version it leads to, which is what retrieve()
            // compares with the snapshot. The diff is taken after the timestamps are filled in, so
            // clients receive those as well.
            patch = CataloguePatch{version.seq, QStringLiteral("patch-") + QString::number(version.seq),
                                   latest.value()->version, version.version,
                                   QString::fromStdString(nlohmann::json::diff(previous, next).dump())};
        }
        const Status stored = storage.addCatalogueVersion(version, patch);
        if (stored) {
            qCInfo(lcServer) << "catalogue version" << version.version << "published";
            return version.version;
        }
        lastError = stored.error();
        const auto head = storage.latestCatalogueHead();
        // After trying number 8, a head still at 7 means nobody took the number, so retrying would
        // not help. A head at 8 or above means another publisher won, and the loop starts over
        // from that version.
        if (!head || !head.value() || head.value()->seq < version.seq)
            return Result<QString>::failure(lastError); // not a lost race: a real failure
    }
    return Result<QString>::failure(QStringLiteral("too many publishes at once: %1").arg(lastError));
}

} // namespace dz::server
