#pragma once
#include "platform/signin/ISocialSignIn.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

#include <QOAuth2AuthorizationCodeFlow>

class QOAuthHttpServerReplyHandler;

namespace dz {

class ICredentialStore;
class IUrlOpener;

// Social sign-in through the provider's OAuth 2.0 authorisation-code flow with PKCE: the
// system browser shows the provider's page and comes back to a one-off server on the
// loopback address. The access token and its expiry are kept in the protected credential
// store (never in the settings file), so a sign-in holds across runs until it expires.
class OAuthSocialSignIn : public QObject, public ISocialSignIn {
    Q_OBJECT
public:
    // Credential key of the kept sign-in (token and expiry, one JSON value).
    static constexpr char CREDENTIAL_KEY[] = "FACEBOOK_SIGN_IN";
    // Settings keys of the provider, with the defaults below.
    static constexpr char SETTINGS_AUTHORIZATION_URL[] = "FACEBOOK_AUTHORIZATION_URL";
    static constexpr char SETTINGS_TOKEN_URL[] = "FACEBOOK_TOKEN_URL";
    static constexpr char SETTINGS_CLIENT_ID[] = "FACEBOOK_CLIENT_ID";
    static constexpr char DEFAULT_AUTHORIZATION_URL[] = "https://www.facebook.com/v19.0/dialog/oauth";
    static constexpr char DEFAULT_TOKEN_URL[] = "https://graph.facebook.com/v19.0/oauth/access_token";

    struct Settings {
        QUrl authorizationUrl;
        QUrl tokenUrl;
        QString clientId;
        // How long the browser may take before the sign-in counts as abandoned.
        double timeLimitSeconds = 300.0;
    };
    using Clock = std::function<QDateTime()>;
    // Runs `fire` after `seconds`; the composition root gives one on the frame clock.
    using After = std::function<void(double seconds, QObject *context, std::function<void()> fire)>;

    OAuthSocialSignIn(Settings settings, ICredentialStore *credentials, IUrlOpener *browser, QObject *parent = nullptr);
    ~OAuthSocialSignIn() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setAfter(After after) { m_after = std::move(after); }

    bool IsInitialized() const override { return m_initialized; }
    void Init(std::function<void()> onComplete) override;
    void ActivateApp() override { }
    bool IsLoggedIn() const override;
    QString AccessTokenString() const override;
    void LogInWithReadPermissions(const QStringList &permissions, std::function<void()> onResult) override;

    // Whether a browser sign-in is under way.
    bool signInPending() const { return bool(m_attempt); }

private:
    struct Attempt;
    void finish(bool granted);
    void keep(QString token, QDateTime expiry);

    Settings m_settings;
    ICredentialStore *m_credentials;
    IUrlOpener *m_browser;
    Clock m_clock;
    After m_after;
    bool m_initialized = false;
    QString m_token;
    QDateTime m_expiry;
    std::unique_ptr<Attempt> m_attempt;
    // The last finished flow: its loopback server may still be answering the browser.
    std::unique_ptr<QOAuth2AuthorizationCodeFlow> m_retired;
    quint64 m_attemptNumber = 0;
};

} // namespace dz
