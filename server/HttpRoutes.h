#pragma once
#include "Clock.h"
#include "Outcome.h"

#include "HttpListener.h"
#include "HttpRequest.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <functional>
#include <vector>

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

    HttpRoutes(HttpListener &listener, AccountService &accounts, CatalogueService &catalogue,
               const ContentStore &content, DevIdentityProvider *devIdentity, Clock clock, QObject *parent = nullptr);

    // Requests from these addresses come through a reverse proxy: the client is the last
    // address of their X-Forwarded-For.
    void setTrustedProxies(QList<QHostAddress> proxies) { m_trustedProxies = std::move(proxies); }
    // The client a request counts against in the rate limits.
    QString clientAddress(const HttpRequest &request) const;

    // Builds the reply in one buffer and hands it to the connection (a file's bytes follow
    // from the page cache). `headOnly`: a HEAD request, answered with the headers alone.
    static void send(const Responder &to, const Outcome &outcome, bool headOnly = false);

private:
    using Reply = std::function<void(Outcome)>;
    using Form = QHash<QString, QString>;
    using Handler = std::function<void(const HttpRequest &, const Form &, Reply)>;
    // `path` is a whole path, or a prefix followed by "*" (anything after it, or nothing)
    // or "+" (at least one character after it).
    void bind(QString path, HttpRequest::Method method, Handler handler);
    void dispatch(const HttpRequest &request, const Responder &to) const;

    struct Route {
        QByteArray path;
        enum class Match { Whole, Prefix, NonEmptyPrefix } match;
        HttpRequest::Method method;
        Handler handler;
    };
    std::vector<Route> m_routes; // tried in order
    QList<QHostAddress> m_trustedProxies;
};

} // namespace dz::server
