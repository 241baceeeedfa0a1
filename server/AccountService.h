#pragma once
#include "Clock.h"
#include "Outcome.h"
#include "Result.h"
#include "Storage.h"

#include <QHash>
#include <QObject>
#include <functional>

namespace dz::server {

class IdentityVerifier;
class PasswordHasher;

// Requests one client address (or one e-mail address) may make per window; 0: no limit.
// The counters live in the database, so every server process on it counts together.
struct RateLimits {
    int signInsPerClient = 30;
    qint64 signInWindowSeconds = 60;
    int registrationsPerClient = 30;
    qint64 registrationWindowSeconds = 3600;
    int resetsPerClient = 10;
    qint64 resetClientWindowSeconds = 3600;
    int resetsPerAddress = 3; // reset mails to one e-mail address
    qint64 resetAddressWindowSeconds = 3600;
};

// Accounts, tokens, hash credentials, sign-in throttling and password resets.
// Calls that hash a password answer through `done` once the hasher is through, on the
// thread that owns this object; the others answer at once.
class AccountService : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(Outcome)>;

    static constexpr qint64 TOKEN_LIFETIME_SECONDS = 30 * 86400;
    static constexpr qint64 RESET_LIFETIME_SECONDS = 3600;
    static constexpr int THROTTLE_FAILURES = 5; // failed sign-ins for one e-mail …
    static constexpr qint64 THROTTLE_WINDOW_SECONDS = 900; // … within this long lock it …
    static constexpr qint64 THROTTLE_LOCK_SECONDS = 900; // … for this long
    static constexpr int MIN_PASSWORD_LENGTH = 8;
    static constexpr int MAX_PASSWORD_LENGTH = 1024;
    static constexpr int MAX_FAVORITES = 2000;

    static inline const QByteArray TOKEN_HEADER = QByteArrayLiteral("Duzuzuda-Authorization");
    static inline const QByteArray HASH_HEADER = QByteArrayLiteral("Duzuzuda-Hash");
    static inline const QString RESET_LINK_PREFIX = QStringLiteral("duzuzuda://forgotpassword/");

    AccountService(Storage &storage, PasswordHasher &hasher, IdentityVerifier *verifier, Clock clock,
                   QObject *parent = nullptr);

    void setRateLimits(const RateLimits &limits) { m_limits = limits; }

    // `client` is the address the request came from, as the routes see it.
    void registerAnonymous(const Done &done);
    void loginHash(const QString &hash, const Done &done);
    void login(const QString &email, const QString &password, const QString &currentToken, const Done &done,
               const QString &client = {});
    void loginFacebook(const QString &bearer, const QString &facebookToken, const Done &done);
    void registerAccount(const QString &bearer, const QString &email, const QString &password, const Done &done,
                         const QString &client = {});
    Outcome profile(const QString &bearer);
    Outcome saveFavorites(const QString &bearer, const QString &favorites);
    Outcome logout(const QString &bearer);
    Outcome resetPassword(const QString &email, const QString &client = {});
    void changePassword(const QString &resetId, const QString &password, const Done &done);

    // The account a server token belongs to, when the token is known and has not expired.
    Result<std::optional<Account>> accountForToken(const QString &token);

    static bool isValidEmail(const QString &email);

signals:
    // A reset mail has joined the outbox.
    void mailQueued();

private:
    Result<QByteArray> issueToken(const QString &accountId);
    Result<QByteArray> issueHashCredential(const QString &accountId);
    Status carryFavorites(const QString &fromToken, Account &into);
    Status recordFailedLogin(const QString &email);
    // A refusal when `key` has made more than `limit` requests of `kind` in the window.
    std::optional<Outcome> overLimit(const char *kind, const QString &key, int limit, qint64 windowSeconds);
    void finishLogin(const QString &email, const QString &accountId, bool passwordMatches, const QString &currentToken,
                     const Done &done);
    void finishRegister(const QString &bearer, const QString &email, const QByteArray &passwordHash, const Done &done);

    Storage &m_storage;
    PasswordHasher &m_hasher;
    IdentityVerifier *m_verifier;
    Clock m_clock;
    RateLimits m_limits;
    QHash<QString, int> m_loginsInFlight; // per e-mail, counted against the throttle
};

} // namespace dz::server
