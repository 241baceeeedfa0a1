/*
 * Runs an authorisation-code sign-in with PKCE for local testing. The GET page stores nothing: it
 * carries the request along in hidden fields, and the POST that answers it checks them again
 * before a code is made. Pending codes sit in m_codes from that answer until the token endpoint
 * takes them or they expire. Both steps purge by the same clock first, and the access token itself
 * comes from the provider.
 */
#include "DevIdentityAuthorization.h"

#include "DevIdentityProvider.h"
#include "Secrets.h"
#include "ServerLog.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QUrl>
#include <QUrlQuery>

namespace dz::server {

namespace {

constexpr auto urlSafe = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QString html(const QString &text)
{
    return text.toHtmlEscaped();
}

// The body goes into the document as markup, so callers must escape any request text with html()
// before passing it in.
Outcome page(int status, const QString &body)
{
    Outcome o;
    o.status = status;
    o.contentType = "text/html; charset=utf-8";
    o.body = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Development sign-in</title>"
                            "<meta name=\"viewport\" content=\"width=device-width\"></head>"
                            "<body style=\"font-family:sans-serif;max-width:28em;margin:3em auto\">%1</body></html>")
                 .arg(body)
                 .toUtf8();
    o.headers = {{"Cache-Control", "no-store"}, {"X-Frame-Options", "DENY"}};
    return o;
}

Outcome tokenError(const char *error)
{
    Outcome o = Outcome::json({{"error", error}});
    o.status = 400;
    o.headers = {{"Cache-Control", "no-store"}};
    return o;
}

// A PKCE S256 challenge is the unpadded URL-safe Base64 of a SHA-256: 43 characters.
bool isChallenge(const QString &c)
{
    // SHA-256 gives 32 bytes, or 256 bits; at 6 bits a character that takes 43 characters without
    // padding.
    if (c.size() != 43)
        return false;
    // isLetterOrNumber() also accepts letters of other scripts, so the bound of 128 keeps this to
    // ASCII.
    for (QChar ch : c)
        if (!(ch.isLetterOrNumber() && ch.unicode() < 128) && ch != QLatin1Char('-') && ch != QLatin1Char('_'))
            return false;
    return true;
}

} // namespace

// The provider is held by reference and must outlive this object.
DevIdentityAuthorization::DevIdentityAuthorization(DevIdentityProvider &provider, Clock clock, QObject *parent)
    : QObject(parent), m_provider(provider), m_clock(std::move(clock))
{ }

bool DevIdentityAuthorization::isLoopbackRedirect(const QString &uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !url.userInfo().isEmpty() || url.port() <= 0 ||
        url.hasFragment())
        return false;
    const QString host = url.host();
    const QHostAddress address(host);
    // QHostAddress reads only literal addresses and looks no name up. Any host name except
    // "localhost" therefore gives a null address and is refused.
    return host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

// Returns the reason for a refusal, or nothing when the request may go on. The page and its answer
// both call this before using the redirect address; a refusal is shown as a page here, since that
// address may be the very thing at fault.
std::optional<QString> DevIdentityAuthorization::check(const Request &r)
{
    if (r.clientId != QLatin1String(CLIENT_ID))
        return QStringLiteral("This application is not known to the development identity provider.");
    if (!isLoopbackRedirect(r.redirectUri))
        return QStringLiteral("The answer can only go back to an application on this machine.");
    if (r.state.isEmpty())
        return QStringLiteral("The request carries no state.");
    if (!isChallenge(r.challenge))
        return QStringLiteral("The request carries no PKCE challenge (S256).");
    return std::nullopt;
}

Outcome DevIdentityAuthorization::redirect(const QString &redirectUri, const QList<QPair<QString, QString>> &query)
{
    QUrl url(redirectUri);
    // Starting from the address's own query keeps parameters the application already put there.
    QUrlQuery q(url);
    // Values are encoded before they are added because QUrlQuery expects encoded text and leaves
    // "+" alone. A state of "a&b" travels as "a%26b" and so reaches the application as one value.
    for (const auto &item : query)
        q.addQueryItem(item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
    url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    Outcome o = Outcome::empty();
    o.status = 302;
    o.headers = {{"Location", url.toEncoded()}, {"Cache-Control", "no-store"}};
    return o;
}

Outcome DevIdentityAuthorization::authorizePage(const QUrlQuery &query) const
{
    const auto value = [&](const char *key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    if (value("response_type") != QLatin1String("code") || value("code_challenge_method") != QLatin1String("S256"))
        return page(400,
                    QStringLiteral("<p>Only the authorisation-code flow with an S256 PKCE challenge is offered.</p>"));
    const Request r{value("client_id"), value("redirect_uri"), value("state"), value("code_challenge"), value("scope")};
    if (const auto refused = check(r))
        return page(400, QStringLiteral("<p>%1</p>").arg(html(*refused)));

    const auto hidden = [](const char *name, const QString &v) {
        return QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
            .arg(QString::fromLatin1(name), html(v));
    };
    // The arg() call with several strings fills all places in one pass, so a "%2" inside a request
    // value is not taken for a place marker. The hidden field names must match those
    // authorizeAnswer() reads.
    const QString form =
        QStringLiteral("<h1>Development sign-in</h1>"
                       "<p>Duzuzuda asks to sign you in (%1). This provider runs on this machine for testing; "
                       "any name will do.</p>"
                       "<form method=\"post\" action=\"/dev-identity/authorize\">%2%3%4%5%6"
                       "<p><label>Name <input name=\"user\" required maxlength=\"64\" value=\"dev-user\"></label></p>"
                       "<p><label>E-mail <input name=\"email\" type=\"email\" maxlength=\"254\"></label></p>"
                       "<p><button name=\"decision\" value=\"allow\">Sign in</button> "
                       "<button name=\"decision\" value=\"refuse\">Cancel</button></p></form>")
            .arg(html(r.scope.isEmpty() ? QStringLiteral("no extra permissions") : r.scope),
                 hidden("client_id", r.clientId), hidden("redirect_uri", r.redirectUri), hidden("state", r.state),
                 hidden("code_challenge", r.challenge), hidden("scope", r.scope));
    return page(200, form);
}

Outcome DevIdentityAuthorization::authorizeAnswer(const Form &form)
{
    const Request r{form.value(QStringLiteral("client_id")), form.value(QStringLiteral("redirect_uri")),
                    form.value(QStringLiteral("state")), form.value(QStringLiteral("code_challenge")),
                    form.value(QStringLiteral("scope"))};
    // The hidden fields come back from the browser and may differ from what the page was given, so
    // they pass the same check again.
    if (const auto refused = check(r))
        return page(400, QStringLiteral("<p>%1</p>").arg(html(*refused)));
    // Anything but "allow", a missing field included, counts as a refusal. The application still
    // gets its state back, to match the answer to its request.
    if (form.value(QStringLiteral("decision")) != QLatin1String("allow"))
        return redirect(
            r.redirectUri,
            {{QStringLiteral("error"), QStringLiteral("access_denied")}, {QStringLiteral("state"), r.state}});
    const QString user = form.value(QStringLiteral("user")).trimmed();
    if (user.isEmpty() || user.size() > 64)
        return page(400, QStringLiteral("<p>A name of 1 to 64 characters is needed.</p>"));

    const qint64 now = m_clock();
    // Purging before the count keeps expired codes from taking up places under the limit.
    purge(now);
    if (m_codes.size() >= MAX_PENDING_CODES)
        return page(503, QStringLiteral("<p>Too many sign-ins are waiting; try again in a few minutes.</p>"));
    const QByteArray code = secrets::randomToken();
    // The code is tied to the client, redirect address and challenge of this request; token()
    // compares all three. Made at second 1000, it expires at 1120 and can last be used at 1119.
    Code c{r.clientId, r.redirectUri, r.challenge, user, std::nullopt, now + CODE_LIFETIME_SECONDS};
    const QString email = form.value(QStringLiteral("email")).trimmed();
    // An empty field leaves the e-mail unset rather than set to an empty string, so the access
    // token gets no e-mail claim.
    if (!email.isEmpty())
        c.email = email;
    // Only the hash is kept as the key; the code itself leaves in the redirect. token() hashes
    // what it receives in the same way to find the entry.
    m_codes.insert(secrets::hashSecret(code), c);
    qCInfo(lcServer) << "development identity provider: issued a sign-in code";
    return redirect(r.redirectUri,
                    {{QStringLiteral("code"), QString::fromLatin1(code)}, {QStringLiteral("state"), r.state}});
}

Outcome DevIdentityAuthorization::token(const Form &form)
{
    if (form.value(QStringLiteral("grant_type")) != QLatin1String("authorization_code"))
        return tokenError("unsupported_grant_type");
    const qint64 now = m_clock();
    // Expired codes go first, so a code found below is still within its lifetime and needs no
    // check of its own.
    purge(now);
    // A code is used once, whatever the outcome of this request.
    const auto found = m_codes.find(secrets::hashSecret(form.value(QStringLiteral("code")).toUtf8()));
    if (found == m_codes.end())
        return tokenError("invalid_grant");
    // Copied before the erase, which destroys the entry and makes the iterator invalid.
    const Code c = found.value();
    m_codes.erase(found);
    const QByteArray verifier = form.value(QStringLiteral("code_verifier")).toUtf8();
    // Repeats the client's S256 step: the hash of the verifier, encoded as the challenge was, must
    // equal the stored challenge. This shows that the caller is the one who began the sign-in. The
    // limits of 43 and 128 below are those PKCE sets for a verifier.
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(urlSafe);
    if (form.value(QStringLiteral("client_id")) != c.clientId ||
        form.value(QStringLiteral("redirect_uri")) != c.redirectUri || verifier.size() < 43 || verifier.size() > 128 ||
        !secrets::equal(challenge, c.challenge.toLatin1())) {
        qCInfo(lcServer) << "development identity provider: refused a code exchange";
        return tokenError("invalid_grant");
    }
    Outcome o = Outcome::json({{"access_token", m_provider.issue(c.user, c.email, now).toStdString()},
                               {"token_type", "bearer"},
                               {"expires_in", DevIdentityProvider::TOKEN_LIFETIME_SECONDS}});
    o.headers = {{"Cache-Control", "no-store"}};
    return o;
}

void DevIdentityAuthorization::purge(qint64 now)
{
    for (auto it = m_codes.begin(); it != m_codes.end();)
        it = it.value().expiresAt <= now ? m_codes.erase(it) : std::next(it);
}

void DevIdentityAuthorization::bind(const Binder &bind)
{
    using Method = HttpRequest::Method;
    // The page and its answer share one path and differ by method; the form in authorizePage()
    // posts to this same path. The handlers capture this object and reply before they return.
    bind(QStringLiteral("/dev-identity/authorize"), Method::Get,
         [this](auto &request, auto &, Reply reply) { reply(authorizePage(request.query())); });
    bind(QStringLiteral("/dev-identity/authorize"), Method::Post,
         [this](auto &, auto &form, Reply reply) { reply(authorizeAnswer(form)); });
    bind(QStringLiteral("/dev-identity/token"), Method::Post,
         [this](auto &, auto &form, Reply reply) { reply(token(form)); });
}

} // namespace dz::server
