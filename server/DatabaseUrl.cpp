/*
 * Splits a database address into its parts and writes it back as a line fit for messages. The
 * prefix picks the engine: a SQLite address is cut by hand, a PostgreSQL one goes through QUrl,
 * and other text is refused with a reason.
 */
#include "DatabaseUrl.h"

#include <QUrl>

namespace dz::server {

Result<DatabaseUrl> DatabaseUrl::parse(const QString &text)
{
    DatabaseUrl url;
    if (text.startsWith(QLatin1String("sqlite:"))) {
        url.kind = Kind::Sqlite;
        url.path = text.mid(7);
        if (url.path.startsWith(QLatin1String("//"))) // sqlite:///abs/path
            url.path = url.path.mid(2);
        if (url.path.isEmpty())
            return Result<DatabaseUrl>::failure(QStringLiteral("the sqlite address has no file path"));
        return url;
    }
    if (text.startsWith(QLatin1String("postgres://")) || text.startsWith(QLatin1String("postgresql://"))) {
        const QUrl parsed(text, QUrl::StrictMode);
        if (!parsed.isValid() || parsed.host().isEmpty())
            return Result<DatabaseUrl>::failure(QStringLiteral("the postgres address is not valid"));
        url.kind = Kind::Postgres;
        url.host = parsed.host();
        url.port = parsed.port(5432);
        url.user = parsed.userName();
        url.password = parsed.password();
        // The path from QUrl starts with a slash: "/app" gives "app". With no name, the user name
        // serves as the database, then "postgres".
        url.database = parsed.path().mid(1);
        if (url.database.isEmpty())
            url.database = url.user.isEmpty() ? QStringLiteral("postgres") : url.user;
        if (url.database.contains(QLatin1Char('/')))
            return Result<DatabaseUrl>::failure(QStringLiteral("the postgres database name is not valid"));
        return url;
    }
    return Result<DatabaseUrl>::failure(
        QStringLiteral("unknown database address (expected sqlite:PATH or postgres://HOST/DB)"));
}

QString DatabaseUrl::display() const
{
    if (kind == Kind::Sqlite)
        return QStringLiteral("sqlite:") + path;
    QString shown = QStringLiteral("postgres://");
    if (!user.isEmpty())
        shown += user + QStringLiteral("@");
    return shown + host + QStringLiteral(":") + QString::number(port) + QStringLiteral("/") + database;
}

} // namespace dz::server
