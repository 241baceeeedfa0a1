#include "HttpRoutes.h"

#include "AccountService.h"
#include "CatalogueService.h"
#include "ContentStore.h"
#include "DevIdentityAuthorization.h"
#include "DevIdentityProvider.h"
#include "FormBody.h"
#include "GuardedTcpServer.h"
#include "ReplyWriter.h"
#include "ServerLog.h"

#include <QHttpServer>
#include <QPointer>
#include <QTcpSocket>
#include <memory>

namespace dz::server {

namespace {

using Method = QHttpServerRequest::Method;
using StatusCode = QHttpServerResponder::StatusCode;

QByteArray header(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &pair : request.headers())
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    return {};
}

// The token of "Authorization: Bearer <token>", or empty.
QString bearerToken(const QHttpServerRequest &request)
{
    const QByteArray value = header(request, "Authorization").trimmed();
    if (value.size() <= 7 || value.left(7).compare("Bearer ", Qt::CaseInsensitive) != 0)
        return {};
    return QString::fromLatin1(value.mid(7).trimmed());
}

struct FailureReply {
    StatusCode status;
    QByteArray text;
};

FailureReply failureReply(Outcome::Failure failure)
{
    switch (failure) {
    case Outcome::Failure::Unauthorized:
        return {StatusCode::Unauthorized, "unauthorized"};
    case Outcome::Failure::BadRequest:
        return {StatusCode::BadRequest, "bad request"};
    case Outcome::Failure::Gone:
        return {StatusCode::Gone, "this link is no longer valid"};
    case Outcome::Failure::NotFound:
        return {StatusCode::NotFound, "not found"};
    case Outcome::Failure::PayloadTooLarge:
        return {StatusCode::PayloadTooLarge, "request too large"};
    case Outcome::Failure::TooManyRequests:
        return {StatusCode::TooManyRequests, "too many requests"};
    case Outcome::Failure::Busy:
        return {StatusCode::ServiceUnavailable, "busy, try again shortly"};
    case Outcome::Failure::Internal:
    case Outcome::Failure::None:
        break;
    }
    return {StatusCode::InternalServerError, "internal error"};
}

} // namespace

void HttpRoutes::send(QTcpSocket *socket, const Outcome &outcome, bool headOnly)
{
    ReplyWriter *writer = ReplyWriter::of(socket);
    // A reply made ready in advance goes out as it is.
    if (!outcome.rawReply.isEmpty() && !headOnly)
        return writer->write(outcome.rawReply);
    Outcome reply = outcome;
    if (outcome.failed()) {
        if (outcome.failure == Outcome::Failure::Internal)
            qCCritical(lcServer) << "request failed:" << outcome.detail;
        const FailureReply failure = failureReply(outcome.failure);
        reply = Outcome::text(failure.text);
        reply.status = int(failure.status);
        if (outcome.retryAfter > 0)
            reply.headers.append({"Retry-After", QByteArray::number(outcome.retryAfter)});
    }
    // Every reply states its length, a 304 too (0: it carries no body).
    const bool fromFile = reply.file && reply.status != 304;
    const qint64 length = reply.status == 304 ? 0 : fromFile ? reply.fileSize : reply.body.size();
    const bool withBody = !headOnly && reply.status != 304;
    QByteArray out;
    out.reserve(160 + (withBody && !fromFile ? reply.body.size() : 0));
    out += ReplyWriter::statusLine(reply.status);
    if (!reply.contentType.isEmpty() && reply.status != 304)
        out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto &h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
    if (withBody && fromFile)
        return writer->writeFile(std::move(out), reply.file, length);
    if (withBody)
        out += reply.body;
    writer->write(std::move(out));
}

QString HttpRoutes::clientAddress(const QHttpServerRequest &request) const
{
    const QHostAddress peer = request.remoteAddress();
    if (m_trustedProxies.contains(peer)) {
        const QByteArray forwarded = header(request, "X-Forwarded-For");
        const QHostAddress client(QString::fromLatin1(forwarded.split(',').last().trimmed()));
        if (!client.isNull())
            return client.toString();
    }
    return peer.toString();
}

HttpRoutes::Reply HttpRoutes::later(QHttpServerResponder &&responder)
{
    // Replies are written by the connection's writer; the responder itself is not needed.
    QPointer<QTcpSocket> socket = responder.socket();
    return [socket](const Outcome &outcome) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState || GuardedTcpServer::refused(socket))
            return; // the client went away while we worked, or the connection is being closed
        send(socket, outcome);
    };
}

HttpRoutes::HttpRoutes(QHttpServer &server, AccountService &accounts, CatalogueService &catalogue,
                       const ContentStore &content, DevIdentityProvider *devIdentity, Clock clock, QObject *parent)
    : QObject(parent)
{
    // A handler either answers at once or hands `reply` on; either way, every reply goes
    // through send().
    using Handler = std::function<void(const QHttpServerRequest &, const QHash<QString, QString> &form, Reply)>;
    auto bind = [&server](const QString &path, Method method, Handler handler) {
        server.route(path, method, [handler](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            Reply reply = later(std::move(responder));
            if (request.body().size() > MAX_BODY_BYTES)
                return reply(Outcome::fail(Outcome::Failure::PayloadTooLarge));
            const QHash<QString, QString> form =
                request.method() == Method::Post ? parseFormBody(request.body()) : QHash<QString, QString>();
            handler(request, form, reply);
        });
    };

    bind(QStringLiteral("/ping"), Method::Get, [](auto &, auto &, Reply reply) { reply(Outcome::text("ok")); });
    // The most frequent requests first: the router tries the routes in this order.
    bind(QStringLiteral("/data/retrieve"), Method::Get, [&catalogue](auto &request, auto &, Reply reply) {
        const QUrlQuery query = request.query();
        std::optional<QString> version;
        if (query.hasQueryItem(QStringLiteral("version")))
            version = query.queryItemValue(QStringLiteral("version"), QUrl::FullyDecoded);
        reply(catalogue.retrieve(version));
    });
    bind(QStringLiteral("/(quietfern-images|quietfern-audio|meditation-banners)/.*"), Method::Get,
         [&content](auto &request, auto &, Reply reply) {
             reply(content.get(request.url().path(QUrl::FullyEncoded), header(request, "If-Modified-Since")));
         });
    bind(QStringLiteral("/registerAnonymous"), Method::Get,
         [&accounts](auto &, auto &, Reply reply) { accounts.registerAnonymous(reply); });
    bind(QStringLiteral("/loginHash"), Method::Post, [&accounts](auto &, auto &form, Reply reply) {
        accounts.loginHash(form.value(QStringLiteral("hash")), reply);
    });
    bind(QStringLiteral("/login"), Method::Post, [this, &accounts](auto &request, auto &form, Reply reply) {
        accounts.login(form.value(QStringLiteral("username")), form.value(QStringLiteral("password")),
                       form.value(QStringLiteral("token")), reply, clientAddress(request));
    });
    bind(QStringLiteral("/loginFacebook"), Method::Post, [&accounts](auto &request, auto &form, Reply reply) {
        accounts.loginFacebook(bearerToken(request), form.value(QStringLiteral("facebookToken")), reply);
    });
    bind(QStringLiteral("/register"), Method::Post, [this, &accounts](auto &request, auto &form, Reply reply) {
        accounts.registerAccount(bearerToken(request), form.value(QStringLiteral("email")),
                                 form.value(QStringLiteral("password")), reply, clientAddress(request));
    });
    bind(QStringLiteral("/profile"), Method::Get,
         [&accounts](auto &request, auto &, Reply reply) { reply(accounts.profile(bearerToken(request))); });
    bind(QStringLiteral("/saveFavorites"), Method::Post, [&accounts](auto &request, auto &form, Reply reply) {
        if (!form.contains(QStringLiteral("favorites")))
            return reply(bearerToken(request).isEmpty() ? Outcome::fail(Outcome::Failure::Unauthorized)
                                                        : Outcome::fail(Outcome::Failure::BadRequest));
        reply(accounts.saveFavorites(bearerToken(request), form.value(QStringLiteral("favorites"))));
    });
    bind(QStringLiteral("/logout"), Method::Get,
         [&accounts](auto &request, auto &, Reply reply) { reply(accounts.logout(bearerToken(request))); });
    bind(QStringLiteral("/resetPassword"), Method::Post, [this, &accounts](auto &request, auto &form, Reply reply) {
        reply(accounts.resetPassword(form.value(QStringLiteral("email")), clientAddress(request)));
    });
    // The id is everything after the prefix. A well-formed id holds no "/"; one that does
    // (or an encoded "%2F") is just an id nobody issued, and is answered as such.
    bind(QStringLiteral("/changePassword/.+"), Method::Post, [&accounts](auto &request, auto &form, Reply reply) {
        static const QString prefix = QStringLiteral("/changePassword/");
        const QString id = request.url().path().mid(prefix.size());
        accounts.changePassword(id, form.value(QStringLiteral("password")), reply);
    });
    // The app sends the id percent-encoded as one path segment; the id is everything after
    // the prefix, decoded. An empty id is a meditation that does not exist: the app reads a
    // status reply here, never an HTTP error.
    bind(QStringLiteral("/meditation-url/.*"), Method::Get, [&catalogue](auto &request, auto &, Reply reply) {
        static const QString prefix = QStringLiteral("/meditation-url/");
        const QString id = request.url().path(QUrl::FullyDecoded).mid(prefix.size());
        reply(catalogue.meditationUrl(bearerToken(request), id));
    });

    if (devIdentity) {
        bind(QStringLiteral("/dev-identity/token"), Method::Get,
             [devIdentity, clock](auto &request, auto &, Reply reply) {
                 const QUrlQuery query = request.query();
                 const QString user = query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded);
                 if (user.isEmpty())
                     return reply(Outcome::fail(Outcome::Failure::BadRequest));
                 std::optional<QString> email;
                 if (query.hasQueryItem(QStringLiteral("email")))
                     email = query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded);
                 reply(Outcome::json({{"accessToken", devIdentity->issue(user, email, clock()).toStdString()},
                                      {"expiresIn", DevIdentityProvider::TOKEN_LIFETIME_SECONDS}}));
             });
        (new DevIdentityAuthorization(*devIdentity, clock, this))->bind(bind);
    }

    server.setMissingHandler([](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        send(responder.socket(), Outcome::fail(Outcome::Failure::NotFound), request.method() == Method::Head);
    });
}

} // namespace dz::server
