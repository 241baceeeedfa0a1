#pragma once
#include "DatabaseUrl.h"
#include "Result.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <memory>

namespace dz::server {

// One open connection, SQLite or PostgreSQL, with the schema brought up to date.
// The same SQL runs on both: plain types (TEXT, BIGINT, INTEGER), ids chosen by the
// server rather than by auto-increment, and "INSERT … ON CONFLICT" which both engines know.
class Database {
public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens the database and runs every migration step not yet applied. The error text is
    // one line, fit to show (no password).
    static Result<std::unique_ptr<Database>> open(const DatabaseUrl &url);

    QSqlDatabase connection() const;
    const DatabaseUrl &url() const { return m_url; }
    // The highest migration step applied.
    int schemaVersion() const;
    // One line that says what failed, fit for the log.
    static QString describe(const QSqlError &error);

private:
    explicit Database(DatabaseUrl url, QString connectionName);
    Status migrate();

    DatabaseUrl m_url;
    QString m_connectionName;
};

} // namespace dz::server
