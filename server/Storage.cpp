/*
 * Keeps accounts, sessions, login failures, rate limits, outgoing mail and the catalogue in an SQL
 * database over one connection. Most methods hand a statement with bound values to run(), which
 * turns a database error into a failed Result and, outside a transaction, tries once more after
 * reconnecting. A row that is not found is no error: lookups then give an empty optional in a
 * successful Result. changeCounter() and latestCatalogueHead() go through runKept() with prepared
 * statements that stay open between calls, and reconnected() drops these with the other state tied
 * to a connection. The time comes in from the caller.
 */
#include "Storage.h"

#include "Database.h"
#include "ServerLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <functional>
#include <sqlite3.h>

namespace dz::server {

namespace {

// Hashes are bound as text and not as bytes: SQLite holds a blob and a text to be different even
// when their bytes agree, so a lookup would miss the row.
QVariant text(const QByteArray &value)
{
    return QString::fromLatin1(value);
}
// An absent value becomes a null variant of string type, which is bound as SQL NULL; an empty
// string stays an empty string.
QVariant optionalText(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<QString>());
}
QVariant integer(qint64 value)
{
    return QVariant::fromValue<qlonglong>(value);
}

// Stored as a compact JSON array, such as ["a","b"], which keeps the order; an empty list is
// stored as [].
QString favoritesText(const QStringList &favorites)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(favorites)).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array gives an empty list, and an element that is not a string comes
// back as an empty one.
QStringList favoritesFromText(const QString &text)
{
    QStringList list;
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue &value : array)
        list.append(value.toString());
    return list;
}

std::optional<QString> optionalString(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

// accountFrom() reads these columns by position, so a change of order or a new column has to be
// made in both places.
const QString accountColumns = QStringLiteral("id, email, password_hash, anonymous, facebook_id, favorites");

Account accountFrom(const QSqlQuery &q)
{
    Account a;
    a.id = q.value(0).toString();
    a.email = optionalString(q.value(1));
    // Reverses text(): the hash comes back as the bytes that were bound.
    a.passwordHash = q.value(2).toString().toLatin1();
    a.anonymous = q.value(3).toLongLong() != 0;
    a.facebookId = optionalString(q.value(4));
    a.favorites = favoritesFromText(q.value(5).toString());
    return a;
}

// mailFrom() relies on this order in the same way, from id at 0 to next_attempt_at at 10.
const QString outboxColumns = QStringLiteral(
    "id, recipient, subject, body, link, reset_id_hash, created_at, expires_at, attempts, last_error, next_attempt_at");

OutboxMail mailFrom(const QSqlQuery &r)
{
    OutboxMail m;
    m.id = r.value(0).toString();
    m.recipient = r.value(1).toString();
    m.subject = r.value(2).toString();
    m.body = r.value(3).toString();
    m.link = r.value(4).toString();
    m.resetIdHash = r.value(5).toString().toLatin1();
    m.createdAt = r.value(6).toLongLong();
    m.expiresAt = r.value(7).toLongLong();
    m.attempts = r.value(8).toInt();
    m.lastError = r.value(9).toString();
    m.nextAttemptAt = r.value(10).toLongLong();
    return m;
}

} // namespace

Storage::Storage(QSqlDatabase db) : m_db(std::move(db))
{ }

Result<QSqlQuery> Storage::run(const QString &sql, const QVariantList &values)
{
    auto first = runOnce(sql, values);
    // A database server that restarted (or dropped us) costs one failed statement at most:
    // the connection is opened again and the statement, which did not run, is tried once more.
    if (!first && !m_inTransaction && reconnected())
        return runOnce(sql, values);
    return first;
}

// Returns true only when the connection was dead and is now open again. A healthy connection and a
// failed reopening both give false, so the caller keeps its first error and does not try again.
bool Storage::reconnected()
{
    {
        // The inner block ends the probe query before the connection is closed below.
        QSqlQuery probe(m_db);
        if (m_db.isOpen() && probe.exec(QStringLiteral("SELECT 1")))
            return false; // the connection is fine: the statement itself failed
    }
    // The kept statements belong to the old connection and have to go before it is closed;
    // runKept() prepares them anew when they are next needed.
    m_headQuery.reset();
    m_changeQuery.reset();
    // The pointer leads into memory mapped by the old connection and must not be read once that is
    // closed. Clearing the flag lets changeCounter() look for the new mapping.
    m_walIndex = nullptr;
    m_walIndexTried = false;
    m_changeSeen.reset();
    // SQLite's data_version is only comparable within one connection, so changeCounter() puts this
    // number in front of it.
    ++m_connectionGeneration;
    m_db.close();
    if (!m_db.open())
        return false;
    qCInfo(lcServer) << "database connection opened again";
    return true;
}

Result<QSqlQuery> Storage::runOnce(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    // Rows are read once from first to last, so Qt need not keep earlier ones in memory.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return Result<QSqlQuery>::failure(Database::describe(query.lastError()));
    // Values are bound by position: the list must have the same order as the question marks in the
    // statement.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        return Result<QSqlQuery>::failure(Database::describe(query.lastError()));
    return query;
}

Status Storage::createAccount(const Account &a, qint64 now)
{
    // created_at is written here and left alone by updateAccount(), which is why Account is
    // accompanied by a separate time.
    const auto q = run(QStringLiteral("INSERT INTO accounts (id, email, password_hash, anonymous, facebook_id, "
                                      "favorites, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                       {a.id, optionalText(a.email), text(a.passwordHash), integer(a.anonymous ? 1 : 0),
                        optionalText(a.facebookId), favoritesText(a.favorites), integer(now)});
    return q ? success() : Status::failure(q.error());
}

Result<std::optional<Account>> Storage::accountWhere(const QString &column, const QString &value)
{
    using R = Result<std::optional<Account>>;
    // A column name cannot be bound, so it becomes part of the SQL text. The callers pass fixed
    // names; text from a request must go into value, which is bound.
    auto q = run(QStringLiteral("SELECT ") + accountColumns + QStringLiteral(" FROM accounts WHERE ") + column +
                     QStringLiteral(" = ?"),
                 {value});
    if (!q)
        return R::failure(q.error());
    if (!q.value().next())
        return R(std::nullopt);
    return R(accountFrom(q.value()));
}

Result<std::optional<Account>> Storage::accountById(const QString &id)
{
    return accountWhere(QStringLiteral("id"), id);
}

Result<std::optional<Account>> Storage::accountByEmail(const QString &email)
{
    return accountWhere(QStringLiteral("email"), email);
}

Result<std::optional<Account>> Storage::accountByFacebookId(const QString &facebookId)
{
    return accountWhere(QStringLiteral("facebook_id"), facebookId);
}

Status Storage::updateAccount(const Account &a)
{
    // Writes all the listed columns, so the caller has to pass a complete account and not just the
    // changed fields. An id without a row changes nothing and still counts as success.
    const auto q = run(QStringLiteral("UPDATE accounts SET email = ?, password_hash = ?, anonymous = ?, "
                                      "facebook_id = ?, favorites = ? WHERE id = ?"),
                       {optionalText(a.email), text(a.passwordHash), integer(a.anonymous ? 1 : 0),
                        optionalText(a.facebookId), favoritesText(a.favorites), a.id});
    return q ? success() : Status::failure(q.error());
}

Status Storage::setFavorites(const QString &accountId, const QStringList &favorites)
{
    const auto q =
        run(QStringLiteral("UPDATE accounts SET favorites = ? WHERE id = ?"), {favoritesText(favorites), accountId});
    return q ? success() : Status::failure(q.error());
}

Status Storage::addToken(const QByteArray &tokenHash, const QString &accountId, qint64 expiresAt)
{
    const auto q = run(QStringLiteral("INSERT INTO tokens (token_hash, account_id, expires_at) VALUES (?, ?, ?)"),
                       {text(tokenHash), accountId, integer(expiresAt)});
    return q ? success() : Status::failure(q.error());
}

Result<std::optional<QString>> Storage::accountForToken(const QByteArray &tokenHash, qint64 now)
{
    using R = Result<std::optional<QString>>;
    // The expiry second itself is already too late: a token with expires_at 1000 is found at 999
    // but not at 1000, the moment from which purgeExpiredTokens() may delete it.
    auto q = run(QStringLiteral("SELECT account_id FROM tokens WHERE token_hash = ? AND expires_at > ?"),
                 {text(tokenHash), integer(now)});
    if (!q)
        return R::failure(q.error());
    if (!q.value().next())
        return R(std::nullopt);
    return R(q.value().value(0).toString());
}

Result<bool> Storage::removeToken(const QByteArray &tokenHash)
{
    auto q = run(QStringLiteral("DELETE FROM tokens WHERE token_hash = ?"), {text(tokenHash)});
    if (!q)
        return Result<bool>::failure(q.error());
    // The row count tells whether the token was there; a second removal gives false, not an error.
    return q.value().numRowsAffected() > 0;
}

Status Storage::purgeExpiredTokens(qint64 now)
{
    const auto q = run(QStringLiteral("DELETE FROM tokens WHERE expires_at <= ?"), {integer(now)});
    return q ? success() : Status::failure(q.error());
}

Status Storage::addHashCredential(const QByteArray &credentialHash, const QString &accountId, qint64 now)
{
    const auto q = run(QStringLiteral("INSERT INTO hash_credentials (credential_hash, account_id, created_at) "
                                      "VALUES (?, ?, ?)"),
                       {text(credentialHash), accountId, integer(now)});
    return q ? success() : Status::failure(q.error());
}

Result<std::optional<QString>> Storage::accountForHashCredential(const QByteArray &credentialHash)
{
    using R = Result<std::optional<QString>>;
    auto q = run(QStringLiteral("SELECT account_id FROM hash_credentials WHERE credential_hash = ?"),
                 {text(credentialHash)});
    if (!q)
        return R::failure(q.error());
    if (!q.value().next())
        return R(std::nullopt);
    return R(q.value().value(0).toString());
}

Result<LoginFailures> Storage::loginFailures(const QString &email)
{
    auto q = run(QStringLiteral("SELECT failures, first_failure_at, locked_until FROM login_failures WHERE email = ?"),
                 {email});
    if (!q)
        return Result<LoginFailures>::failure(q.error());
    // An email without a row gets the default LoginFailures, so the caller need not tell "no
    // failures yet" from a stored record.
    LoginFailures f;
    if (q.value().next()) {
        f.failures = q.value().value(0).toInt();
        f.firstFailureAt = q.value().value(1).toLongLong();
        f.lockedUntil = q.value().value(2).toLongLong();
    }
    return f;
}

Status Storage::saveLoginFailures(const QString &email, const LoginFailures &f)
{
    // One row is kept per email: when it exists, the conflict clause overwrites it with the values
    // just offered, which SQL calls "excluded". The failures are stored as given and not added up
    // here.
    const auto q = run(QStringLiteral("INSERT INTO login_failures (email, failures, first_failure_at, locked_until) "
                                      "VALUES (?, ?, ?, ?) ON CONFLICT (email) DO UPDATE SET "
                                      "failures = excluded.failures, first_failure_at = excluded.first_failure_at, "
                                      "locked_until = excluded.locked_until"),
                       {email, integer(f.failures), integer(f.firstFailureAt), integer(f.lockedUntil)});
    return q ? success() : Status::failure(q.error());
}

Status Storage::clearLoginFailures(const QString &email)
{
    const auto q = run(QStringLiteral("DELETE FROM login_failures WHERE email = ?"), {email});
    return q ? success() : Status::failure(q.error());
}

Status Storage::purgeLoginFailures(qint64 windowStart, qint64 now)
{
    // Both times must have passed. With windowStart 1000 and now 1900, a row first failed at 900
    // but locked until 2000 stays, as deleting it would end the lock early.
    const auto q = run(QStringLiteral("DELETE FROM login_failures WHERE first_failure_at <= ? AND locked_until <= ?"),
                       {integer(windowStart), integer(now)});
    return q ? success() : Status::failure(q.error());
}

Status Storage::purgeExpiredPasswordResets(qint64 now)
{
    // An unknown id gets the same answer as an expired one, so expired rows can go.
    const auto q = run(QStringLiteral("DELETE FROM password_resets WHERE expires_at <= ?"), {integer(now)});
    return q ? success() : Status::failure(q.error());
}

Status Storage::addPasswordReset(const QByteArray &idHash, const QString &accountId, qint64 expiresAt)
{
    const auto q = run(QStringLiteral("INSERT INTO password_resets (id_hash, account_id, expires_at) VALUES (?, ?, ?)"),
                       {text(idHash), accountId, integer(expiresAt)});
    return q ? success() : Status::failure(q.error());
}

Result<std::optional<PasswordReset>> Storage::passwordReset(const QByteArray &idHash)
{
    using R = Result<std::optional<PasswordReset>>;
    auto q = run(QStringLiteral("SELECT account_id, expires_at, used_at FROM password_resets WHERE id_hash = ?"),
                 {text(idHash)});
    if (!q)
        return R::failure(q.error());
    if (!q.value().next())
        return R(std::nullopt);
    PasswordReset reset;
    reset.accountId = q.value().value(0).toString();
    reset.expiresAt = q.value().value(1).toLongLong();
    // Used and expired resets are returned too; the caller gets both facts and has to judge them.
    reset.used = !q.value().value(2).isNull();
    return R(reset);
}

Result<bool> Storage::usePasswordReset(const QByteArray &idHash, qint64 now)
{
    // The test for NULL and the write are one statement, so of two requests with the same id one
    // changes the row and gets true, the other changes none and gets false. Expiry is not looked
    // at here.
    auto q = run(QStringLiteral("UPDATE password_resets SET used_at = ? WHERE id_hash = ? AND used_at IS NULL"),
                 {integer(now), text(idHash)});
    if (!q)
        return Result<bool>::failure(q.error());
    return q.value().numRowsAffected() == 1;
}

Status Storage::endAccountSessions(const QString &accountId)
{
    // Nothing has been changed yet at this point, so a dead connection can be reopened and the
    // transaction begun once more.
    if (!m_db.transaction() && !(reconnected() && m_db.transaction()))
        return Status::failure(Database::describe(m_db.lastError()));
    // Keeps run() from reconnecting between the statements: on a new connection the rest would run
    // outside this transaction, with the earlier deletions lost.
    m_inTransaction = true;
    // The order matters for the last two: outbox rows are found through the account's
    // password_resets, so those must still exist when the mails are deleted.
    const QStringList statements = {
        QStringLiteral("DELETE FROM tokens WHERE account_id = ?"),
        QStringLiteral("DELETE FROM hash_credentials WHERE account_id = ?"),
        QStringLiteral("DELETE FROM outbox WHERE reset_id_hash IN "
                       "(SELECT id_hash FROM password_resets WHERE account_id = ?)"),
        QStringLiteral("DELETE FROM password_resets WHERE account_id = ?"),
    };
    // A placeholder that the first pass of the loop replaces. The loop stops at the first failing
    // statement and leaves its error here for the rollback below.
    Result<QSqlQuery> done = Result<QSqlQuery>::failure(QString());
    for (const QString &sql : statements)
        if (!(done = run(sql, {accountId})))
            break;
    m_inTransaction = false;
    if (!done) {
        m_db.rollback();
        return Status::failure(done.error());
    }
    if (!m_db.commit())
        return Status::failure(Database::describe(m_db.lastError()));
    return success();
}

Result<int> Storage::countRequest(const QByteArray &bucket, qint64 now, qint64 windowSeconds)
{
    // A window that has run out starts again at this request.
    const qint64 expired = now - windowSeconds;
    // Counting and reading the count are one statement, so requests arriving together are each
    // counted. With a window of 60 seconds begun at 1000, a request at 1059 compares 1000 with 999
    // and adds one; at 1060 it compares 1000 with 1000, so hits returns to 1 and the window starts
    // at 1060. Both CASE tests see the old window_start, whichever column is set first.
    auto q = run(QStringLiteral("INSERT INTO rate_limits (bucket, window_start, hits) VALUES (?, ?, 1) "
                                "ON CONFLICT (bucket) DO UPDATE SET "
                                "hits = CASE WHEN rate_limits.window_start <= ? THEN 1 ELSE rate_limits.hits + 1 END, "
                                "window_start = CASE WHEN rate_limits.window_start <= ? THEN ? "
                                "ELSE rate_limits.window_start END "
                                "RETURNING hits"),
                 {text(bucket), integer(now), integer(expired), integer(expired), integer(now)});
    if (!q)
        return Result<int>::failure(q.error());
    if (!q.value().next())
        return Result<int>::failure(QStringLiteral("the request counter gave no count"));
    return q.value().value(0).toInt();
}

Status Storage::purgeRateLimits(qint64 before)
{
    const auto q = run(QStringLiteral("DELETE FROM rate_limits WHERE window_start <= ?"), {integer(before)});
    return q ? success() : Status::failure(q.error());
}

Status Storage::addOutboxMail(const OutboxMail &m)
{
    // attempts, last_error and next_attempt_at are not named, so a new mail starts with the
    // defaults of the table.
    const auto q = run(QStringLiteral("INSERT INTO outbox (id, recipient, subject, body, link, reset_id_hash, "
                                      "created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                       {m.id, m.recipient, m.subject, m.body, m.link, text(m.resetIdHash), integer(m.createdAt),
                        integer(m.expiresAt)});
    return q ? success() : Status::failure(q.error());
}

Result<QList<OutboxMail>> Storage::pendingMail(qint64 now)
{
    using R = Result<QList<OutboxMail>>;
    // Listing also cleans up: expired mail is deleted first, and if that fails no list is
    // returned.
    if (auto purge = run(QStringLiteral("DELETE FROM outbox WHERE expires_at <= ?"), {integer(now)}); !purge)
        return R::failure(purge.error());
    // Mail that waits for a later attempt is listed as well, unlike in claimDueMail(). The id
    // settles the order of mails created in the same second.
    auto q = run(QStringLiteral("SELECT ") + outboxColumns +
                 QStringLiteral(" FROM outbox WHERE delivered_at IS NULL ORDER BY created_at, id"));
    if (!q)
        return R::failure(q.error());
    QList<OutboxMail> mails;
    while (q.value().next())
        mails.append(mailFrom(q.value()));
    return mails;
}

// A claim is a lease: next_attempt_at moves to leaseUntil, so other processes pass the mail over
// until then. The caller is expected to end it with removeMail() or recordMailFailure(); if it
// dies first, the mail falls due again at leaseUntil, provided it has not expired.
Result<QList<OutboxMail>> Storage::claimDueMail(qint64 now, qint64 leaseUntil, int max)
{
    using R = Result<QList<OutboxMail>>;
    auto q = run(QStringLiteral("SELECT ") + outboxColumns +
                     QStringLiteral(" FROM outbox WHERE delivered_at IS NULL AND next_attempt_at <= ? "
                                    "AND expires_at > ? ORDER BY created_at, id LIMIT ?"),
                 {integer(now), integer(now), integer(max)});
    if (!q)
        return R::failure(q.error());
    // All rows are read out before the first UPDATE, so the query is not still being stepped
    // through while its table changes.
    QList<OutboxMail> due;
    while (q.value().next())
        due.append(mailFrom(q.value()));
    QList<OutboxMail> claimed;
    // Suppose two processes both read a mail with next_attempt_at 500. The first sets it to 800;
    // the second still asks for 500, changes no row and leaves the mail out. This needs leaseUntil
    // to differ from the old value.
    for (const OutboxMail &mail : due) {
        // Only the process whose update finds the row unchanged gets the mail.
        auto taken = run(QStringLiteral("UPDATE outbox SET next_attempt_at = ? WHERE id = ? AND next_attempt_at = ? "
                                        "AND delivered_at IS NULL"),
                         {integer(leaseUntil), mail.id, integer(mail.nextAttemptAt)});
        // Mails claimed earlier in this loop are not handed out after an error; they stay leased
        // and come up again when the lease ends.
        if (!taken)
            return R::failure(taken.error());
        if (taken.value().numRowsAffected() == 1)
            claimed.append(mail);
    }
    return claimed;
}

Status Storage::removeMail(const QString &id)
{
    const auto q = run(QStringLiteral("DELETE FROM outbox WHERE id = ?"), {id});
    return q ? success() : Status::failure(q.error());
}

Status Storage::recordMailFailure(const QString &id, int attempts, qint64 nextAttemptAt, const QString &error)
{
    const auto q =
        run(QStringLiteral("UPDATE outbox SET attempts = ?, next_attempt_at = ?, last_error = ? WHERE id = ?"),
            {integer(attempts), integer(nextAttemptAt), error, id});
    return q ? success() : Status::failure(q.error());
}

namespace {

// Runs a prepared statement kept in `slot` (preparing it when there is none), once more on a
// fresh connection when the first try found the connection dead; `read` takes the result.
template<typename T, typename Read>
Result<T> runKept(std::optional<QSqlQuery> &slot, const QSqlDatabase &db, const QString &sql,
                  const std::function<bool()> &reconnected, Read read)
{
    QString why;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The second pass is made only if the connection really was dead and could be reopened;
        // otherwise the error of the first pass is returned.
        if (attempt > 0 && !reconnected())
            break;
        if (!slot) {
            slot.emplace(db);
            slot->setForwardOnly(true);
            if (!slot->prepare(sql)) {
                why = Database::describe(slot->lastError());
                // A statement that failed to prepare or run is dropped, so a later call starts
                // with a new one.
                slot.reset();
                continue;
            }
        }
        QSqlQuery &q = *slot;
        if (!q.exec()) {
            why = Database::describe(q.lastError());
            slot.reset();
            continue;
        }
        // The value has to be copied out of the query here, since finish() on the next line gives
        // up the row.
        T value = read(q);
        // Ends the read but keeps the statement prepared. Left unfinished, it could hold SQLite's
        // read transaction open, and with it an old view of the database.
        q.finish();
        return Result<T>(std::move(value));
    }
    return Result<T>::failure(why);
}

} // namespace

namespace {

// The first region of the connection's WAL index (the "-shm" file), as SQLite has mapped it,
// or null. Its first 96 bytes are the two copies of the index header, which every commit by
// any connection rewrites (its change count and last frame at least): while they stay the
// same, nothing was committed.
const volatile char *walIndexOf(const QSqlDatabase &db)
{
    // Only a connection in WAL mode has the index (asking for it would make one otherwise).
    QSqlQuery mode(db);
    if (!mode.exec(QStringLiteral("PRAGMA journal_mode")) || !mode.next() ||
        mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return nullptr;
    // Qt's SQLite driver hands out its connection as a variant of type "sqlite3*". The type name
    // is checked first, because the cast below would read any other content wrongly.
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    sqlite3_file *file = nullptr;
    // xShmMap belongs to version 2 and later of SQLite's file methods, so the version is tested
    // before that field is read.
    if (!connection || sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return nullptr;
    void volatile *region = nullptr;
    constexpr int WAL_INDEX_PAGE = 32768; // the size SQLite maps the index in
    // The 0 before the last argument asks for an existing region without making one; if there is
    // none, region stays null and so does the result.
    if (file->pMethods->xShmMap(file, 0, WAL_INDEX_PAGE, 0, &region) != SQLITE_OK)
        return nullptr;
    return static_cast<const volatile char *>(region);
}

using WalIndexHeader = std::array<char, 96>;

WalIndexHeader walIndexHeader(const volatile char *index)
{
    WalIndexHeader copy;
    // Copied byte by byte through the volatile pointer, as other processes may change this shared
    // memory at any time and memcpy does not take volatile data.
    for (size_t i = 0; i < copy.size(); ++i)
        copy[i] = index[i];
    return copy;
}

} // namespace

Result<std::optional<qint64>> Storage::changeCounter()
{
    using R = Result<std::optional<qint64>>;
    // Other databases have no such counter. The empty optional tells the caller so, and it is not
    // an error.
    if (m_db.driverName() != QLatin1String("QSQLITE"))
        return R(std::nullopt);
    // The WAL index header first: unchanged since the counter was read, the counter is
    // unchanged too, and the question costs no lock and no system call. It is looked at
    // before the counter is read, so a commit in between shows the next time.
    WalIndexHeader header{};
    if (m_walIndex) {
        header = walIndexHeader(m_walIndex);
        // The saved header and counter are a pair: the remembered counter is returned only while
        // the header still matches the one stored with it.
        if (m_changeSeen && header == m_walIndexSeen)
            return R(m_changeSeen);
    }
    // A new connection counts from its own start: the generation keeps its numbers apart.
    auto counted = runKept<std::optional<qint64>>(
        m_changeQuery, m_db, QStringLiteral("PRAGMA data_version"), [this] { return reconnected(); },
        [this](QSqlQuery &q) {
            // The generation sits above bit 40. With generation 1 and data_version 3 the result is
            // 1099511627776 + 3; after a reconnection the first part grows, so the number differs
            // even if data_version is 3 again. data_version itself moves for commits of other
            // connections, not for those of this one.
            return q.next() ? std::optional<qint64>((m_connectionGeneration << 40) + q.value(0).toLongLong())
                            : std::optional<qint64>();
        });
    if (!counted || !counted.value())
        return counted;
    // Mapped once the counter has been read: by then the connection has its WAL index open.
    if (!m_walIndexTried) {
        // Set even when no index is found, so a database outside WAL mode is not searched again on
        // each call. reconnected() clears it.
        m_walIndexTried = true;
        m_walIndex = walIndexOf(m_db);
        // Nothing is remembered yet: header is still all zeros, because there was no mapping to
        // copy it from. The next call copies it before reading the counter, and the call after
        // that can answer from memory.
        return counted;
    }
    if (m_walIndex) {
        // This is the copy from before the counter was read. Copying it afresh here could pair a
        // newer header with an older counter and hide a commit.
        m_walIndexSeen = header;
        m_changeSeen = counted.value();
    }
    return counted;
}

Result<std::optional<CatalogueHead>> Storage::latestCatalogueHead()
{
    // Reads just the number and version, not the document, so it stays cheap to ask often. An
    // empty table gives an empty optional.
    return runKept<std::optional<CatalogueHead>>(
        m_headQuery, m_db, QStringLiteral("SELECT seq, version FROM catalogue_versions ORDER BY seq DESC LIMIT 1"),
        [this] { return reconnected(); },
        [](QSqlQuery &q) {
            std::optional<CatalogueHead> head;
            if (q.next())
                head = CatalogueHead{q.value(0).toLongLong(), q.value(1).toString()};
            return head;
        });
}

Result<std::optional<CatalogueVersion>> Storage::latestCatalogue()
{
    using R = Result<std::optional<CatalogueVersion>>;
    // Picks the highest seq as latestCatalogueHead() does, so both mean the same version as long
    // as nothing is published between the two calls.
    auto q = run(QStringLiteral("SELECT seq, version, document_id, document, published_at FROM catalogue_versions "
                                "ORDER BY seq DESC LIMIT 1"));
    if (!q)
        return R::failure(q.error());
    if (!q.value().next())
        return R(std::nullopt);
    const QSqlQuery &r = q.value();
    return R(CatalogueVersion{r.value(0).toLongLong(), r.value(1).toString(), r.value(2).toString(),
                              r.value(3).toString(), r.value(4).toLongLong()});
}

Result<std::optional<qint64>> Storage::catalogueSeq(const QString &version)
{
    using R = Result<std::optional<qint64>>;
    // Turns a version name into the number that cataloguePatchesAfter() takes; an unknown version
    // gives an empty optional.
    auto q = run(QStringLiteral("SELECT seq FROM catalogue_versions WHERE version = ?"), {version});
    if (!q)
        return R::failure(q.error());
    if (!q.value().next())
        return R(std::nullopt);
    return R(q.value().value(0).toLongLong());
}

Result<QList<CataloguePatch>> Storage::cataloguePatchesAfter(qint64 seq)
{
    using R = Result<QList<CataloguePatch>>;
    // The given seq itself is left out and the lowest comes first: with patches 5 to 8 stored,
    // asking after 5 gives 6, 7 and 8 in the order to apply them. Gaps are not checked, and an
    // empty list is a normal answer.
    auto q = run(QStringLiteral("SELECT seq, patch_id, from_version, to_version, patch FROM catalogue_patches "
                                "WHERE seq > ? ORDER BY seq"),
                 {integer(seq)});
    if (!q)
        return R::failure(q.error());
    QList<CataloguePatch> patches;
    while (q.value().next()) {
        const QSqlQuery &r = q.value();
        patches.append({r.value(0).toLongLong(), r.value(1).toString(), r.value(2).toString(), r.value(3).toString(),
                        r.value(4).toString()});
    }
    return patches;
}

Status Storage::addCatalogueVersion(const CatalogueVersion &v, const std::optional<CataloguePatch> &patch)
{
    // The version and its patch are stored in one transaction, so readers see both or neither. As
    // in endAccountSessions(), a dead connection is replaced only before the first statement.
    if (!m_db.transaction() && !(reconnected() && m_db.transaction()))
        return Status::failure(Database::describe(m_db.lastError()));
    m_inTransaction = true;
    auto inserted = run(QStringLiteral("INSERT INTO catalogue_versions (seq, version, document_id, document, "
                                       "published_at) VALUES (?, ?, ?, ?, ?)"),
                        {integer(v.seq), v.version, v.documentId, v.document, integer(v.publishedAt)});
    // Without a patch just the version is stored. The second result takes the place of the first,
    // so a failure of either insert ends in the same rollback.
    if (inserted && patch) {
        inserted = run(QStringLiteral("INSERT INTO catalogue_patches (seq, patch_id, from_version, to_version, patch) "
                                      "VALUES (?, ?, ?, ?, ?)"),
                       {integer(patch->seq), patch->patchId, patch->fromVersion, patch->toVersion, patch->patch});
    }
    // Cleared before each of the exits below; if it stayed set, run() would no longer reconnect
    // for later statements.
    m_inTransaction = false;
    if (!inserted) {
        m_db.rollback();
        return Status::failure(inserted.error());
    }
    if (!m_db.commit())
        return Status::failure(Database::describe(m_db.lastError()));
    return success();
}

} // namespace dz::server
