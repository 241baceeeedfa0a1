#pragma once
#include "Result.h"

#include <QString>

namespace dz::server {

// "sqlite:PATH" or "postgres://[user[:password]@]host[:port][/database]".
struct DatabaseUrl {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString path; // sqlite
    QString host; // postgres
    int port = 5432;
    QString user;
    QString password; // never shown: see display()
    QString database;

    static Result<DatabaseUrl> parse(const QString &text);
    // The address with any password left out, for messages and logs.
    QString display() const;
};

} // namespace dz::server
