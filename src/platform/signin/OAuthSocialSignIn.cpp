/*
 * Signs a user in through a browser with the OAuth authorization code flow and PKCE, and keeps the
 * access token in the credential store for later runs. Init() loads a kept token;
 * LogInWithReadPermissions() sets up one attempt with a loopback listener and has the provider's
 * page opened. Once an attempt is under way, a grant, a failure, the time limit or a newer press
 * ends it through finish(), which runs its callback. The callback carries no result, so the
 * outcome is read from IsLoggedIn().
 */
#include "platform/signin/OAuthSocialSignIn.h"

#include "platform/storage/ICredentialStore.h"
#include "platform/system/IUrlOpener.h"
#include "platform/PlatformLog.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QRandomGenerator>
#include <QTimer>

namespace dz {

namespace {

constexpr auto urlSafe = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray randomVerifier()
{
    // 32 random bytes: a 43-character verifier, the shortest PKCE allows.
    QByteArray bytes(32, Qt::Uninitialized);
    // fillRange() counts 32-bit words, so 32 / 4 = 8 words fill the whole buffer.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64(urlSafe);
}

const QString CALLBACK_PAGE =
    QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Duzuzuda</title></head>"
                   "<body style=\"font-family:sans-serif;text-align:center;margin-top:20%\">"
                   "<p>Duzuzuda has the answer. You can close this page and go back to the app.</p></body></html>");

} // namespace

// The reply handler is a child of the flow, so whoever takes over the flow also keeps the listener
// alive.
struct OAuthSocialSignIn::Attempt {
    std::unique_ptr<QOAuth2AuthorizationCodeFlow> flow;
    QOAuthHttpServerReplyHandler *replies = nullptr; // child of flow
    std::function<void()> onResult;
};

OAuthSocialSignIn::OAuthSocialSignIn(Settings settings, ICredentialStore *credentials, IUrlOpener *browser,
                                     QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_credentials(credentials), m_browser(browser),
      m_clock([] { return QDateTime::currentDateTimeUtc(); }),
      m_after([](double seconds, QObject *context, std::function<void()> fire) {
          // Seconds become milliseconds, so 1.5 gives 1500. The timer does not fire once `context`
          // has been destroyed.
          QTimer::singleShot(int(seconds * 1000), context, std::move(fire));
      })
{ }

// Defined here because Attempt is complete only in this file, and destroying the pointer to it
// needs the full type.
OAuthSocialSignIn::~OAuthSocialSignIn() = default;

void OAuthSocialSignIn::Init(std::function<void()> onComplete)
{
    if (!m_credentials) {
        m_initialized = true;
        // Queued, so the callback runs from the event loop after Init() has returned.
        QMetaObject::invokeMethod(this, std::move(onComplete), Qt::QueuedConnection);
        return;
    }
    QPointer<OAuthSocialSignIn> self(this);
    // The coroutine takes what it needs as parameters, which live in its own frame. Captures would
    // belong to the lambda object, which is gone once Init() returns while the read may still be
    // pending.
    auto load = [](QPointer<OAuthSocialSignIn> self, ICredentialStore *store,
                   std::function<void()> done) -> QCoro::Task<> {
        const auto kept = co_await store->read(QString::fromLatin1(CREDENTIAL_KEY));
        // The object may have been destroyed during the read; then nothing is touched and the
        // callback is not run.
        if (!self)
            co_return;
        if (kept.status == ICredentialStore::Status::Found) {
            // Damaged JSON yields an empty object and so an empty token, which counts as no kept
            // sign-in.
            const QJsonObject o = QJsonDocument::fromJson(kept.value.toUtf8()).object();
            const QString token = o.value(QStringLiteral("accessToken")).toString();
            const qint64 expiresAt = qint64(o.value(QStringLiteral("expiresAt")).toDouble());
            if (!token.isEmpty()) {
                self->m_token = token;
                // An expiry of 0 or none at all becomes an invalid date, which IsLoggedIn() takes
                // as a token without a known end.
                self->m_expiry = expiresAt > 0 ? QDateTime::fromSecsSinceEpoch(expiresAt, Qt::UTC) : QDateTime();
            }
        } else if (kept.status == ICredentialStore::Status::Error) {
            qCCritical(lcPlatform) << "social sign-in: the kept sign-in cannot be read:" << kept.error;
        }
        // Set after a failed read as well, so a broken credential store does not hold up the
        // start.
        self->m_initialized = true;
        qCInfo(lcPlatform) << "social sign-in ready;" << (self->IsLoggedIn() ? "a sign-in is kept" : "no sign-in kept");
        done();
    };
    load(self, m_credentials, std::move(onComplete));
}

bool OAuthSocialSignIn::IsLoggedIn() const
{
    if (m_token.isEmpty())
        return false;
    return !m_expiry.isValid() || m_clock() < m_expiry;
}

QString OAuthSocialSignIn::AccessTokenString() const
{
    // An expired token stays in m_token but is not handed out.
    return IsLoggedIn() ? m_token : QString();
}

void OAuthSocialSignIn::LogInWithReadPermissions(const QStringList &permissions, std::function<void()> onResult)
{
    // A new press abandons a sign-in still waiting for the browser.
    if (m_attempt)
        finish(false);

    const bool usable = m_settings.authorizationUrl.isValid() && m_settings.tokenUrl.isValid() &&
        !m_settings.authorizationUrl.host().isEmpty() && !m_settings.clientId.isEmpty();
    if (!usable) {
        qCCritical(lcPlatform) << "social sign-in: no provider is configured (address or client id missing)";
        QMetaObject::invokeMethod(this, std::move(onResult), Qt::QueuedConnection);
        return;
    }

    auto attempt = std::make_unique<Attempt>();
    attempt->onResult = std::move(onResult);
    attempt->flow = std::make_unique<QOAuth2AuthorizationCodeFlow>();
    QOAuth2AuthorizationCodeFlow *flow = attempt->flow.get();
    flow->setAuthorizationUrl(m_settings.authorizationUrl);
    flow->setAccessTokenUrl(m_settings.tokenUrl);
    flow->setClientIdentifier(m_settings.clientId);
    flow->setScope(permissions.join(QLatin1Char(' ')));

    // Port 0 lets the system pick a free port, and listening on the loopback address keeps the
    // answer on this machine.
    attempt->replies = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, flow);
    if (!attempt->replies->isListening()) {
        qCCritical(lcPlatform) << "social sign-in: cannot listen on the loopback address for the browser's answer";
        // m_attempt is not set yet, so finish() would do nothing; the callback is taken out before
        // the attempt is destroyed on return.
        QMetaObject::invokeMethod(this, std::move(attempt->onResult), Qt::QueuedConnection);
        return;
    }
    attempt->replies->setCallbackText(CALLBACK_PAGE);
    flow->setReplyHandler(attempt->replies);

    const QByteArray verifier = randomVerifier();
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(urlSafe);
    // The browser request carries only the hash of the verifier; the verifier itself goes out with
    // the token request. The provider hashes it and compares, so the code alone does not yield a
    // token.
    flow->setModifyParametersFunction(
        [verifier, challenge](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant> *parameters) {
            if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                parameters->insert(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
                parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
                parameters->insert(QStringLiteral("code_verifier"), QString::fromLatin1(verifier));
            }
        });

    // Tells handlers whether their attempt is still the running one. The first attempt gets 1,
    // finish() raises the number to 2 and the next attempt gets 3, so a late timer of the first
    // compares 1 with 3 and returns.
    const quint64 number = ++m_attemptNumber;
    const auto current = [this, number] { return m_attempt && m_attemptNumber == number; };
    connect(flow, &QAbstractOAuth::authorizeWithBrowser, this, [this, current](const QUrl &url) {
        if (!current())
            return;
        if (!m_browser || !m_browser->openUrl(url)) {
            qCCritical(lcPlatform) << "social sign-in: no browser opened the provider's page";
            finish(false);
        }
    });
    // A matching state needs nothing here: the flow itself goes on to fetch the token, and its
    // granted or failure signal follows.
    connect(attempt->replies, &QAbstractOAuthReplyHandler::callbackReceived, this,
            [this, current, flow](const QVariantMap &values) {
                if (!current())
                    return;
                if (values.contains(QStringLiteral("error"))) {
                    qCInfo(lcPlatform) << "social sign-in: the provider answered"
                                       << values.value(QStringLiteral("error")).toString();
                    finish(false);
                } else if (values.value(QStringLiteral("state")).toString() != flow->state()) {
                    // Not ours (or forged): refused, and the real answer may still come.
                    qCCritical(lcPlatform) << "social sign-in: refused a browser answer with a wrong state";
                }
            });
    connect(flow, &QAbstractOAuth::granted, this, [this, current, flow] {
        if (!current())
            return;
        // Stored before finish(), so the callback already finds the user signed in.
        keep(flow->token(), flow->expirationAt());
        finish(true);
    });
    connect(flow, &QAbstractOAuth::requestFailed, this, [this, current](QAbstractOAuth::Error error) {
        if (!current())
            return;
        qCCritical(lcPlatform) << "social sign-in: a request to the provider failed" << int(error);
        finish(false);
    });
    connect(flow, &QAbstractOAuth2::error, this, [this, current](const QString &error, const QString &, const QUrl &) {
        if (!current())
            return;
        qCCritical(lcPlatform) << "social sign-in: the provider refused:" << error;
        finish(false);
    });

    // Must be in place before grant(), whose browser signal is ignored by current() while there is
    // no attempt.
    m_attempt = std::move(attempt);
    m_after(m_settings.timeLimitSeconds, this, [this, current] {
        if (!current())
            return;
        qCInfo(lcPlatform) << "social sign-in: no answer from the browser in time; counted as cancelled";
        finish(false);
    });
    qCInfo(lcPlatform) << "social sign-in: opening the provider's page in the browser";
    flow->grant();
}

// Taking the attempt out of m_attempt first makes a nested call return at once and lets the
// callback start a new sign-in.
void OAuthSocialSignIn::finish(bool granted)
{
    if (!m_attempt)
        return;
    std::unique_ptr<Attempt> done = std::move(m_attempt);
    ++m_attemptNumber;
    if (!granted)
        qCInfo(lcPlatform) << "social sign-in: not signed in";
    // The flow may be inside one of its own signals here, and its loopback server may still
    // be answering the browser: it goes later, once it stopped listening.
    done->replies->close();
    QObject::disconnect(done->flow.get(), nullptr, this, nullptr);
    QObject::disconnect(done->replies, nullptr, this, nullptr);
    // Replaces, and so destroys, the flow retired by the previous attempt; this one lives on until
    // the next finish or the destructor.
    m_retired = std::move(done->flow);
    if (done->onResult)
        done->onResult();
}

// The token counts from here on in memory; the write runs on its own, and its failure costs only
// the sign-in at the next start.
void OAuthSocialSignIn::keep(QString token, QDateTime expiry)
{
    m_token = std::move(token);
    m_expiry = expiry;
    qCInfo(lcPlatform) << "social sign-in: signed in";
    if (!m_credentials)
        return;
    QJsonObject o{{QStringLiteral("accessToken"), m_token},
                  {QStringLiteral("expiresAt"), double(expiry.isValid() ? expiry.toSecsSinceEpoch() : 0)}};
    // Uses only the credential store and its own copy of the value, so the write may outlast this
    // object but not the store.
    auto store = [](ICredentialStore *credentials, QString value) -> QCoro::Task<> {
        if (!co_await credentials->write(QString::fromLatin1(CREDENTIAL_KEY), value))
            qCCritical(lcPlatform) << "social sign-in: the sign-in could not be kept for the next start";
    };
    store(m_credentials, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

} // namespace dz
