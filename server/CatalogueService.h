#pragma once
#include "Clock.h"
#include "Outcome.h"
#include "Result.h"
#include "Storage.h"
#include "catalogue/model/Meditation.h"

#include <QHash>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace dz::server {

class AccountService;

// Catalogue versions: publishing, "/data/retrieve" and "/meditation-url/".
// A publish may come from another process (the publish command), so every request
// looks at the newest version in the database and reloads its copy when it moved: a
// publish is seen by the very next request. Where the database offers a change counter
// (SQLite) a request that finds it unmoved reads no table at all.
class CatalogueService {
public:
    static inline const QString AUDIO_PATH = QStringLiteral("quietfern-audio/");

    // `publicContentBase` is the content store's address, ending in "/".
    CatalogueService(Storage &storage, AccountService &accounts, QString publicContentBase);

    Outcome retrieve(const std::optional<QString> &version);
    Outcome meditationUrl(const QString &bearer, const QString &meditationId);

    // Stores `document` as the newest version together with the RFC 6902 patch from the
    // version before, and yields the new version string. A meditation whose `addedTimestamp`
    // is absent, zero or negative keeps the one it had in the version before, or, when new,
    // takes `now` plus that value (so -86400 means "a day before this publish").
    static Result<QString> publish(Storage &storage, nlohmann::json document, qint64 now);

private:
    struct Snapshot {
        qint64 seq = -1;
        QString version;
        QByteArray wholeReply; // the catalogue whole, for a client with no or an unknown version
        QByteArray latestReply; // nothing to do, for a client already on this version
        QByteArray wholeRaw; // the two as whole HTTP replies, ready to send
        QByteArray latestRaw;
        QHash<QString, Meditation> meditations; // by id
    };

    Status refresh();

    Storage &m_storage;
    AccountService &m_accounts;
    QString m_publicContentBase;
    Snapshot m_snapshot;
    std::optional<qint64> m_seenChange; // the database's change counter when the head was last read
};

} // namespace dz::server
