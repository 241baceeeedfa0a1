#pragma once
#include "Clock.h"
#include "HttpRequest.h"
#include "Outcome.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace dz::server {

class DevIdentityProvider;

// The browser side of the development identity provider: an OAuth 2.0 authorisation
// endpoint with a page where a local user picks a name (or refuses), and a token endpoint
// that trades a one-off code and its PKCE verifier for an access token the provider signs.
// Only loopback redirect addresses are accepted, so the page cannot send anyone elsewhere.
class DevIdentityAuthorization : public QObject {
public:
    static constexpr char CLIENT_ID[] = "duzuzuda-dev";
    static constexpr qint64 CODE_LIFETIME_SECONDS = 120;
    static constexpr int MAX_PENDING_CODES = 1000;

    DevIdentityAuthorization(DevIdentityProvider &provider, Clock clock, QObject *parent = nullptr);

    using Form = QHash<QString, QString>;
    // GET /dev-identity/authorize?response_type=code&client_id&redirect_uri&state&code_challenge...
    Outcome authorizePage(const QUrlQuery &query) const;
    // POST /dev-identity/authorize: the page's answer; a redirect back to the app.
    Outcome authorizeAnswer(const Form &form);
    // POST /dev-identity/token: grant_type=authorization_code, code, redirect_uri, client_id, code_verifier.
    Outcome token(const Form &form);

    using Reply = std::function<void(Outcome)>;
    using Handler = std::function<void(const HttpRequest &, const Form &, Reply)>;
    using Binder = std::function<void(const QString &, HttpRequest::Method, Handler)>;
    // Binds the three endpoints; the object must outlive the routes (make it their child).
    void bind(const Binder &bind);

private:
    struct Request {
        QString clientId, redirectUri, state, challenge, scope;
    };
    // The checked request, or the reason it is refused.
    static std::optional<QString> check(const Request &r);
    static bool isLoopbackRedirect(const QString &uri);
    static Outcome redirect(const QString &redirectUri, const QList<QPair<QString, QString>> &query);

    struct Code {
        QString clientId, redirectUri, challenge, user;
        std::optional<QString> email;
        qint64 expiresAt = 0;
    };
    void purge(qint64 now);

    DevIdentityProvider &m_provider;
    Clock m_clock;
    QHash<QByteArray, Code> m_codes; // by the hash of the code
};

} // namespace dz::server
