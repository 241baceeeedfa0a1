#pragma once
#include "PasswordHasher.h"
#include "Server.h"
#include "Storage.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace dz::server::test {

struct HttpResult {
    int status = 0; // 0: no response at all
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// Which database the suite runs on: SQLite always; PostgreSQL when the test is started
// with DZ_SERVER_TEST_BACKEND=postgres and DUZUZUDA_TEST_PG_URL names a cluster.
enum class Backend { Sqlite, Postgres };
Backend backendFromEnvironment();
// Empty when the backend can be used, else why not (the suite then skips).
QString backendUnavailable(Backend backend);

// A fresh database for one test: a file in a temporary folder, or a new PostgreSQL database
// that is dropped again at the end.
class TestDatabase {
public:
    explicit TestDatabase(Backend backend);
    ~TestDatabase();
    QString url() const { return m_url; }
    bool ok() const { return !m_url.isEmpty(); }
    // PostgreSQL only: ends every other session on this database, as a server restart would.
    bool dropOtherConnections();

private:
    Backend m_backend;
    QTemporaryDir m_dir;
    QString m_url;
    QString m_pgName;
};

// An in-process server on a free loopback port, with a clock the test moves and fast
// password hashing, plus an HTTP client that talks to it.
class ServerFixture {
public:
    struct Options {
        bool devIdentityProvider = false;
        PasswordCost passwordCost = PasswordCost::minimal();
        QString publicContentUrl;
        ConnectionLimits connectionLimits;
        RateLimits rateLimits;
        QList<QHostAddress> trustedProxies;
        MailSettings mail;
    };

    explicit ServerFixture(Backend backend, Options options);
    explicit ServerFixture(Backend backend) : ServerFixture(backend, Options()) { }
    ~ServerFixture();

    bool ok() const { return m_server != nullptr; }
    // Replies seen so far without a Content-Length header (every reply must carry one).
    int repliesWithoutLength = 0;
    QString error() const { return m_error; }
    Server &server() { return *m_server; }
    QString databaseUrl() const { return m_database.url(); }
    TestDatabase &database() { return m_database; }
    QString contentDir() const { return m_root.path() + QStringLiteral("/content"); }
    // A file outside the content folder that no request may ever read.
    QString outsideFile() const;

    qint64 now = 1'800'000'000;
    void advance(qint64 seconds) { now += seconds; }

    using Form = QList<QPair<QString, QString>>;
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    HttpResult get(const QString &path, const Headers &headers = {});
    HttpResult post(const QString &path, const Form &form, const Headers &headers = {});
    // A POST with a body exactly as given (already form-encoded).
    HttpResult postRaw(const QString &path, const QByteArray &body, const Headers &headers = {});
    // Sends `request` as it stands over a plain socket and reads the reply.
    HttpResult raw(const QByteArray &request);
    // Sends `request` and reads everything until the server closes the connection, `replies`
    // status lines have come (when above 0) or `timeoutMs` passes; `closed` says whether the
    // server closed it.
    QByteArray rawUntilClosed(const QByteArray &request, int timeoutMs, bool *closed, int replies = 0);

    static Headers bearer(const QByteArray &token) { return {{"Authorization", "Bearer " + token}}; }
    static QByteArray encodeForm(const Form &form);

    // Creates an anonymous account; yields its token and hash credential.
    QPair<QByteArray, QByteArray> anonymous();
    // Creates a registered account; yields the token of a fresh sign-in.
    QByteArray registered(const QString &email, const QString &password);
    // Publishes a catalogue document straight into the database (as the publish command does).
    QString publish(const QByteArray &json);
    // The link of the newest mail in the outbox, or empty.
    QString lastMailLink();
    int mailCount();
    // The mails still in the outbox, oldest first.
    QList<OutboxMail> outbox();

private:
    HttpResult send(const QByteArray &method, const QString &path, const QByteArray &body, const Headers &headers);

    TestDatabase m_database;
    QTemporaryDir m_root; // holds the content folder and, beside it, the outside file
    std::unique_ptr<Server> m_server;
    QString m_error;
    QNetworkAccessManager m_network;
};

} // namespace dz::server::test
