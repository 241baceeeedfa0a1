/*
 * Runs a real server inside the test process, on a database and content folder made for one test,
 * and talks to it over loopback. TestDatabase supplies the database URL, the ServerFixture
 * constructor starts the server with it, and the request methods return what came back as an
 * HttpResult. Ordinary requests go through Qt's network manager, while the raw variants use a
 * plain socket for exact bytes. Helpers for the catalogue and the mail open their own connection
 * to the same database. Check ok() before sending a request, because the request methods use the
 * server pointer without testing it.
 */
#include "ServerFixture.h"

#include "AccountService.h"
#include "CatalogueService.h"
#include "Database.h"
#include "DatabaseUrl.h"
#include "Storage.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QUuid>
#include <nlohmann/json.hpp>

namespace dz::server::test {

namespace {
// Limits connecting and waiting for a reply separately, so raw() can take up to twice this long.
constexpr int REPLY_TIMEOUT_MS = 30000;
}

// Ignores case and returns the first match when a header is repeated. An empty result can mean a
// missing header or an empty value; hasHeader tells them apart.
QByteArray HttpResult::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool HttpResult::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

Backend backendFromEnvironment()
{
    // The comparison is exact: an unset variable or another spelling such as "Postgres" selects
    // SQLite.
    return qEnvironmentVariable("DZ_SERVER_TEST_BACKEND") == QLatin1String("postgres") ? Backend::Postgres
                                                                                       : Backend::Sqlite;
}

QString backendUnavailable(Backend backend)
{
    if (backend == Backend::Sqlite)
        return {};
    // Only looks at whether the variable is set. A malformed URL or a cluster that does not answer
    // shows up later, as a TestDatabase whose ok() is false.
    if (qEnvironmentVariableIsEmpty("DUZUZUDA_TEST_PG_URL"))
        return QStringLiteral("DUZUZUDA_TEST_PG_URL is not set (start a cluster with tools/pg-test-cluster)");
    return {};
}

// Reports failure by leaving m_url empty, which is what ok() tests, so the URL is stored only once
// the database can be used.
TestDatabase::TestDatabase(Backend backend) : m_backend(backend)
{
    if (backend == Backend::Sqlite) {
        // Only the path is chosen here. The file goes away with m_dir, so the destructor has
        // nothing to do for SQLite.
        m_url = QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("server.sqlite"));
        return;
    }
    const auto base = DatabaseUrl::parse(qEnvironmentVariable("DUZUZUDA_TEST_PG_URL"));
    if (!base)
        return;
    // Serves as both the database name and the Qt connection name, so it must be unique in the
    // cluster and in the process. It has 8 + 20 = 28 lower-case characters, so PostgreSQL neither
    // shortens it nor changes its case when it stands unquoted in a statement.
    m_pgName = QStringLiteral("dz_test_") + QUuid::createUuid().toString(QUuid::Id128).left(20);
    {
        // This connection goes to the database named in the environment, not to the new one, since
        // PostgreSQL will not drop a database from a session inside it. Qt keeps it open under its
        // name after the handle is gone, and the other methods find it that way.
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_pgName);
        admin.setHostName(base->host);
        admin.setPort(base->port);
        admin.setDatabaseName(base->database);
        admin.setUserName(base->user);
        admin.setPassword(base->password);
        if (admin.open()) {
            QSqlQuery create(admin);
            if (create.exec(QStringLiteral("CREATE DATABASE ") + m_pgName)) {
                DatabaseUrl url = base.value();
                url.database = m_pgName;
                // The colon is added only along with a password: user u without one gives
                // "u@host", not "u:@host".
                m_url =
                    QStringLiteral("postgres://%1%2@%3:%4/%5")
                        .arg(url.user, url.password.isEmpty() ? QString() : QLatin1Char(':') + url.password, url.host)
                        .arg(url.port)
                        .arg(url.database);
            } else {
                qWarning() << "cannot create a test database:" << create.lastError().text();
            }
        } else {
            qWarning() << "cannot reach the test cluster:" << admin.lastError().text();
        }
    }
}

TestDatabase::~TestDatabase()
{
    // Empty for SQLite and when the URL could not be parsed; in both cases no admin connection was
    // registered.
    if (m_pgName.isEmpty())
        return;
    {
        // The inner block destroys the handle and the query before removeDatabase, which Qt
        // requires to be called with no user of the connection left.
        QSqlDatabase admin = QSqlDatabase::database(m_pgName);
        if (admin.isOpen() && !m_url.isEmpty()) {
            QSqlQuery drop(admin);
            // FORCE ends sessions still connected to the database, which would otherwise make the
            // drop fail.
            drop.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgName));
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase(m_pgName);
}

// True means that the statement ran, even if there was no session to end. The admin connection
// stays usable afterwards.
bool TestDatabase::dropOtherConnections()
{
    if (m_pgName.isEmpty())
        return false;
    QSqlDatabase admin = QSqlDatabase::database(m_pgName);
    QSqlQuery end(admin);
    if (!end.prepare(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                    "WHERE datname = ? AND pid <> pg_backend_pid()")))
        return false;
    end.addBindValue(m_pgName);
    return end.exec();
}

// On failure m_error is set and m_server stays null, which is what ok() reports. The folders and
// the outside file are in place before the server starts.
ServerFixture::ServerFixture(Backend backend, Options options) : m_database(backend)
{
    if (!m_database.ok()) {
        m_error = QStringLiteral("no test database");
        return;
    }
    for (const char *folder : {"quietfern-images/meditations", "quietfern-images/music", "quietfern-images/backgrounds",
                               "quietfern-images/categories", "quietfern-audio/meditations",
                               "quietfern-audio/backgrounds", "meditation-banners"})
        QDir().mkpath(contentDir() + QLatin1Char('/') + QLatin1String(folder));
    // Lies beside the content folder, one level up, so a path that climbs out with ".." would
    // reach it.
    QFile secret(outsideFile());
    if (secret.open(QIODevice::WriteOnly))
        secret.write("outside the content folder\n");

    ServerConfig config;
    config.address = QHostAddress(QHostAddress::LocalHost);
    // Port 0 lets the system pick a free port, so fixtures can run side by side. Requests take the
    // real port from the started server.
    config.port = 0;
    config.databaseUrl = m_database.url();
    config.contentDir = contentDir();
    config.publicContentUrl = options.publicContentUrl;
    config.devIdentityProvider = options.devIdentityProvider;
    config.passwordCost = options.passwordCost;
    config.connectionLimits = options.connectionLimits;
    config.rateLimits = options.rateLimits;
    config.trustedProxies = options.trustedProxies;
    config.mail = options.mail;
    // Reads the member at each call, so advance(60) moves the server's time from 1'800'000'000 to
    // 1'800'000'060 without waiting. The lambda refers to this fixture, which must therefore stay
    // where it is while the server lives.
    config.clock = [this] { return now; };
    auto started = Server::start(config);
    if (!started) {
        m_error = started.error();
        return;
    }
    m_server = std::move(started).value();
}

// Members go in reverse order of declaration: the server is destroyed before its content folder
// and its database. Keep that order when adding members.
ServerFixture::~ServerFixture() = default;

QString ServerFixture::outsideFile() const
{
    return m_root.path() + QStringLiteral("/secret.txt");
}

QByteArray ServerFixture::encodeForm(const Form &form)
{
    QByteArray body;
    for (const auto &field : form) {
        if (!body.isEmpty())
            body += '&';
        // Both parts are escaped, so a separator inside a value cannot split the field: the value
        // "a&b" is sent as "a%26b". Order and repeated names are kept.
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return body;
}

// Anything other than POST is sent as GET, and the body is then ignored.
HttpResult ServerFixture::send(const QByteArray &method, const QString &path, const QByteArray &body,
                               const Headers &headers)
{
    QNetworkRequest request(QUrl(m_server->baseUrl() + path));
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    // Set after the caller's headers, so for a POST this content type replaces one passed in.
    if (method == "POST")
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = method == "POST" ? m_network.post(request, body) : m_network.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already finished would not signal again, and the wait would last the full
    // timeout.
    if (!reply->isFinished())
        finished.wait(REPLY_TIMEOUT_MS);
    HttpResult result;
    // Without a response the attribute is missing and converts to 0. Such results are left out of
    // the count below, as they have no headers to judge.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    if (result.status != 0 && !result.hasHeader("Content-Length"))
        ++repliesWithoutLength;
    reply->deleteLater();
    return result;
}

HttpResult ServerFixture::get(const QString &path, const Headers &headers)
{
    return send("GET", path, {}, headers);
}

HttpResult ServerFixture::post(const QString &path, const Form &form, const Headers &headers)
{
    return send("POST", path, encodeForm(form), headers);
}

HttpResult ServerFixture::postRaw(const QString &path, const QByteArray &body, const Headers &headers)
{
    return send("POST", path, body, headers);
}

HttpResult ServerFixture::raw(const QByteArray &requestText)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QSignalSpy connected(&socket, &QTcpSocket::connected);
    // The result keeps status 0 when no connection comes about.
    if (socket.state() != QAbstractSocket::ConnectedState && !connected.wait(REPLY_TIMEOUT_MS))
        return {};
    socket.write(requestText);

    QByteArray data;
    HttpResult result;
    qsizetype headerEnd = -1;
    qint64 length = -1;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < REPLY_TIMEOUT_MS) {
        // Waits in slices of at most a second, so the loop regularly checks the total time and
        // whether the connection was closed. Bytes already buffered are read without waiting.
        if (socket.bytesAvailable() == 0 && socket.state() == QAbstractSocket::ConnectedState) {
            QSignalSpy ready(&socket, &QTcpSocket::readyRead);
            ready.wait(1000);
        }
        data += socket.readAll();
        // Searches all the data so far, so a blank line split over two reads is still found. Once
        // headerEnd is set, the headers are not parsed again.
        if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = data.left(headerEnd).split('\n');
            // Splitting at the line feed leaves a carriage return that trimmed() removes.
            // "HTTP/1.1 200 OK" then has "200" at index 1; a malformed line gives status 0.
            const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
            result.status = statusLine.value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // Splits at the first colon only, so "Host: a:80" keeps "a:80" as its value. Lines
                // without a name are skipped.
                if (colon > 0)
                    result.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            }
            length = result.hasHeader("Content-Length") ? result.header("Content-Length").toLongLong() : -1;
            if (length < 0)
                ++repliesWithoutLength;
        }
        // The 4 is the blank line's two line ends: with headerEnd at 100 and a length of 20 the
        // reply is complete at 124 bytes. Without a length, reading goes on until the connection
        // closes or the time is up.
        if (headerEnd >= 0 && length >= 0 && data.size() - (headerEnd + 4) >= length)
            break;
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
    }
    // Bytes beyond the announced length, such as a second reply, are cut off; -1 takes everything
    // that came.
    if (headerEnd >= 0)
        result.body = data.mid(headerEnd + 4, length >= 0 ? length : -1);
    return result;
}

QByteArray ServerFixture::rawUntilClosed(const QByteArray &request, int timeoutMs, bool *closed, int replies)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QByteArray data;
    *closed = false;
    QSignalSpy connected(&socket, &QTcpSocket::connected);
    if (socket.state() != QAbstractSocket::ConnectedState && !connected.wait(REPLY_TIMEOUT_MS))
        return data;
    socket.write(request);
    QElapsedTimer timer;
    timer.start();
    // The time spent connecting does not count towards timeoutMs.
    while (timer.elapsed() < timeoutMs) {
        if (socket.bytesAvailable() == 0 && socket.state() == QAbstractSocket::ConnectedState) {
            // Wakes on data, on a disconnect or when the time is up, so a close is noticed at
            // once. The local loop is the receiver of all three, so they end with it.
            QEventLoop loop;
            QObject::connect(&socket, &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
            QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
            // Time may run out between the loop condition and this line; the minimum of 1 keeps
            // the interval from going negative.
            QTimer::singleShot(int(std::max<qint64>(1, timeoutMs - timer.elapsed())), &loop, &QEventLoop::quit);
            loop.exec();
        }
        data += socket.readAll();
        // A close counts only once the buffer is empty, so the last bytes are not lost.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            *closed = true;
            break;
        }
        // Counts status lines, not whole replies: the body of the last one may still be on its
        // way.
        if (replies > 0 && data.count("HTTP/1.1 ") >= replies)
            break;
    }
    return data;
}

// Both values come from response headers and are empty if the request failed.
QPair<QByteArray, QByteArray> ServerFixture::anonymous()
{
    const HttpResult r = get(QStringLiteral("/registerAnonymous"));
    return {r.header(AccountService::TOKEN_HEADER), r.header(AccountService::HASH_HEADER)};
}

QByteArray ServerFixture::registered(const QString &email, const QString &password)
{
    post(QStringLiteral("/register"), {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    // The sign-in form calls the address "username" where registration calls it "email". The
    // registration reply is not checked; if it failed, it shows as an empty token here.
    const HttpResult r = post(QStringLiteral("/login"),
                              {{QStringLiteral("username"), email},
                               {QStringLiteral("password"), password},
                               {QStringLiteral("token"), QString()}});
    return r.header(AccountService::TOKEN_HEADER);
}

// Stamps the catalogue with the test clock. A database or publishing error gives an empty string,
// but text that is not JSON makes parse throw.
QString ServerFixture::publish(const QByteArray &json)
{
    auto url = DatabaseUrl::parse(m_database.url());
    auto db = Database::open(url.value());
    if (!db)
        return {};
    Storage storage(db.value()->connection());
    const auto version = CatalogueService::publish(storage, nlohmann::json::parse(json.toStdString()), now);
    return version ? version.value() : QString();
}

QString ServerFixture::lastMailLink()
{
    auto db = Database::open(DatabaseUrl::parse(m_database.url()).value());
    if (!db)
        return {};
    Storage storage(db.value()->connection());
    const auto mails = storage.pendingMail(now);
    // A failed query and an empty outbox both give an empty link; mailCount() tells them apart.
    return mails && !mails->isEmpty() ? mails->last().link : QString();
}

QList<OutboxMail> ServerFixture::outbox()
{
    auto db = Database::open(DatabaseUrl::parse(m_database.url()).value());
    if (!db)
        return {};
    Storage storage(db.value()->connection());
    const auto mails = storage.pendingMail(now);
    // A failed query looks like an empty outbox here as well.
    return mails ? mails.value() : QList<OutboxMail>();
}

// Returns -1 when the database cannot be opened or read, so that 0 means an outbox that is really
// empty.
int ServerFixture::mailCount()
{
    auto db = Database::open(DatabaseUrl::parse(m_database.url()).value());
    if (!db)
        return -1;
    Storage storage(db.value()->connection());
    const auto mails = storage.pendingMail(now);
    return mails ? int(mails->size()) : -1;
}

} // namespace dz::server::test
