/*
 * Turns HTTP requests into service calls and the services' Outcomes back into bytes. The
 * constructor fills the route table and installs dispatch() as the listener's handler; dispatch()
 * takes the first route that fits and gives its handler a Reply callback that ends in send(). The
 * handlers hold the services by reference, so those must outlive this object. The proxy list is
 * read on each request, so it may be set after construction.
 */
#include "HttpRoutes.h"

#include "AccountService.h"
#include "CatalogueService.h"
#include "ContentStore.h"
#include "DevIdentityAuthorization.h"
#include "DevIdentityProvider.h"
#include "FormBody.h"
#include "ReplyWriter.h"
#include "ServerLog.h"

#include <memory>

namespace dz::server {

namespace {

using Method = HttpRequest::Method;

// The token of "Authorization: Bearer <token>", or empty.
QString bearerToken(const HttpRequest &request)
{
    const QByteArray value = request.header("Authorization").trimmed();
    // Seven is the length of "Bearer " with its space. The value is already trimmed, so a header
    // holding the scheme alone has 6 characters and counts as no token; "bearer abc" gives "abc".
    if (value.size() <= 7 || value.left(7).compare("Bearer ", Qt::CaseInsensitive) != 0)
        return {};
    return QString::fromLatin1(value.mid(7).trimmed());
}

struct FailureReply {
    int status;
    QByteArray text;
};

// Internal and None both leave the switch and become a 500 with a fixed text, so the client never
// sees the detail that send() logs.
FailureReply failureReply(Outcome::Failure failure)
{
    switch (failure) {
    case Outcome::Failure::Unauthorized:
        return {401, "unauthorized"};
    case Outcome::Failure::BadRequest:
        return {400, "bad request"};
    case Outcome::Failure::Gone:
        return {410, "this link is no longer valid"};
    case Outcome::Failure::NotFound:
        return {404, "not found"};
    case Outcome::Failure::PayloadTooLarge:
        return {413, "request too large"};
    case Outcome::Failure::TooManyRequests:
        return {429, "too many requests"};
    case Outcome::Failure::Busy:
        return {503, "busy, try again shortly"};
    case Outcome::Failure::Internal:
    case Outcome::Failure::None:
        break;
    }
    return {500, "internal error"};
}

} // namespace

// The ready-made reply is passed over for a HEAD request, which must get no body, and on a closing
// connection, because the "Connection: close" line has to be added to the headers. Both then take
// the long way through the buffer below.
void HttpRoutes::send(const Responder &to, const Outcome &outcome, bool headOnly)
{
    // A reply made ready in advance goes out as it is.
    if (!outcome.rawReply.isEmpty() && !headOnly && !to.closes())
        return to.send(outcome.rawReply);
    // A failure becomes a short text reply; anything else is sent as it is, uncopied.
    Outcome failureText;
    if (outcome.failed()) {
        if (outcome.failure == Outcome::Failure::Internal)
            qCCritical(lcServer) << "request failed:" << outcome.detail;
        const FailureReply failure = failureReply(outcome.failure);
        // Only the status, the short text and Retry-After reach the client; other headers or a
        // body set on a failed outcome are left behind.
        failureText = Outcome::text(failure.text);
        failureText.status = failure.status;
        if (outcome.retryAfter > 0)
            failureText.headers.append({"Retry-After", QByteArray::number(outcome.retryAfter)});
    }
    const Outcome &reply = outcome.failed() ? failureText : outcome;
    // Every reply states its length, a 304 too (0: it carries no body).
    const bool fromFile = reply.file && reply.status != 304;
    // A HEAD reply still states the full length: a body of 5000 bytes gives "Content-Length: 5000"
    // with nothing after the headers.
    const qint64 length = reply.status == 304 ? 0 : fromFile ? reply.fileSize : reply.body.size();
    const bool withBody = !headOnly && reply.status != 304;
    QByteArray out;
    // A file's size is left out because its bytes never pass through this buffer. The reserve only
    // saves reallocations; longer headers make the buffer grow.
    out.reserve(200 + (withBody && !fromFile ? reply.body.size() : 0));
    out += ReplyWriter::statusLine(reply.status);
    if (!reply.contentType.isEmpty() && reply.status != 304)
        out.append("Content-Type: ").append(reply.contentType).append("\r\n");
    for (const auto &h : reply.headers)
        out.append(h.first).append(": ").append(h.second).append("\r\n");
    if (to.closes())
        out.append("Connection: close\r\n");
    // Has to stay the last header: its second line break ends the header block, and whatever is
    // appended after it is body.
    out.append("Content-Length: ").append(QByteArray::number(length)).append("\r\n\r\n");
    if (withBody && fromFile)
        return to.sendFile(std::move(out), reply.file, length);
    if (withBody)
        out += reply.body;
    to.send(std::move(out));
}

QString HttpRoutes::clientAddress(const HttpRequest &request) const
{
    const QHostAddress &peer = request.remoteAddress();
    if (m_trustedProxies.contains(peer)) {
        const QByteArray forwarded = request.header("X-Forwarded-For");
        // A proxy appends the peer it saw to the end of the list, while earlier entries may be
        // whatever the client sent. From "a, b" this takes b.
        const QHostAddress client(QString::fromLatin1(forwarded.split(',').last().trimmed()));
        // A missing or unreadable header parses to a null address, and the request then counts
        // against the proxy itself.
        if (!client.isNull())
            return client.toString();
    }
    return peer.toString();
}

void HttpRoutes::bind(QString path, Method method, Handler handler)
{
    Route route{path.toUtf8(), Route::Match::Whole, method, std::move(handler)};
    // The marker is read before it is cut off: "/changePassword/+" is stored as "/changePassword/"
    // with NonEmptyPrefix. A path without a marker must match whole.
    if (route.path.endsWith('*') || route.path.endsWith('+')) {
        route.match = route.path.endsWith('*') ? Route::Match::Prefix : Route::Match::NonEmptyPrefix;
        route.path.chop(1);
    }
    m_routes.push_back(std::move(route));
}

void HttpRoutes::dispatch(const HttpRequest &request, const Responder &to) const
{
    const QByteArray path = request.routePath();
    for (const Route &route : m_routes) {
        // A path known only under another method falls through to the 404 at the end.
        if (route.method != request.method())
            continue;
        // With "+", "/changePassword/" alone does not match but "/changePassword/x" does; with
        // "*", "/meditation-url/" alone matches too.
        const bool matches = route.match == Route::Match::Whole
            ? path == route.path
            : path.startsWith(route.path) && (route.match == Route::Match::Prefix || path.size() > route.path.size());
        if (!matches)
            continue;
        // A handler either answers at once or keeps `reply` for later; either way, every
        // reply goes through send().
        Reply reply = [to](const Outcome &outcome) { send(to, outcome); };
        // Checked after the route is found and before the form is parsed, for every method. A body
        // of exactly 65536 bytes still passes, and a large body to an unknown path gets 404, not
        // 413.
        if (request.body().size() > MAX_BODY_BYTES)
            return reply(Outcome::fail(Outcome::Failure::PayloadTooLarge));
        // The form lives only until the handler returns. A handler that answers later must copy
        // the values it needs rather than keep the reference.
        const Form form = request.method() == Method::Post ? parseFormBody(request.body()) : Form();
        return route.handler(request, form, std::move(reply));
    }
    send(to, Outcome::fail(Outcome::Failure::NotFound), request.method() == Method::Head);
}

HttpRoutes::HttpRoutes(HttpListener &listener, AccountService &accounts, CatalogueService &catalogue,
                       const ContentStore &content, DevIdentityProvider *devIdentity, Clock clock, QObject *parent)
    : QObject(parent)
{
    // The listener keeps `this` in its handler, so it must not deliver requests once this object
    // is gone.
    listener.setHandler([this](const HttpRequest &request, const Responder &to) { dispatch(request, to); });
    // Hides the member of the same name, hence the `this->` inside. As a plain callable it can
    // also be handed to DevIdentityAuthorization, which adds its routes to the same table.
    auto bind = [this](const QString &path, Method method, Handler handler) {
        this->bind(path, method, std::move(handler));
    };

    bind(QStringLiteral("/ping"), Method::Get, [](auto &, auto &, Reply reply) { reply(Outcome::text("ok")); });
    // The most frequent requests first: the router tries the routes in this order.
    bind(QStringLiteral("/data/retrieve"), Method::Get, [&catalogue](auto &request, auto &, Reply reply) {
        const std::optional<QString> version = request.queryItem("version");
        reply(catalogue.retrieve(version));
    });
    for (const QString &folder : ContentStore::TOP_FOLDERS)
        bind(QLatin1Char('/') + folder + QStringLiteral("/*"), Method::Get,
             [&content](auto &request, auto &, Reply reply) {
                 // The whole path goes to the store, folder included and still percent-encoded,
                 // which is why the loop's `folder` need not be captured.
                 reply(content.get(request.encodedPath(), request.header("If-Modified-Since")));
             });
    // Services that are given `reply` answer through it themselves, at once or later; those that
    // return an Outcome are answered on the spot by wrapping the call in reply().
    bind(QStringLiteral("/registerAnonymous"), Method::Get,
         [&accounts](auto &, auto &, Reply reply) { accounts.registerAnonymous(reply); });
    bind(QStringLiteral("/loginHash"), Method::Post, [&accounts](auto &, auto &form, Reply reply) {
        // A field absent from the form arrives as an empty string, here and in the handlers below.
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
        // value() cannot tell a missing field from an empty one, so presence is tested first. An
        // empty "favorites" goes on to the service; a missing one gives 401 without a token and
        // 400 with one.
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
    bind(QStringLiteral("/changePassword/+"), Method::Post, [&accounts](auto &request, auto &form, Reply reply) {
        static const QString prefix = QStringLiteral("/changePassword/");
        // path() without an argument leaves "%2F" encoded. "/changePassword/abc" gives "abc".
        const QString id = request.url().path().mid(prefix.size());
        accounts.changePassword(id, form.value(QStringLiteral("password")), reply);
    });
    // The app sends the id percent-encoded as one path segment; the id is everything after
    // the prefix, decoded. An empty id is a meditation that does not exist: the app reads a
    // status reply here, never an HTTP error.
    bind(QStringLiteral("/meditation-url/*"), Method::Get, [&catalogue](auto &request, auto &, Reply reply) {
        static const QString prefix = QStringLiteral("/meditation-url/");
        // Decoding comes before the cut, so "/meditation-url/a%2Fb" gives "a/b".
        const QString id = request.url().path(QUrl::FullyDecoded).mid(prefix.size());
        reply(catalogue.meditationUrl(bearerToken(request), id));
    });

    // With a null provider these routes are never bound and nothing here answers for them. The
    // DevIdentityAuthorization made at the end is a child of this object, so Qt deletes it along
    // with it.
    if (devIdentity) {
        bind(QStringLiteral("/dev-identity/token"), Method::Get,
             [devIdentity, clock](auto &request, auto &, Reply reply) {
                 const QUrlQuery query = request.query();
                 const QString user = query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded);
                 // Covers both a missing "user" and an empty one.
                 if (user.isEmpty())
                     return reply(Outcome::fail(Outcome::Failure::BadRequest));
                 // Stays unset when the query has no "email"; "email=" yields an empty string
                 // instead, and issue() receives the difference.
                 std::optional<QString> email;
                 if (query.hasQueryItem(QStringLiteral("email")))
                     email = query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded);
                 reply(Outcome::json({{"accessToken", devIdentity->issue(user, email, clock()).toStdString()},
                                      {"expiresIn", DevIdentityProvider::TOKEN_LIFETIME_SECONDS}}));
             });
        (new DevIdentityAuthorization(*devIdentity, clock, this))->bind(bind);
    }
}

} // namespace dz::server
