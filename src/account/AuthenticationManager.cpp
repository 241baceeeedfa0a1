/*
 * Signs the device in to the account server and keeps the profile, favourites, statistics and
 * history that belong to it. Start-up tries a social sign-in, then the stored hash credential,
 * then a new anonymous account, and falls back to the stored profile when the server cannot be
 * reached. A sign-in reply yields a token, which later requests carry, and the profile is then
 * fetched and applied. The methods are coroutines on one object that may be destroyed while they
 * wait, so each looks at its guard pointer before using members again.
 */
#include "AuthenticationManager.h"

#include "account/model/AccountLog.h"
#include "core/Async.h"
#include "core/Waits.h"
#include "platform/storage/ICredentialStore.h"
#include "platform/storage/IDataDirectory.h"
#include "platform/system/ILoadingIndicator.h"
#include "platform/signin/ISocialSignIn.h"
#include "protocol/JsonRead.h"
#include "protocol/client/ConnectionCheck.h"

#include <limits>

namespace dz {

namespace {

// Shows the loading indicator for as long as an interactive operation runs.
class LoadingScope {
public:
    // Made as a local of a coroutine, the scope keeps the indicator up across its waits, and
    // whichever co_return ends the coroutine hides it again.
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
    // A copy would hide the indicator a second time when it is destroyed.
    LoadingScope(const LoadingScope &) = delete;
    LoadingScope &operator=(const LoadingScope &) = delete;

private:
    ILoadingIndicator *m_indicator;
};

std::optional<nlohmann::json> parseBody(const QByteArray &bytes)
{
    return jsonread::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace

AuthenticationManager::AuthenticationManager(const Platform &platform, QObject *parent)
    : QObject(parent), m_platform(platform),
      m_requests(platform.http, platform.config.serverUrl, this,
                 [this](const QString &endpoint, bool succeeded) { emit RequestFinished(endpoint, succeeded); }),
      m_statistics(platform.dataDir, platform.tasks), m_history(platform.dataDir, platform.tasks),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{ }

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
    // The local pointer keeps the latch alive for the wait below, since completeStartup empties
    // the member before it sets the latch.
    auto startup = std::make_shared<detail::Latch>();
    m_startup = startup;
    LoadAchievementsFromDisk();
    m_history.Load([this] { emit HistoryChanged(); });
    // Deliberately not awaited: the sign-in runs on by itself, and Initialize returns as soon as a
    // first profile, fetched or stored, has been applied.
    StartAccount();
    co_await startup->wait();
    co_return true;
}

QCoro::Task<> AuthenticationManager::StartAccount()
{
    // The pointer turns null when the manager is destroyed. Its copy lives in the coroutine frame,
    // so it can still be asked after a wait when `this` no longer can.
    QPointer<AuthenticationManager> self(this);
    ISocialSignIn *social = m_platform.social;
    if (social && !social->IsInitialized()) {
        const bool answered = co_await InitSocialSignIn();
        if (!self)
            co_return;
        if (!answered)
            qCCritical(lcAccount).noquote()
                << QString::fromLatin1(
                       "social sign-in SDK did not finish initialising within %1 s; going on without it")
                       .arg(SOCIAL_INIT_LIMIT_SECONDS);
        else if (!social->IsInitialized())
            qCCritical(lcAccount) << "social sign-in SDK failed to initialise; going on without it";
    }
    co_await ActivateAuthentication();
}

QCoro::Task<bool> AuthenticationManager::InitSocialSignIn()
{
    // The result says only that the SDK called back in time, not that it works; the caller asks
    // IsInitialized for that. The callback may come during the call itself, in which case there is
    // no wait.
    const auto called = beginSocialCall(SocialCall::Init);
    if (!*called)
        co_await waitForFlag(called, SOCIAL_INIT_LIMIT_SECONDS);
    co_return *called;
}

// The callbacks are made here, outside any coroutine body: g++ 12 releases a
// lambda's captures once too often when the lambda is a temporary in a coroutine.
std::shared_ptr<bool> AuthenticationManager::beginSocialCall(SocialCall call)
{
    // Caller and callback share the flag, so a callback that comes after the time limit still
    // writes to live memory.
    auto called = std::make_shared<bool>(false);
    auto raise = [called] { *called = true; };
    // With no social platform the flag is raised at once, so nobody waits for an answer that
    // cannot come.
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
    // The loop the platform was given; without one the wait ends only on a flag already set.
    FrameLoop *loop = m_platform.frames;
    // The deadline is worked out once, before the wait: a clock at 12.0 with a limit of 5 gives
    // 17.0. No limit means infinity, which the clock never reaches.
    const double deadline =
        limitSeconds && loop ? loop->realtime() + *limitSeconds : std::numeric_limits<double>::infinity();
    return waitUntil(
        this, [flag, loop, deadline] { return *flag || (loop && loop->realtime() >= deadline); }, loop);
}

QCoro::Task<> AuthenticationManager::ActivateAuthentication()
{
    if (m_activated)
        co_return;
    // Set before the first wait, so a second call made while the connection is being checked does
    // nothing.
    m_activated = true;
    QPointer<AuthenticationManager> self(this);
    if (m_platform.social && m_platform.social->IsInitialized())
        m_platform.social->ActivateApp();

    const bool reachable = co_await CheckConnection();
    if (!self)
        co_return;
    if (!reachable) {
        // While m_online is still false this reads the stored profile and sends no request, which
        // also ends the wait in Initialize.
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
    // Registration is kept for the case where the store clearly holds nothing, because its reply
    // writes a new hash under the same key.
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
        // These are the resets that also open RetrieveUserProfile, but the profile then comes from
        // disk although the server is reachable. Loading it releases Initialize as well.
        setLoggedIn(false);
        m_favorites.clear();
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
    // A failed check leaves m_online as it is; only the step from offline to online is recorded
    // and signalled here.
    if (reachable && !m_online) {
        m_online = true;
        emit OnlineChanged();
    }
    co_return reachable;
}

QCoro::Task<bool> AuthenticationManager::RetrieveUserProfile()
{
    QPointer<AuthenticationManager> self(this);
    // The old state is dropped before the request, so during the load the user counts as signed
    // out and the favourites are an empty list, ready to be edited.
    setLoggedIn(false);
    m_favorites.clear();
    setFavoritesDirty(true);
    if (!m_online) {
        LoadProfileFromDisk();
        co_return true;
    }
    const HttpResponse response = co_await m_requests.send(
        HttpRequest::Method::Get, QString::fromLatin1(AUTH_SERVER_PROFILE_PATH), GenerateHeaders());
    if (!self)
        co_return false;
    if (response.succeeded()) {
        // Read before writing: a reply that is no profile must not replace the stored one.
        const auto tree = parseBody(response.body);
        // A null body is accepted and stands for a new, empty profile; an array or a plain value
        // is refused, and the stored file stays.
        if (!tree || !(tree->is_object() || tree->is_null())) {
            qCCritical(lcAccount) << "profile reply is not a profile; using the stored profile";
        } else if (!m_platform.dataDir ||
                   !m_platform.dataDir->writeBytes(QString::fromLatin1(AUTH_PROFILE_FILENAME), response.body)) {
            qCCritical(lcAccount) << "could not write" << AUTH_PROFILE_FILENAME;
        } else {
            // Applied only once the file holds the same bytes, so memory and disk agree after a
            // successful fetch.
            applyProfile(tree->is_null() ? UserProfile{} : UserProfile::fromJson(*tree));
            completeStartup();
            co_return true;
        }
    }
    // Reached after a failed request, an unusable body or a failed write. The result then tells
    // whether the server answers, so true can also mean that the stored profile is in use.
    LoadProfileFromDisk();
    co_return co_await CheckConnection();
}

void AuthenticationManager::LoadProfileFromDisk()
{
    // This default stands when the file is missing, cannot be read or holds something other than
    // an object. Startup is completed in all of these cases, so Initialize does not wait forever
    // on a bad file.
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
    // The profile has to be in place first, because the favourites take their list from it.
    // Listeners of the signals below then find profile, favourites and sign-in state already
    // matching.
    m_profile = std::move(profile);
    m_favorites.takeFrom(m_profile);
    m_initialized = true;
    setLoggedIn(!m_profile.anonymous);
    emit ProfileChanged();
}

void AuthenticationManager::completeStartup()
{
    // Emptying the member first means that later profile loads find no latch and do nothing here.
    if (auto startup = std::exchange(m_startup, nullptr))
        startup->set();
}

void AuthenticationManager::LoadAchievementsFromDisk()
{
    m_statistics.LoadAchievementsFromDisk();
    emit AchievementsChanged();
}

QCoro::Task<bool> AuthenticationManager::AuthServerRegisterAnonymous()
{
    QPointer<AuthenticationManager> self(this);
    // Goes out without headers, so no earlier token is sent along. The hash in the reply is stored
    // and becomes the way back in at the next start.
    HttpResponse response =
        co_await m_requests.send(HttpRequest::Method::Get, QString::fromLatin1(AUTH_SERVER_REGISTERANONYMOUS_PATH), {});
    if (!self)
        co_return false;
    co_return co_await finishSignIn(std::move(response), AUTH_SERVER_REGISTERANONYMOUS_PATH, HashHeader::Store);
}

QCoro::Task<bool> AuthenticationManager::AuthServerHashLogin(QString hash)
{
    QPointer<AuthenticationManager> self(this);
    const AccountRequests::Form form{{QString::fromLatin1("hash"), hash}};
    HttpResponse response = co_await m_requests.send(HttpRequest::Method::PostForm,
                                                     QString::fromLatin1(AUTH_SERVER_HASH_LOGIN_PATH), {}, form);
    if (!self)
        co_return false;
    // A refused hash stays stored: the next start tries it again.
    co_return co_await finishSignIn(std::move(response), AUTH_SERVER_HASH_LOGIN_PATH, HashHeader::Ignore);
}

QCoro::Task<bool> AuthenticationManager::AuthServerFacebookLogin()
{
    // FacebookLogin calls this however the dialogue ended, so a user who cancelled is turned away
    // here before any request is made.
    if (!socialUserSignedIn())
        co_return false;
    QPointer<AuthenticationManager> self(this);
    const AccountRequests::Form form{{QString::fromLatin1("facebookToken"), m_platform.social->AccessTokenString()}};
    HttpResponse response = co_await m_requests.send(
        HttpRequest::Method::PostForm, QString::fromLatin1(AUTH_SERVER_FACEBOOK_LOGIN_PATH), GenerateHeaders(), form);
    if (!self)
        co_return false;
    // This reply's hash header is not taken: the SDK's sign-in is the way back in.
    co_return co_await finishSignIn(std::move(response), AUTH_SERVER_FACEBOOK_LOGIN_PATH, HashHeader::Ignore);
}

QCoro::Task<bool> AuthenticationManager::finishSignIn(HttpResponse response, const char *path, HashHeader hash)
{
    QPointer<AuthenticationManager> self(this);
    // Failure means no readable reply, or an ok reply without its credentials. A refusal is not
    // one: the server did answer, so no connection check follows and the token stays as it was.
    bool failed = true;
    if (const auto message = AccountRequests::readMessage(response, path)) {
        failed = false;
        if (message->isOk()) {
            const bool taken = co_await takeCredentials(std::move(response), path, hash);
            if (!self)
                co_return false;
            failed = !taken;
        }
    }
    if (failed) {
        co_await CheckConnection();
        if (!self)
            co_return false;
    }
    // The profile is loaded whatever the outcome. The result is that of the load, so true does not
    // prove that the sign-in was accepted.
    co_return co_await RetrieveUserProfile();
}

QCoro::Task<bool> AuthenticationManager::takeCredentials(HttpResponse response, const char *path, HashHeader hash)
{
    const bool wantsHash = hash == HashHeader::Store;
    std::optional<QString> token = response.header(QString::fromLatin1(AUTH_TOKEN_HEADER));
    if (!token && wantsHash && response.header(QString::fromLatin1(AUTH_HASH_HEADER))) {
        // Qt's HTTP stack drops a header sent with an empty value. A reply that brings
        // the hash credential with no token header carries the empty token: no
        // Authorization header from now on, and the credential is kept.
        qCInfo(lcAccount) << path << "reply has an empty token";
        token = QString();
    }
    if (!token) {
        qCCritical(lcAccount) << path << "reply has no" << AUTH_TOKEN_HEADER << "header";
        co_return false;
    }
    // The token takes effect before the hash header is looked at, so a reply lacking only that
    // header gives false with the new token already in use.
    m_token = *token;
    if (!wantsHash)
        co_return true;
    const auto credential = AccountRequests::requiredHeader(response, AUTH_HASH_HEADER, path);
    if (!credential)
        co_return false;
    // A failed write is logged but does not undo the sign-in: the token is good for this run, and
    // only the next start lacks the new credential.
    co_await storeHash(*credential);
    co_return true;
}

QCoro::Task<bool> AuthenticationManager::FacebookLogin()
{
    QPointer<AuthenticationManager> self(this);
    // The SDK shows its own dialogue, for as long as the user takes.
    const auto answered = beginSocialCall(SocialCall::LogIn);
    if (!*answered) {
        // No time limit is passed, unlike for the SDK's start, because a person is answering.
        co_await waitForFlag(answered, std::nullopt);
        if (!self)
            co_return false;
    }
    co_await AuthServerFacebookLogin();
    if (!self)
        co_return false;
    // Read from the loaded profile rather than from the sign-in reply: it is true when that
    // profile is not anonymous.
    co_return m_loggedIn;
}

QCoro::Task<std::optional<Message>> AuthenticationManager::EmailPasswordLogin(QString username, QString password)
{
    QPointer<AuthenticationManager> self(this);
    LoadingScope loading(m_platform.loading);
    // Without a token (after a start with no network) the field goes out empty.
    const AccountRequests::Form form{{QString::fromLatin1("username"), username},
                                     {QString::fromLatin1("password"), password},
                                     {QString::fromLatin1("token"), m_token}};
    HttpResponse response =
        co_await m_requests.send(HttpRequest::Method::PostForm, QString::fromLatin1(AUTH_SERVER_LOGIN_PATH), {}, form);
    if (!self)
        co_return std::nullopt;
    auto message = AccountRequests::readMessage(response, AUTH_SERVER_LOGIN_PATH);
    // Callers get no message when the reply was unreadable, and further down also when an ok reply
    // lacked its credentials. A refusal is returned as a message, after the profile has been
    // loaded again.
    if (!message)
        co_return std::nullopt;
    if (message->isOk()) {
        const bool taken = co_await takeCredentials(std::move(response), AUTH_SERVER_LOGIN_PATH, HashHeader::Store);
        if (!self || !taken)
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
    const AccountRequests::Form form{{QString::fromLatin1("email"), email},
                                     {QString::fromLatin1("password"), password}};
    // The current token goes along in the headers. Nothing is taken from the reply but its
    // message: token, stored hash and profile stay as they are.
    const HttpResponse response = co_await m_requests.send(
        HttpRequest::Method::PostForm, QString::fromLatin1(AUTH_SERVER_REGISTER_PATH), GenerateHeaders(), form);
    if (!self)
        co_return std::nullopt;
    co_return AccountRequests::readMessage(response, AUTH_SERVER_REGISTER_PATH);
}

QCoro::Task<std::optional<bool>> AuthenticationManager::Logout()
{
    QPointer<AuthenticationManager> self(this);
    LoadingScope loading(m_platform.loading);
    // The local sign-out comes before the first wait, so it holds even if the requests below fail.
    setLoggedIn(false);
    m_profile = UserProfile{};
    emit ProfileChanged();
    // The token is taken out of the member but kept for the logout request, which must still name
    // the session it ends.
    const QString endingToken = std::exchange(m_token, QString());
    if (m_platform.credentials) {
        // Removed before the server is asked, so that a failed logout does not leave a credential
        // with which the next start would sign in again.
        const bool removed = co_await m_platform.credentials->remove(QString::fromLatin1(PLAYER_PREF_HASH));
        if (!self)
            co_return std::nullopt;
        if (!removed)
            qCCritical(lcAccount) << "sign-out: could not delete the stored hash credential";
    }
    const HttpResponse response = co_await m_requests.send(
        HttpRequest::Method::Get, QString::fromLatin1(AUTH_SERVER_LOGOUT_PATH), dz::GenerateHeaders(endingToken));
    // When the logout request fails, no anonymous account is registered in this run. The next
    // start does that, as it then finds no stored credential.
    if (!self || !response.succeeded())
        co_return std::nullopt;
    co_return co_await AuthServerRegisterAnonymous();
}

QCoro::Task<bool> AuthenticationManager::SubmitFavorites()
{
    QPointer<AuthenticationManager> self(this);
    // The form is built from the whole list before the wait, so a change made while the request
    // runs is not part of it.
    const auto form = m_favorites.submissionForm();
    if (!form) {
        qCCritical(lcAccount) << "favourites are not loaded yet; nothing submitted";
        co_return false;
    }
    const HttpResponse response = co_await m_requests.send(
        HttpRequest::Method::PostForm, QString::fromLatin1(AUTH_SERVER_SAVE_FAVORITES_PATH), GenerateHeaders(), *form);
    if (!self)
        co_return false;
    co_return co_await backgroundResult(response.succeeded());
}

QCoro::Task<bool> AuthenticationManager::SetFavorite(QString meditationId, bool favorite)
{
    // False covers two cases: the list is not loaded yet, or it already is as asked. Only the
    // first is logged, and neither sends a request.
    if (!m_favorites.setFavorite(meditationId, favorite)) {
        if (!m_favorites.Favorites())
            qCInfo(lcAccount) << "favourites are not loaded yet; the favourite stays as it is";
        co_return false;
    }
    // The list has changed in memory by now, so the flag is raised whether or not the server takes
    // the change.
    setFavoritesDirty(true);
    co_return co_await SubmitFavorites();
}

QCoro::Task<bool> AuthenticationManager::backgroundResult(bool requestOk)
{
    // False means that the request failed and the server could not be reached either. A request
    // that failed while the server still answers gives true.
    if (requestOk)
        co_return true;
    co_return co_await CheckConnection();
}

QCoro::Task<bool> AuthenticationManager::ResetPassword(QString email)
{
    QPointer<AuthenticationManager> self(this);
    const AccountRequests::Form form{{QString::fromLatin1("email"), email}};
    const HttpResponse response = co_await m_requests.send(
        HttpRequest::Method::PostForm, QString::fromLatin1(AUTH_SERVER_RESET_PASSWORD_PATH), {}, form);
    if (!self)
        co_return false;
    co_return co_await backgroundResult(response.succeeded());
}

QCoro::Task<bool> AuthenticationManager::ChangePassword(QString id, QString password)
{
    QPointer<AuthenticationManager> self(this);
    const PasswordChange change = co_await SendPasswordChange(std::move(id), std::move(password));
    if (!self)
        co_return false;
    // A refused password gives true here as long as the server can be reached; SendPasswordChange
    // is the call that tells whether the change was made.
    co_return co_await backgroundResult(change.changed);
}

QCoro::Task<AuthenticationManager::PasswordChange> AuthenticationManager::SendPasswordChange(QString id,
                                                                                             QString password)
{
    // The identifier becomes part of the address, so one that cannot be a path segment ends the
    // call before anything is sent.
    const auto path = changePasswordPath(id);
    if (!path) {
        qCCritical(lcAccount) << "password change: the reset identifier is not a usable path segment";
        co_return PasswordChange{};
    }
    const AccountRequests::Form form{{QString::fromLatin1("password"), password}};
    const HttpResponse response = co_await m_requests.send(HttpRequest::Method::PostForm, *path, {}, form);
    // The refusal starts empty: a 400 reply with reasons fills it, while a 404 leaves `changed`
    // false with no reason given.
    PasswordChange change{response.succeeded(), {}};
    // A refused password is answered 400 with the reasons as a status reply; an old or used
    // link, or any other failure, carries none.
    if (response.completed && response.status == 400)
        if (const auto message = Message::fromBody(response.body); message && !message->isOk())
            change.refusal = message->GetErrorString().trimmed();
    co_return change;
}

void AuthenticationManager::UpdateAchievements(qint64 minutes)
{
    // The callback may use `this` because the statistics drop it once they, a member of this
    // object, are destroyed. Without a data directory it runs inside this call, so
    // AchievementsSaved then comes before the last AchievementsChanged.
    m_statistics.UpdateAchievements(minutes, [this](bool saved, bool changed) {
        if (changed)
            emit AchievementsChanged();
        emit AchievementsSaved(saved);
    });
    // Announces the count made in memory; the callback signals again only if the file's record
    // turned out different.
    emit AchievementsChanged();
}

void AuthenticationManager::UpdateAchievements(qint64 minutes, const QString &meditationId,
                                               const QString &meditationName)
{
    UpdateAchievements(minutes);
    // HistoryChanged goes out twice, once below as soon as the call returns and once when the
    // write has ended, well or not.
    m_history.Append(meditationId, meditationName, minutes, m_clock(), m_zone.value_or(QTimeZone::systemTimeZone()),
                     [this](bool saved) {
                         emit HistoryChanged();
                         emit HistorySaved(saved);
                     });
    emit HistoryChanged();
}

QDate AuthenticationManager::Today() const
{
    return CalendarDate(m_clock());
}

QDate AuthenticationManager::CalendarDate(const QDateTime &moment) const
{
    // The same rule as in the statistics, so a day here is a day of the streak. At UTC+1, 23:30
    // UTC on 1 March falls on 2 March.
    return (m_zone ? moment.toTimeZone(*m_zone) : moment.toLocalTime()).date();
}

void AuthenticationManager::setClock(Clock clock)
{
    // The statistics keep a clock of their own. Both must be set together, or Today() and the day
    // streak could disagree; the same holds for the time zone below.
    m_clock = clock;
    m_statistics.setClock(std::move(clock));
}

void AuthenticationManager::setTimeZone(std::optional<QTimeZone> zone)
{
    m_zone = zone;
    m_statistics.setTimeZone(std::move(zone));
}

HeaderList AuthenticationManager::GenerateHeaders() const
{
    // The qualified name reaches the free function; without it the call would find this member.
    // The token is read at each call, so a request carries the one valid when it is built.
    return dz::GenerateHeaders(m_token);
}

void AuthenticationManager::setFavoritesDirty(bool dirty)
{
    // Signals only a real change, so setting the flag again during repeated loads stays silent.
    if (m_favorites.setDirty(dirty))
        emit FavoritesDirtyChanged();
}

void AuthenticationManager::setLoggedIn(bool loggedIn)
{
    if (m_loggedIn == loggedIn)
        return;
    // Assigned before the signal, so a listener that asks for the state sees the new one.
    m_loggedIn = loggedIn;
    emit LoggedInChanged();
}

bool AuthenticationManager::socialUserSignedIn() const
{
    // The order matters: the pointer is tested first, and the sign-in state is asked only of an
    // SDK that has finished starting.
    return m_platform.social && m_platform.social->IsInitialized() && m_platform.social->IsLoggedIn();
}

QCoro::Task<> AuthenticationManager::storeHash(QString hash)
{
    if (!m_platform.credentials) {
        qCCritical(lcAccount) << "no credential store; the hash credential is not kept";
        co_return;
    }
    // Writes under the key that start-up reads, replacing the earlier hash. Failure is only
    // logged, since the caller carries on with its token.
    const bool stored = co_await m_platform.credentials->write(QString::fromLatin1(PLAYER_PREF_HASH), hash);
    if (!stored)
        qCCritical(lcAccount) << "could not store the hash credential";
}

} // namespace dz
