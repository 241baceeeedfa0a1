/*
 * Opens a connection to SQLite or PostgreSQL, brings its schema up to date and hands out a
 * database object only when both have worked. The connection itself lives in Qt's process-wide
 * registry; the object holds its unique name, looks it up when needed and removes it when
 * destroyed. Schema changes are numbered steps, and the schema_migrations table records which have
 * been applied, so each opening runs just the ones still due.
 */
#include "Database.h"

#include "ServerLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace dz::server {

namespace {

// Numbers start at 1 and must rise through the list. migrate() compares them with the highest one
// recorded, so a new step numbered below that would be passed over in existing databases.
struct MigrationStep {
    int number;
    QStringList statements;
};

// Numbered schema steps. A step, once released, never changes: a change is a new step.
const QList<MigrationStep> &migrationSteps()
{
    // Built once, on first use. The same SQL runs on both engines, so a new statement must be
    // valid in SQLite and PostgreSQL alike. A NOT NULL column added to an existing table needs a
    // default, as in step 4, because rows already there must get a value: mails queued before it
    // start with 0 attempts. The UNIQUE columns email and facebook_id may be null in many rows,
    // since neither engine counts nulls as equal.
    static const QList<MigrationStep> steps = {
        {1,
         {
             QStringLiteral("CREATE TABLE accounts (id TEXT PRIMARY KEY, email TEXT UNIQUE, "
                            "password_hash TEXT, anonymous INTEGER NOT NULL, facebook_id TEXT UNIQUE, "
                            "favorites TEXT NOT NULL, created_at BIGINT NOT NULL)"),
             QStringLiteral("CREATE TABLE tokens (token_hash TEXT PRIMARY KEY, account_id TEXT NOT NULL, "
                            "expires_at BIGINT NOT NULL)"),
             QStringLiteral("CREATE INDEX tokens_expiry ON tokens (expires_at)"),
             QStringLiteral("CREATE TABLE hash_credentials (credential_hash TEXT PRIMARY KEY, "
                            "account_id TEXT NOT NULL, created_at BIGINT NOT NULL)"),
             QStringLiteral("CREATE TABLE login_failures (email TEXT PRIMARY KEY, failures INTEGER NOT NULL, "
                            "first_failure_at BIGINT NOT NULL, locked_until BIGINT NOT NULL)"),
         }},
        {2,
         {
             QStringLiteral("CREATE TABLE password_resets (id_hash TEXT PRIMARY KEY, account_id TEXT NOT NULL, "
                            "expires_at BIGINT NOT NULL, used_at BIGINT)"),
             QStringLiteral("CREATE TABLE outbox (id TEXT PRIMARY KEY, recipient TEXT NOT NULL, "
                            "subject TEXT NOT NULL, body TEXT NOT NULL, link TEXT NOT NULL, "
                            "reset_id_hash TEXT, created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL, "
                            "delivered_at BIGINT)"),
         }},
        {3,
         {
             QStringLiteral("CREATE TABLE catalogue_versions (seq BIGINT PRIMARY KEY, version TEXT NOT NULL UNIQUE, "
                            "document_id TEXT NOT NULL, document TEXT NOT NULL, published_at BIGINT NOT NULL)"),
             QStringLiteral("CREATE TABLE catalogue_patches (seq BIGINT PRIMARY KEY, patch_id TEXT NOT NULL, "
                            "from_version TEXT NOT NULL, to_version TEXT NOT NULL, patch TEXT NOT NULL)"),
         }},
        {4,
         {
             // Counters of requests per window, shared by every server process on the database.
             QStringLiteral("CREATE TABLE rate_limits (bucket TEXT PRIMARY KEY, window_start BIGINT NOT NULL, "
                            "hits INTEGER NOT NULL)"),
             QStringLiteral("CREATE INDEX rate_limits_window ON rate_limits (window_start)"),
             QStringLiteral("CREATE INDEX tokens_account ON tokens (account_id)"),
             QStringLiteral("CREATE INDEX hash_credentials_account ON hash_credentials (account_id)"),
             QStringLiteral("CREATE INDEX password_resets_account ON password_resets (account_id)"),
             // Delivery by SMTP: what was tried, when to try again, what went wrong last.
             QStringLiteral("ALTER TABLE outbox ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0"),
             QStringLiteral("ALTER TABLE outbox ADD COLUMN next_attempt_at BIGINT NOT NULL DEFAULT 0"),
             QStringLiteral("ALTER TABLE outbox ADD COLUMN last_error TEXT"),
         }},
    };
    return steps;
}

QString firstLine(const QString &text)
{
    // Trimmed before the cut, so that a leading line break does not yield an empty first line.
    // "\nERROR: x\nLINE 1: y" gives "ERROR: x".
    const QString trimmed = text.trimmed();
    const qsizetype cut = trimmed.indexOf(QLatin1Char('\n'));
    return (cut < 0 ? trimmed : trimmed.left(cut)).trimmed();
}

} // namespace

// Prefers the engine's own words to those of the Qt driver, cut to one line so that they fit into
// a longer message. The result is never empty.
QString Database::describe(const QSqlError &error)
{
    QString text = firstLine(error.databaseText());
    if (text.isEmpty())
        text = firstLine(error.driverText());
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// Only stores the address and the name; open() registers the connection under that name
// afterwards.
Database::Database(DatabaseUrl url, QString connectionName)
    : m_url(std::move(url)), m_connectionName(std::move(connectionName))
{ }

// Also runs when open() gives up early. If no connection was registered yet, the lookup yields an
// invalid one that is not open, and removing an unknown name does nothing.
Database::~Database()
{
    {
        // The inner block ends this handle's life before removeDatabase(), which must not be
        // called while a handle to the connection still exists. The argument false keeps the
        // lookup from opening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

// The returned handle shares the one connection rather than making a new one. It must be gone
// before this object is destroyed, and Qt allows its use only in the thread that created the
// connection.
QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

Result<std::unique_ptr<Database>> Database::open(const DatabaseUrl &url)
{
    using R = Result<std::unique_ptr<Database>>;
    // Registering a name twice replaces the earlier connection, so a random name lets several
    // objects, even for the same address, exist side by side.
    const QString name = QStringLiteral("dz-server-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Created before the connection, so that each early return below closes and unregisters
    // whatever had been set up by then.
    std::unique_ptr<Database> database(new Database(url, name));

    if (url.kind == DatabaseUrl::Kind::Sqlite) {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
            return R::failure(QStringLiteral("the SQLite driver is not installed"));
        const QFileInfo file(url.path);
        // SQLite creates a missing file but not a missing folder, so this case gets a message of
        // its own.
        if (!file.absoluteDir().exists())
            return R::failure(QStringLiteral("cannot open database %1: folder %2 does not exist")
                                  .arg(url.display(), file.absolutePath()));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(url.path);
        // The publish and outbox commands write while the server runs: wait for the lock.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            return R::failure(
                QStringLiteral("cannot open database %1: %2").arg(url.display(), describe(db.lastError())));
        QSqlQuery pragma(db);
        // With a write-ahead log, readers can go on while another process writes. The mode is
        // stored in the database file, whereas synchronous holds for this connection only and must
        // be set at each opening. Together with the log, NORMAL can lose the latest commits in a
        // power cut but does not corrupt the file.
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    } else {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            return R::failure(QStringLiteral("the PostgreSQL driver is not installed"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url.host);
        db.setPort(url.port);
        db.setDatabaseName(url.database);
        // An empty user or password is left unset, so the PostgreSQL client library falls back on
        // its own defaults, such as its environment variables or password file.
        if (!url.user.isEmpty())
            db.setUserName(url.user);
        if (!url.password.isEmpty())
            db.setPassword(url.password);
        // Gives up on an unreachable host after five seconds. The message level hides notices,
        // such as the one that CREATE TABLE IF NOT EXISTS in migrate() would cause on each start
        // after the first.
        db.setConnectOptions(QStringLiteral("connect_timeout=5;options='-c client_min_messages=warning'"));
        if (!db.open())
            return R::failure(
                QStringLiteral("cannot connect to database %1: %2").arg(url.display(), describe(db.lastError())));
    }

    if (const Status migrated = database->migrate(); !migrated)
        return R::failure(QStringLiteral("cannot prepare database %1: %2").arg(url.display(), migrated.error()));
    return R(std::move(database));
}

// 0 means that no step is recorded: MAX over an empty table returns one row holding null, which
// converts to 0. A failed query gives 0 as well.
int Database::schemaVersion() const
{
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_migrations")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

// Applies the missing steps in order, each in a transaction of its own. A database at version 2
// skips steps 1 and 2 and runs 3 and 4; a new one runs them all.
Status Database::migrate()
{
    QSqlDatabase db = connection();
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations "
                                   "(version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)")))
        return Status::failure(describe(query.lastError()));

    for (const MigrationStep &step : migrationSteps()) {
        // The version is read again for each step, so it includes the one just committed.
        if (schemaVersion() >= step.number)
            continue;
        if (!db.transaction())
            return Status::failure(describe(db.lastError()));
        bool ok = true;
        QString failure;
        // Stops at the first failure, since PostgreSQL refuses further statements in a transaction
        // once one has failed.
        for (const QString &statement : step.statements) {
            QSqlQuery run(db);
            if (!run.exec(statement)) {
                ok = false;
                failure = describe(run.lastError());
                break;
            }
        }
        if (ok) {
            // Recorded in the same transaction as the changes, so a step is marked as applied
            // exactly when its tables and columns are in place.
            QSqlQuery mark(db);
            mark.prepare(QStringLiteral("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)"));
            mark.addBindValue(step.number);
            mark.addBindValue(QDateTime::currentSecsSinceEpoch());
            ok = mark.exec();
            if (!ok)
                failure = describe(mark.lastError());
        }
        // Both engines can roll back schema changes, so a failed step leaves nothing behind. Steps
        // committed before it stay, and the next opening resumes at the one that failed.
        if (!ok) {
            db.rollback();
            return Status::failure(QStringLiteral("schema step %1: %2").arg(step.number).arg(failure));
        }
        if (!db.commit())
            return Status::failure(describe(db.lastError()));
        qCInfo(lcServer) << "database schema step" << step.number << "applied";
    }
    return success();
}

} // namespace dz::server
