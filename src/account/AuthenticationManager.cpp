#include "AuthenticationManager.h"

#include "protocol/client/ConnectionCheck.h"
#include "account/model/AccountLog.h"
#include "protocol/JsonRead.h"
#include "core/Async.h"
#include "core/Waits.h"
#include "platform/ICredentialStore.h"
#include "platform/IDataDirectory.h"
#include "platform/ILoadingIndicator.h"
#include "platform/ISocialSignIn.h"

#include <limits>

namespace dz {

namespace {

// Shows the loading indicator for as long as an interactive operation runs.
class LoadingScope {
public:
    explicit LoadingScope(ILoadingIndicator *indicator) : m_indicator(indicator)
    {
        if (m_indicator)
            m_indicator->ShowLoadingScreen();
    }
    ~LoadingScope()
    {
        if (m_indicator)
            m_indicator->HideLoadingScreen();
    }
    LoadingScope(const LoadingScope &) = delete;
    LoadingScope &operator=(const LoadingScope &) = delete;

private:
    ILoadingIndicator *m_indicator;
};

std::optional<nlohmann::json> parseBody(const QByteArray &bytes)
{
    return jsonread::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

template<typename Int>
Int addClamped(Int a, Int b)
{
    if (b > 0 && a > std::numeric_limits<Int>::max() - b)
        return std::numeric_limits<Int>::max();
    if (b < 0 && a < std::numeric_limits<Int>::min() - b)
        return std::numeric_limits<Int>::min();
    return a + b;
}

} // namespace

AuthenticationManager::AuthenticationManager(const Platform &platform, QObject *parent)
    : QObject(parent), m_platform(platform), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

AuthenticationManager::~AuthenticationManager()
{
    releaseSingletonPlace(Instance, this);
}

QCoro::Task<bool> AuthenticationManager::Initialize()
{
    takeSingletonPlace(Instance, this);
    // A desktop process keeps running in the background by itself; nothing to ask for.
    m_profile = UserProfile{};
    m_loggedIn = false;
    m_initialized = false;
    auto startup = std::make_shared<detail::Latch>();
    m_startup = startup;
    LoadAchievementsFromDisk();
    StartAccount();
    co_await startup->wait();
    co_return true;
}

QCoro::Task<> AuthenticationManager::StartAccount()
{
    QPointer<AuthenticationManager> self(this);
    ISocialSignIn *social = m_platform.social;
    if (social && !social->IsInitialized()) {
        const bool answered = co_await InitSocialSignIn();
        if (!self)
            co_return;
        if (!answered)
            qCCritical(lcAccount).noquote()
                << QString::fromLatin1("social sign-in SDK did not finish initialising within %1 s; going on without it")
                       .arg(SOCIAL_INIT_LIMIT_SECONDS);
        else if (!social->IsInitialized())
            qCCritical(lcAccount) << "social sign-in SDK failed to initialise; going on without it";
    }
    co_await ActivateAuthentication();
}

QCoro::Task<bool> AuthenticationManager::InitSocialSignIn()
{
    const auto called = beginSocialCall(SocialCall::Init);
    if (!*called)
        co_await waitForFlag(called, SOCIAL_INIT_LIMIT_SECONDS);
    co_return *called;
}

// The callbacks are made here, outside any coroutine body: g++ 12 releases a
// lambda's captures once too often when the lambda is a temporary in a coroutine.
std::shared_ptr<bool> AuthenticationManager::beginSocialCall(SocialCall call)
{
    auto called = std::make_shared<bool>(false);
    auto raise = [called] { *called = true; };
    if (!m_platform.social)
        raise();
    else if (call == SocialCall::Init)
        m_platform.social->Init(raise);
    else
        m_platform.social->LogInWithReadPermissions({QStringLiteral("public_profile"), QStringLiteral("email")}, raise);
    return called;
}

FrameWait AuthenticationManager::waitForFlag(std::shared_ptr<bool> flag, std::optional<double> limitSeconds)
{
    FrameLoop *loop = m_platform.frames ? m_platform.frames : FrameLoop::current();
    const double deadline = limitSeconds ? loop->realtime() + *limitSeconds : std::numeric_limits<double>::infinity();
    return waitUntil(this, [flag, loop, deadline] { return *flag || loop->realtime() >= deadline; }, loop);
}

QCoro::Task<> AuthenticationManager::ActivateAuthentication()
{
    if (m_activated)
        co_return;
    m_activated = true;
    QPointer<AuthenticationManager> self(this);
    if (m_platform.social && m_platform.social->IsInitialized())
        m_platform.social->ActivateApp();

    const bool reachable = co_await CheckConnection();
    if (!self)
        co_return;
    if (!reachable) {
        co_await RetrieveUserProfile();
        co_return;
    }
    if (socialUserSignedIn()) {
        qCInfo(lcAccount) << "start: signing in with the social sign-in the SDK holds";
        co_await AuthServerFacebookLogin();
        co_return;
    }
    ICredentialStore::ReadResult stored;
    if (m_platform.credentials)
        stored = co_await m_platform.credentials->read(QString::fromLatin1(PLAYER_PREF_HASH));
    if (!self)
        co_return;
    switch (stored.status) {
    case ICredentialStore::Status::Found:
        qCInfo(lcAccount) << "start: signing in with the stored hash credential";
        co_await AuthServerHashLogin(stored.value);
        break;
    case ICredentialStore::Status::Absent:
        qCInfo(lcAccount) << "start: no stored credential, registering an anonymous account";
        co_await AuthServerRegisterAnonymous();
        break;
    case ICredentialStore::Status::Error:
        // A new anonymous account would replace the one whose credential we cannot read.
        qCCritical(lcAccount).noquote()
            << QString::fromLatin1("start: the credential store could not be read (%1); using the stored profile")
                   .arg(stored.error);
        setLoggedIn(false);
        m_favorites = dz::Favorites{};
        setFavoritesDirty(true);
        LoadProfileFromDisk();
        break;
    }
}

QCoro::Task<bool> AuthenticationManager::CheckConnection()
{
    QPointer<AuthenticationManager> self(this);
    const bool reachable = co_await checkServerConnection(m_platform.http, m_platform.config.serverUrl, this);
    if (!self)
        co_return reachable;
    if (reachable && !m_online) {
        m_online = true;
        emit OnlineChanged();
    }
    co_return reachable;
}

QCoro::Task<bool> AuthenticationManager::RetrieveUserProfile()
{
    QPointer<AuthenticationManager> self(this);
    setLoggedIn(false);
    m_favorites = dz::Favorites{};
    setFavoritesDirty(true);
    if (!m_online) {
        LoadProfileFromDisk();
        co_return true;
    }
    const HttpResponse response =
        co_await send(HttpRequest::Method::Get, QString::fromLatin1(AUTH_SERVER_PROFILE_PATH), GenerateHeaders());
    if (!self)
        co_return false;
    if (response.succeeded()) {
        // Read before writing: a reply that is no profile must not replace the stored one.
        const auto tree = parseBody(response.body);
        if (!tree || !(tree->is_object() || tree->is_null())) {
            qCCritical(lcAccount) << "profile reply is not a profile; using the stored profile";
        } else if (!m_platform.dataDir
                   || !m_platform.dataDir->writeBytes(QString::fromLatin1(AUTH_PROFILE_FILENAME), response.body)) {
            qCCritical(lcAccount) << "could not write" << AUTH_PROFILE_FILENAME;
        } else {
            applyProfile(tree->is_null() ? UserProfile{} : UserProfile::fromJson(*tree));
            completeStartup();
            co_return true;
        }
    }
    LoadProfileFromDisk();
    co_return co_await CheckConnection();
}

void AuthenticationManager::LoadProfileFromDisk()
{
    UserProfile profile;
    const QString file = QString::fromLatin1(AUTH_PROFILE_FILENAME);
    if (m_platform.dataDir && m_platform.dataDir->exists(file)) {
        const auto bytes = m_platform.dataDir->readBytes(file);
        const auto tree = bytes ? parseBody(*bytes) : std::nullopt;
        if (tree && tree->is_object())
            profile = UserProfile::fromJson(*tree);
        else if (!tree)
            qCCritical(lcAccount) << "could not read" << AUTH_PROFILE_FILENAME << "- starting with a new profile";
    }
    applyProfile(std::move(profile));
    completeStartup();
}

void AuthenticationManager::applyProfile(UserProfile profile)
{
    m_profile = std::move(profile);
    dz::Favorites favorites;
    if (m_profile.favoriteMeditations)
        favorites.favoriteMeditations = m_profile.favoriteMeditations;
    m_favorites = std::move(favorites);
    m_initialized = true;
    setLoggedIn(!m_profile.anonymous);
    emit ProfileChanged();
}

void AuthenticationManager::completeStartup()
{
    if (auto startup = std::exchange(m_startup, nullptr))
        startup->set();
}

void AuthenticationManager::LoadAchievementsFromDisk()
{
    m_achievements = dz::Achievements{};
    const QString file = QString::fromLatin1(AUTH_ACHIEVEMENTS_FILENAME);
    if (m_platform.dataDir && m_platform.dataDir->exists(file)) {
        const auto bytes = m_platform.dataDir->readBytes(file);
        const auto tree = bytes ? parseBody(*bytes) : std::nullopt;
        if (tree && tree->is_object())
            m_achievements = dz::Achievements::fromJson(*tree);
        else if (!tree)
            qCCritical(lcAccount) << "could not read" << AUTH_ACHIEVEMENTS_FILENAME << "- statistics start at zero";
    }
    emit AchievementsChanged();
}

void AuthenticationManager::SaveAchievementsToDisk()
{
    if (!m_platform.dataDir
        || !m_platform.dataDir->writeBytes(QString::fromLatin1(AUTH_ACHIEVEMENTS_FILENAME), m_achievements.toCompactJson()))
        qCCritical(lcAccount) << "could not write" << AUTH_ACHIEVEMENTS_FILENAME
                              << "- the statistics of this run are kept in memory only";
}

QCoro::Task<bool> AuthenticationManager::AuthServerRegisterAnonymous()
{
    QPointer<AuthenticationManager> self(this);
    const HttpResponse response =
        co_await send(HttpRequest::Method::Get, QString::fromLatin1(AUTH_SERVER_REGISTERANONYMOUS_PATH), {});
    if (!self)
        co_return false;
    bool failed = true;
    if (const auto message = readMessage(response, AUTH_SERVER_REGISTERANONYMOUS_PATH)) {
        failed = false;
        if (message->isOk()) {
            const auto hash = takeToken(response, AUTH_SERVER_REGISTERANONYMOUS_PATH)
                ? response.header(QString::fromLatin1(AUTH_HASH_HEADER))
                : std::nullopt;
            if (hash) {
                co_await storeHash(*hash);
                if (!self)
                    co_return false;
            } else {
                if (response.header(QString::fromLatin1(AUTH_TOKEN_HEADER)))
                    qCCritical(lcAccount) << AUTH_SERVER_REGISTERANONYMOUS_PATH << "reply has no" << AUTH_HASH_HEADER << "header";
                failed = true;
            }
        }
    }
    if (failed) {
        co_await CheckConnection();
        if (!self)
            co_return false;
    }
    co_return co_await RetrieveUserProfile();
}

QCoro::Task<bool> AuthenticationManager::AuthServerHashLogin(QString hash)
{
    QPointer<AuthenticationManager> self(this);
    const QList<QPair<QString, QString>> form{{QString::fromLatin1("hash"), hash}};
    const HttpResponse response = co_await send(HttpRequest::Method::PostForm,
                                                QString::fromLatin1(AUTH_SERVER_HASH_LOGIN_PATH), {}, form);
    if (!self)
        co_return false;
    const auto message = readMessage(response, AUTH_SERVER_HASH_LOGIN_PATH);
    // A refused hash stays stored: the next start tries it again.
    const bool failed = !message || (message->isOk() && !takeToken(response, AUTH_SERVER_HASH_LOGIN_PATH));
    if (failed) {
        co_await CheckConnection();
        if (!self)
            co_return false;
    }
    co_return co_await RetrieveUserProfile();
}

QCoro::Task<bool> AuthenticationManager::AuthServerFacebookLogin()
{
    if (!socialUserSignedIn())
        co_return false;
    QPointer<AuthenticationManager> self(this);
    const QList<QPair<QString, QString>> form{{QString::fromLatin1("facebookToken"), m_platform.social->AccessTokenString()}};
    const HttpResponse response = co_await send(
        HttpRequest::Method::PostForm, QString::fromLatin1(AUTH_SERVER_FACEBOOK_LOGIN_PATH), GenerateHeaders(), form);
    if (!self)
        co_return false;
    const auto message = readMessage(response, AUTH_SERVER_FACEBOOK_LOGIN_PATH);
    // This reply's hash header is not taken: the SDK's sign-in is the way back in.
    const bool failed = !message || (message->isOk() && !takeToken(response, AUTH_SERVER_FACEBOOK_LOGIN_PATH));
    if (failed) {
        co_await CheckConnection();
        if (!self)
            co_return false;
    }
    co_return co_await RetrieveUserProfile();
}

QCoro::Task<bool> AuthenticationManager::FacebookLogin()
{
    QPointer<AuthenticationManager> self(this);
    // The SDK shows its own dialogue, for as long as the user takes.
    const auto answered = beginSocialCall(SocialCall::LogIn);
    if (!*answered) {
        co_await waitForFlag(answered, std::nullopt);
        if (!self)
            co_return false;
    }
    co_await AuthServerFacebookLogin();
    if (!self)
        co_return false;
    co_return m_loggedIn;
}

QCoro::Task<std::optional<Message>> AuthenticationManager::EmailPasswordLogin(QString username, QString password)
{
    QPointer<AuthenticationManager> self(this);
    LoadingScope loading(m_platform.loading);
    // Without a token (after a start with no network) the field goes out empty.
    const QList<QPair<QString, QString>> form{{QString::fromLatin1("username"), username}, {QString::fromLatin1("password"), password}, {QString::fromLatin1("token"), m_token}};
    const HttpResponse response = co_await send(HttpRequest::Method::PostForm,
                                                QString::fromLatin1(AUTH_SERVER_LOGIN_PATH), {}, form);
    if (!self)
        co_return std::nullopt;
    auto message = readMessage(response, AUTH_SERVER_LOGIN_PATH);
    if (!message)
        co_return std::nullopt;
    if (message->isOk()) {
        if (!takeToken(response, AUTH_SERVER_LOGIN_PATH))
            co_return std::nullopt;
        const auto hash = response.header(QString::fromLatin1(AUTH_HASH_HEADER));
        if (!hash) {
            qCCritical(lcAccount) << AUTH_SERVER_LOGIN_PATH << "reply has no" << AUTH_HASH_HEADER << "header";
            co_return std::nullopt;
        }
        co_await storeHash(*hash);
        if (!self)
            co_return std::nullopt;
        co_await RetrieveUserProfile();
        if (!self)
            co_return std::nullopt;
    }
    co_await RetrieveUserProfile();
    co_return message;
}

QCoro::Task<std::optional<Message>> AuthenticationManager::Register(QString email, QString password)
{
    QPointer<AuthenticationManager> self(this);
    LoadingScope loading(m_platform.loading);
    const QList<QPair<QString, QString>> form{{QString::fromLatin1("email"), email}, {QString::fromLatin1("password"), password}};
    const HttpResponse response = co_await send(HttpRequest::Method::PostForm,
                                                QString::fromLatin1(AUTH_SERVER_REGISTER_PATH), GenerateHeaders(), form);
    if (!self)
        co_return std::nullopt;
    co_return readMessage(response, AUTH_SERVER_REGISTER_PATH);
}

QCoro::Task<std::optional<bool>> AuthenticationManager::Logout()
{
    co_return (co_await LogoutOutcome()).result;
}

QCoro::Task<AccountOutcome> AuthenticationManager::LogoutOutcome()
{
    QPointer<AuthenticationManager> self(this);
    LoadingScope loading(m_platform.loading);
    setLoggedIn(false);
    m_profile = UserProfile{};
    emit ProfileChanged();
    const QString endingToken = std::exchange(m_token, QString());
    if (m_platform.credentials) {
        const bool removed = co_await m_platform.credentials->remove(QString::fromLatin1(PLAYER_PREF_HASH));
        if (!self)
            co_return {};
        if (!removed)
            qCCritical(lcAccount) << "sign-out: could not delete the stored hash credential";
    }
    const HttpResponse response = co_await send(HttpRequest::Method::Get, QString::fromLatin1(AUTH_SERVER_LOGOUT_PATH),
                                                dz::GenerateHeaders(endingToken));
    if (!self || !response.succeeded())
        co_return {};
    AccountOutcome outcome;
    outcome.requestOk = true;
    outcome.result = co_await AuthServerRegisterAnonymous();
    co_return outcome;
}

QCoro::Task<bool> AuthenticationManager::SubmitFavorites()
{
    co_return (co_await SubmitFavoritesOutcome()).result.value_or(false);
}

QCoro::Task<AccountOutcome> AuthenticationManager::SubmitFavoritesOutcome()
{
    QPointer<AuthenticationManager> self(this);
    AccountOutcome outcome;
    if (!m_favorites) {
        // Sending an empty list here would erase the favourites kept on the server.
        qCCritical(lcAccount) << "favourites are not loaded yet; nothing submitted";
        outcome.result = false;
        co_return outcome;
    }
    const QList<QPair<QString, QString>> form{{QString::fromLatin1("favorites"), m_favorites->toCompactJson()}};
    const HttpResponse response = co_await send(HttpRequest::Method::PostForm,
                                                QString::fromLatin1(AUTH_SERVER_SAVE_FAVORITES_PATH), GenerateHeaders(), form);
    if (!self)
        co_return outcome;
    co_return co_await backgroundOutcome(response.succeeded());
}

QCoro::Task<AccountOutcome> AuthenticationManager::backgroundOutcome(bool requestOk)
{
    AccountOutcome outcome;
    outcome.requestOk = requestOk;
    // Kept out of a conditional expression: g++ 12 mis-compiles co_await inside one.
    if (requestOk)
        outcome.result = true;
    else
        outcome.result = co_await CheckConnection();
    co_return outcome;
}

QCoro::Task<bool> AuthenticationManager::ResetPassword(QString email)
{
    co_return (co_await ResetPasswordOutcome(std::move(email))).result.value_or(false);
}

QCoro::Task<AccountOutcome> AuthenticationManager::ResetPasswordOutcome(QString email)
{
    QPointer<AuthenticationManager> self(this);
    const QList<QPair<QString, QString>> form{{QString::fromLatin1("email"), email}};
    const HttpResponse response = co_await send(HttpRequest::Method::PostForm,
                                                QString::fromLatin1(AUTH_SERVER_RESET_PASSWORD_PATH), {}, form);
    AccountOutcome outcome;
    if (!self)
        co_return outcome;
    co_return co_await backgroundOutcome(response.succeeded());
}

QCoro::Task<bool> AuthenticationManager::ChangePassword(QString id, QString password)
{
    co_return (co_await ChangePasswordOutcome(std::move(id), std::move(password))).result.value_or(false);
}

QCoro::Task<AccountOutcome> AuthenticationManager::ChangePasswordOutcome(QString id, QString password)
{
    QPointer<AuthenticationManager> self(this);
    AccountOutcome outcome;
    if (const auto path = changePasswordPath(id)) {
        const QList<QPair<QString, QString>> form{{QString::fromLatin1("password"), password}};
        const HttpResponse response = co_await send(HttpRequest::Method::PostForm, *path, {}, form);
        if (!self)
            co_return outcome;
        co_return co_await backgroundOutcome(response.succeeded());
    }
    qCCritical(lcAccount) << "password change: the reset identifier is not a usable path segment";
    co_return co_await backgroundOutcome(false);
}

QDateTime AuthenticationManager::toCalendarTime(const QDateTime &utc) const
{
    return m_zone ? utc.toTimeZone(*m_zone) : utc.toLocalTime();
}

void AuthenticationManager::UpdateAchievements(qint64 minutes)
{
    const QDateTime nowUtc = m_clock().toUTC();
    const QDate today = toCalendarTime(nowUtc).date();
    const QDate yesterday = today.addDays(-1);
    const QDate last = toCalendarTime(QDateTime::fromSecsSinceEpoch(m_achievements.LastSessionTimestamp, QTimeZone::utc())).date();

    auto &a = m_achievements;
    if (last == yesterday) {
        a.LastDayStreak = a.NewDayStreak;
        a.NewDayStreak = addClamped<qint32>(a.NewDayStreak, 1);
    } else if (last == today) {
        a.LastDayStreak = a.NewDayStreak;
    } else {
        a.LastDayStreak = 0;
        a.NewDayStreak = 1;
    }
    // A record is only set when the streak passes it; otherwise both stay as they were.
    if (a.NewLongestStreak < a.NewDayStreak) {
        a.LastLongestStreak = a.NewDayStreak - 1;
        a.NewLongestStreak = a.NewDayStreak;
    }
    a.LastSessions = a.NewSessions;
    a.NewSessions = addClamped<qint32>(a.NewSessions, 1);
    if (a.LastMindfulMinutes < 0)
        a.LastMindfulMinutes = 0;
    if (a.NewMindfulMinutes < 0)
        a.NewMindfulMinutes = 0;
    a.LastMindfulMinutes = a.NewMindfulMinutes;
    a.NewMindfulMinutes = addClamped<qint64>(a.NewMindfulMinutes, minutes);
    a.LastSessionTimestamp = nowUtc.toSecsSinceEpoch();
    SaveAchievementsToDisk();
    emit AchievementsChanged();
}

HeaderList AuthenticationManager::GenerateHeaders() const
{
    return dz::GenerateHeaders(m_token);
}

void AuthenticationManager::setFavoritesDirty(bool dirty)
{
    if (m_favoritesDirty == dirty)
        return;
    m_favoritesDirty = dirty;
    emit FavoritesDirtyChanged();
}

void AuthenticationManager::setLoggedIn(bool loggedIn)
{
    if (m_loggedIn == loggedIn)
        return;
    m_loggedIn = loggedIn;
    emit LoggedInChanged();
}

bool AuthenticationManager::socialUserSignedIn() const
{
    return m_platform.social && m_platform.social->IsInitialized() && m_platform.social->IsLoggedIn();
}

QCoro::Task<HttpResponse> AuthenticationManager::send(HttpRequest::Method method, QString path, HeaderList headers,
                                                      QList<QPair<QString, QString>> form)
{
    if (!m_platform.http) {
        HttpResponse none;
        none.error = QString::fromLatin1("no HTTP client");
        co_return none;
    }
    HttpRequest request;
    request.method = method;
    request.url = endpointUrl(m_platform.config.serverUrl, path);
    request.headers = std::move(headers);
    request.form = std::move(form);
    request.context = this;
    const QUrl url = request.url;
    // Only the endpoint's name is logged: the password-change path carries a reset identifier.
    const QString endpoint = path.section(QLatin1Char('/'), 0, 1);
    HttpResponse response = co_await m_platform.http->send(std::move(request));
    if (!response.succeeded()) {
        QString reason = response.timedOut ? QString::fromLatin1("time limit")
            : response.completed           ? QString::fromLatin1("status %1").arg(response.status)
                                           : response.error;
        reason.replace(url.toString(QUrl::FullyEncoded), endpoint);
        reason.replace(url.toDisplayString(), endpoint);
        qCCritical(lcAccount).noquote() << QString::fromLatin1("%1 failed: %2").arg(endpoint, reason);
    }
    co_return response;
}

std::optional<Message> AuthenticationManager::readMessage(const HttpResponse &response, const char *path) const
{
    if (!response.succeeded())
        return std::nullopt;
    auto message = Message::fromBody(response.body);
    if (!message)
        qCCritical(lcAccount) << path << "reply is not a JSON object";
    else if (!message->isOk())
        qCInfo(lcAccount).noquote() << QString::fromLatin1("%1 refused: %2").arg(QLatin1String(path), messageStatusName(message->status));
    return message;
}

bool AuthenticationManager::takeToken(const HttpResponse &response, const char *path)
{
    const auto token = response.header(QString::fromLatin1(AUTH_TOKEN_HEADER));
    if (!token) {
        qCCritical(lcAccount) << path << "reply has no" << AUTH_TOKEN_HEADER << "header";
        return false;
    }
    m_token = *token;
    return true;
}

QCoro::Task<> AuthenticationManager::storeHash(QString hash)
{
    if (!m_platform.credentials) {
        qCCritical(lcAccount) << "no credential store; the hash credential is not kept";
        co_return;
    }
    const bool stored = co_await m_platform.credentials->write(QString::fromLatin1(PLAYER_PREF_HASH), hash);
    if (!stored)
        qCCritical(lcAccount) << "could not store the hash credential";
}

} // namespace dz
