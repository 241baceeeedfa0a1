#pragma once
#include "Clock.h"
#include "Outcome.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <functional>

class QHttpServer;
class QTcpSocket;

namespace dz::server {

class AccountService;
class CatalogueService;
class ContentStore;
class DevIdentityProvider;

// Binds the endpoints to the services, and writes every reply: the one place where a
// failure becomes an HTTP status, and where a late answer (after password hashing) finds
// its connection again, or drops the answer when the client has gone.
class HttpRoutes : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype MAX_BODY_BYTES = 64 * 1024;

    HttpRoutes(QHttpServer &server, AccountService &accounts, CatalogueService &catalogue, const ContentStore &content,
               DevIdentityProvider *devIdentity, Clock clock, QObject *parent = nullptr);

    // Requests from these addresses come through a reverse proxy: the client is the last
    // address of their X-Forwarded-For.
    void setTrustedProxies(QList<QHostAddress> proxies) { m_trustedProxies = std::move(proxies); }
    // The client a request counts against in the rate limits.
    QString clientAddress(const QHttpServerRequest &request) const;

    // Builds the reply in one buffer and hands it to the connection's writer (a file's
    // bytes follow from the page cache). `headOnly`: a HEAD request, answered with the
    // headers alone.
    static void send(QTcpSocket *socket, const Outcome &outcome, bool headOnly = false);

private:
    using Reply = std::function<void(Outcome)>;
    static Reply later(QHttpServerResponder &&responder);

    QList<QHostAddress> m_trustedProxies;
};

} // namespace dz::server
