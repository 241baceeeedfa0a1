#pragma once
#include "AccountService.h"
#include "Clock.h"
#include "HttpListener.h"
#include "MailSettings.h"
#include "PasswordHasher.h"
#include "Result.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>

namespace dz::server {

struct ServerConfig {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0; // 0: any free port
    QString databaseUrl;
    QString contentDir;
    QString publicContentUrl; // empty: this listener's own address
    bool devIdentityProvider = false;
    QString devIdentityKeyFile; // empty: the provider's key lives in this process only
    ConnectionLimits connectionLimits;
    RateLimits rateLimits;
    MailSettings mail; // without a host, reset mails wait in the outbox
    QList<QHostAddress> trustedProxies; // reverse proxies whose X-Forwarded-For names the client
    PasswordCost passwordCost = PasswordCost::interactive();
    Clock clock = systemClock();
};

// The whole server in one object: database, services, routes and the listening socket.
// Used by the serve command and, in-process, by the tests.
class Server : public QObject {
    Q_OBJECT
public:
    ~Server() override;

    // The error text is one line, fit to show.
    static Result<std::unique_ptr<Server>> start(const ServerConfig &config);

    quint16 port() const;
    // "http://HOST:PORT" of the listener.
    QString baseUrl() const;
    // Null without mail settings.
    class MailDelivery *mailDelivery() const;

private:
    Server();
    struct Parts;
    std::unique_ptr<Parts> d;
};

// "127.0.0.1:8080", "[::1]:8080" or "localhost:8080".
Result<std::pair<QHostAddress, quint16>> parseListenAddress(const QString &text);

} // namespace dz::server
