/*
 * Builds a running server from a ServerConfig and takes it apart again in an order its parts can
 * bear. start() opens the content and the database, binds the socket, then makes the hasher, the
 * identity provider, the services and last the routes; the first failure returns its message and
 * drops what was built so far. Parts owns all of these, while the services hold on to one another
 * by reference or pointer. parseListenAddress() turns a HOST:PORT text into the address and port
 * form that ServerConfig holds.
 */
#include "Server.h"

#include "AccountService.h"
#include "CatalogueService.h"
#include "ContentStore.h"
#include "Database.h"
#include "DevIdentityProvider.h"
#include "HttpListener.h"
#include "HttpRoutes.h"
#include "MailDelivery.h"
#include "Secrets.h"
#include "ServerLog.h"
#include "Storage.h"

#include <csignal>
#include <optional>

namespace dz::server {

// The destructor of Server resets some members by hand. The others go in reverse order of
// declaration, so storage, which works on the connection of database, has to stay declared after
// it.
struct Server::Parts {
    std::unique_ptr<Database> database;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<PasswordHasher> hasher;
    std::unique_ptr<DevIdentityProvider> devIdentity;
    std::unique_ptr<AccountService> accounts;
    std::unique_ptr<MailDelivery> mail;
    std::unique_ptr<CatalogueService> catalogue;
    std::optional<ContentStore> content;
    std::unique_ptr<HttpListener> listener;
    std::unique_ptr<HttpRoutes> routes;
};

Server::Server() : d(std::make_unique<Parts>())
{ }

Server::~Server()
{
    // Routes and services go before the hasher, whose pool finishes what is running.
    d->routes.reset();
    d->listener.reset();
    d->mail.reset();
    d->catalogue.reset();
    d->accounts.reset();
    // What is left goes with Parts afterwards: content, devIdentity, storage and at the end
    // database. On an early return from start() some of these pointers are still null, and
    // resetting them does nothing.
    d->hasher.reset();
}

Result<std::pair<QHostAddress, quint16>> parseListenAddress(const QString &text)
{
    using R = Result<std::pair<QHostAddress, quint16>>;
    // The last colon splits the text, as an IPv6 host has colons of its own: "[::1]:8080" gives
    // "[::1]" and "8080". A missing colon (-1) and an empty host (0) are both refused below.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return R::failure(QStringLiteral("bad listen address \"%1\": expected HOST:PORT").arg(text));
    QString host = text.left(colon);
    bool portOk = false;
    const uint port = text.mid(colon + 1).toUInt(&portOk);
    if (!portOk || port > 65535)
        return R::failure(
            QStringLiteral("bad listen address \"%1\": the port is not a number from 0 to 65535").arg(text));
    // QHostAddress takes an IPv6 address without its brackets, so "[::1]" becomes "::1".
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    QHostAddress address;
    if (host == QLatin1String("localhost"))
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(host))
        return R::failure(QStringLiteral("bad listen address \"%1\": \"%2\" is not an IP address").arg(text, host));
    return std::make_pair(address, quint16(port));
}

Result<std::unique_ptr<Server>> Server::start(const ServerConfig &config)
{
    using R = Result<std::unique_ptr<Server>>;
    // Replies are written straight to the sockets (sendfile has no flag against the signal):
    // a client that went away must end its connection, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!secrets::initialize())
        return R::failure(QStringLiteral("cannot start the cryptography library"));
    const auto url = DatabaseUrl::parse(config.databaseUrl);
    if (!url)
        return R::failure(url.error());
    auto content = ContentStore::open(config.contentDir);
    if (!content)
        return R::failure(content.error());

    // The constructor is private, which std::make_unique cannot reach. From here on an early
    // return destroys this object and with it the parts already made.
    std::unique_ptr<Server> server(new Server);
    Parts &p = *server->d;
    p.content = std::move(content).value();

    auto database = Database::open(url.value());
    if (!database)
        return R::failure(database.error());
    p.database = std::move(database).value();
    p.storage = std::make_unique<Storage>(p.database->connection());

    // Bound before the services are made, since with port 0 the real port is known only after
    // listen(), and the public content address below may need it.
    auto listener = std::make_unique<HttpListener>(config.connectionLimits);
    if (!listener->listen(config.address, config.port)) {
        const QString where = config.address.protocol() == QAbstractSocket::IPv6Protocol
            ? QStringLiteral("[%1]:%2").arg(config.address.toString()).arg(config.port)
            : QStringLiteral("%1:%2").arg(config.address.toString()).arg(config.port);
        return R::failure(QStringLiteral("cannot listen on %1: %2").arg(where, listener->errorString()));
    }
    p.listener = std::move(listener);

    QString publicContent = config.publicContentUrl;
    if (publicContent.isEmpty()) {
        // baseUrl() asks p.listener for its address and port, so the listener must already have
        // been moved there.
        publicContent = server->baseUrl() + QLatin1Char('/');
        if (!config.address.isLoopback())
            qCInfo(lcServer).noquote() << "meditation audio addresses point at" << publicContent
                                       << "- give --public-content for clients on other machines";
    }

    p.hasher = std::make_unique<PasswordHasher>(config.passwordCost);
    // A key file counts only when the provider is switched on. With it off, devIdentity stays
    // null, and the accounts and routes get that null pointer.
    if (config.devIdentityProvider && !config.devIdentityKeyFile.isEmpty()) {
        QString error;
        p.devIdentity = DevIdentityProvider::fromKeyFile(config.devIdentityKeyFile, &error);
        if (!p.devIdentity)
            return R::failure(error);
    } else if (config.devIdentityProvider) {
        p.devIdentity = std::make_unique<DevIdentityProvider>();
    }
    p.accounts = std::make_unique<AccountService>(*p.storage, *p.hasher, p.devIdentity.get(), config.clock);
    p.accounts->setRateLimits(config.rateLimits);
    if (config.mail.configured()) {
        p.mail = std::make_unique<MailDelivery>(*p.storage, config.mail, config.clock);
        // Queued, so that delivery starts from the event loop and not inside the call that emitted
        // mailQueued.
        QObject::connect(p.accounts.get(), &AccountService::mailQueued, p.mail.get(), &MailDelivery::deliverDue,
                         Qt::QueuedConnection);
        // Mail that an earlier run left in the outbox raises no signal now, so one delivery round
        // is asked for at the start.
        QMetaObject::invokeMethod(p.mail.get(), &MailDelivery::deliverDue, Qt::QueuedConnection);
    }
    p.catalogue = std::make_unique<CatalogueService>(*p.storage, *p.accounts, publicContent);
    // Made last, because it takes references to the listener, accounts, catalogue and content,
    // which must all exist by now.
    p.routes = std::make_unique<HttpRoutes>(*p.listener, *p.accounts, *p.catalogue, *p.content, p.devIdentity.get(),
                                            config.clock);
    p.routes->setTrustedProxies(config.trustedProxies);
    qCInfo(lcServer).noquote() << "listening on" << server->baseUrl() << "with database" << url->display()
                               << (config.devIdentityProvider ? "(development identity provider on)" : "");
    return R(std::move(server));
}

MailDelivery *Server::mailDelivery() const
{
    return d->mail.get();
}

quint16 Server::port() const
{
    // After listen() this is the port really bound, so a configured 0 shows up here as the number
    // the system chose.
    return d->listener ? d->listener->serverPort() : 0;
}

QString Server::baseUrl() const
{
    QHostAddress address = d->listener ? d->listener->serverAddress() : QHostAddress();
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4)
        address = QHostAddress(QHostAddress::LocalHost);
    else if (address == QHostAddress::AnyIPv6)
        address = QHostAddress(QHostAddress::LocalHostIPv6);
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
        : address.toString();
    return QStringLiteral("http://%1:%2").arg(host).arg(port());
}

} // namespace dz::server
