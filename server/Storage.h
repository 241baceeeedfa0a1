#pragma once
#include "Result.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <array>
#include <optional>

namespace dz::server {

struct Account {
    QString id;
    std::optional<QString> email; // stored in lower case
    QByteArray passwordHash; // crypto_pwhash_str string; empty without a password
    bool anonymous = true;
    std::optional<QString> facebookId; // the identity provider's subject
    QStringList favorites;
};

struct LoginFailures {
    int failures = 0;
    qint64 firstFailureAt = 0;
    qint64 lockedUntil = 0;
};

struct PasswordReset {
    QString accountId;
    qint64 expiresAt = 0;
    bool used = false;
};

struct OutboxMail {
    QString id;
    QString recipient;
    QString subject;
    QString body;
    QString link;
    QByteArray resetIdHash;
    qint64 createdAt = 0;
    qint64 expiresAt = 0;
    int attempts = 0; // delivery attempts that failed
    QString lastError; // why the last one failed
    qint64 nextAttemptAt = 0; // not to be tried before this
};

struct CatalogueHead {
    qint64 seq = 0;
    QString version;
};

struct CatalogueVersion {
    qint64 seq = 0;
    QString version;
    QString documentId;
    QString document; // the catalogue as compact JSON text
    qint64 publishedAt = 0;
};

struct CataloguePatch {
    qint64 seq = 0; // the seq of the version it leads to
    QString patchId;
    QString fromVersion;
    QString toVersion;
    QString patch; // RFC 6902 document as compact JSON text
};

// Every SQL statement of the server, all with bound parameters. Secrets arrive here
// already hashed; this layer never sees a token, hash credential or reset id in the clear.
class Storage {
public:
    explicit Storage(QSqlDatabase db);

    Status createAccount(const Account &account, qint64 now);
    Result<std::optional<Account>> accountById(const QString &id);
    Result<std::optional<Account>> accountByEmail(const QString &email);
    Result<std::optional<Account>> accountByFacebookId(const QString &facebookId);
    // Writes email, password hash, anonymous, facebook id and favourites of `account`.
    Status updateAccount(const Account &account);
    Status setFavorites(const QString &accountId, const QStringList &favorites);

    Status addToken(const QByteArray &tokenHash, const QString &accountId, qint64 expiresAt);
    Result<std::optional<QString>> accountForToken(const QByteArray &tokenHash, qint64 now);
    Result<bool> removeToken(const QByteArray &tokenHash);
    Status purgeExpiredTokens(qint64 now);

    Status addHashCredential(const QByteArray &credentialHash, const QString &accountId, qint64 now);
    Result<std::optional<QString>> accountForHashCredential(const QByteArray &credentialHash);

    Result<LoginFailures> loginFailures(const QString &email);
    Status saveLoginFailures(const QString &email, const LoginFailures &failures);
    Status clearLoginFailures(const QString &email);
    // Forgets failures whose window and lock have both run out.
    Status purgeLoginFailures(qint64 windowStart, qint64 now);

    Status addPasswordReset(const QByteArray &idHash, const QString &accountId, qint64 expiresAt);
    Result<std::optional<PasswordReset>> passwordReset(const QByteArray &idHash);
    // True when this call used the id; false when it was used already.
    Result<bool> usePasswordReset(const QByteArray &idHash, qint64 now);
    Status purgeExpiredPasswordResets(qint64 now);

    // Ends every token, hash credential and reset id of the account, and drops the reset
    // mails not yet sent, in one transaction.
    Status endAccountSessions(const QString &accountId);

    // Counts one request against `bucket` (already hashed) in a window of `windowSeconds`
    // that starts at the bucket's first request; yields the count in the current window.
    // One statement, so concurrent servers on one database count together.
    Result<int> countRequest(const QByteArray &bucket, qint64 now, qint64 windowSeconds);
    Status purgeRateLimits(qint64 before);

    Status addOutboxMail(const OutboxMail &mail);
    // Drops the mail that has expired, then lists what is still to be delivered, oldest first.
    Result<QList<OutboxMail>> pendingMail(qint64 now);
    // Takes up to `max` mails that are due for delivery, each for this caller alone: their
    // next attempt moves to `leaseUntil`, so another server process on the database skips
    // them until then.
    Result<QList<OutboxMail>> claimDueMail(qint64 now, qint64 leaseUntil, int max);
    // A delivered mail (and the link it carried) leaves the outbox.
    Status removeMail(const QString &id);
    Status recordMailFailure(const QString &id, int attempts, qint64 nextAttemptAt, const QString &error);

    // A number that moves whenever another connection commits to the database (SQLite's
    // data version, read without touching a table; compare it for equality only); none where
    // the engine has nothing cheaper than the question itself (PostgreSQL: ask for the head).
    Result<std::optional<qint64>> changeCounter();
    Result<std::optional<CatalogueHead>> latestCatalogueHead();
    Result<std::optional<CatalogueVersion>> latestCatalogue();
    Result<std::optional<qint64>> catalogueSeq(const QString &version);
    Result<QList<CataloguePatch>> cataloguePatchesAfter(qint64 seq);
    // Stores a version and the patch leading to it in one transaction.
    Status addCatalogueVersion(const CatalogueVersion &version, const std::optional<CataloguePatch> &patch);

private:
    Result<QSqlQuery> run(const QString &sql, const QVariantList &values = {});
    Result<QSqlQuery> runOnce(const QString &sql, const QVariantList &values);
    // After a failed statement: true when the connection had died and is open again.
    bool reconnected();
    Result<std::optional<Account>> accountWhere(const QString &column, const QString &value);

    QSqlDatabase m_db;
    // Asked at every catalogue request: prepared once.
    std::optional<QSqlQuery> m_headQuery;
    std::optional<QSqlQuery> m_changeQuery;
    qint64 m_connectionGeneration = 0; // connections opened again so far
    // SQLite in WAL mode: the head of the shared WAL index that every commit rewrites,
    // mapped by SQLite itself for this connection, and how it looked when the change counter
    // was last read. Null where it cannot be had (the counter is then read each time).
    const volatile char *m_walIndex = nullptr;
    bool m_walIndexTried = false;
    std::array<char, 96> m_walIndexSeen{};
    std::optional<qint64> m_changeSeen;
    bool m_inTransaction = false;
};

} // namespace dz::server
