#pragma once
#include "account/model/Achievements.h"
#include "protocol/AuthProtocol.h"
#include "account/model/Favorites.h"
#include "protocol/Message.h"
#include "account/model/UserProfile.h"
#include "core/IManager.h"
#include "core/Platform.h"
#include "core/Waits.h"
#include "platform/HttpClient.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>

namespace dz {

// Protected credential key of the hash credential, and the data directory files.
inline constexpr char PLAYER_PREF_HASH[] = "USERPASS";
inline constexpr char AUTH_PROFILE_FILENAME[] = "profile.json";
inline constexpr char AUTH_ACHIEVEMENTS_FILENAME[] = "achievements.json";

namespace detail {
struct Latch;
}

// What an account operation yielded, and whether its own request reached the
// server and succeeded (the yielded value after a failed request is a
// connection check, true while the server answers).
struct AccountOutcome {
    std::optional<bool> result;
    bool requestOk = false;
};

// The account state of the device: server token, profile, favourites and the
// meditation statistics. Brings an account up at start without asking anything.
class AuthenticationManager : public QObject, public IManager {
    Q_OBJECT
    Q_INTERFACES(dz::IManager)
    Q_PROPERTY(bool LoggedIn READ LoggedIn NOTIFY LoggedInChanged)
    Q_PROPERTY(bool Online READ Online NOTIFY OnlineChanged)
    Q_PROPERTY(bool Initialized READ Initialized NOTIFY ProfileChanged)
    Q_PROPERTY(bool FavoritesDirty READ FavoritesDirty WRITE setFavoritesDirty NOTIFY FavoritesDirtyChanged)
public:
    static inline AuthenticationManager *Instance = nullptr;
    // How long start-up waits for the social sign-in SDK to initialise before it
    // goes on without it.
    static constexpr double SOCIAL_INIT_LIMIT_SECONDS = 10.0;

    using Clock = std::function<QDateTime()>;

    explicit AuthenticationManager(const Platform &platform, QObject *parent = nullptr);
    ~AuthenticationManager() override;

    QCoro::Task<bool> Initialize() override;

    // Interactive operations. A std::nullopt result means the operation completed
    // without a value (its request failed or its reply could not be read).
    QCoro::Task<std::optional<Message>> EmailPasswordLogin(QString username, QString password);
    QCoro::Task<std::optional<Message>> Register(QString email, QString password);
    QCoro::Task<bool> FacebookLogin();
    QCoro::Task<std::optional<bool>> Logout();
    QCoro::Task<bool> SubmitFavorites();
    QCoro::Task<bool> ResetPassword(QString email);
    QCoro::Task<bool> ChangePassword(QString id, QString password);
    void UpdateAchievements(qint64 minutes);
    HeaderList GenerateHeaders() const;

    // The same operations, also telling whether their own request succeeded.
    QCoro::Task<AccountOutcome> LogoutOutcome();
    QCoro::Task<AccountOutcome> SubmitFavoritesOutcome();
    QCoro::Task<AccountOutcome> ResetPasswordOutcome(QString email);
    QCoro::Task<AccountOutcome> ChangePasswordOutcome(QString id, QString password);

    bool LoggedIn() const { return m_loggedIn; }
    // The server token (a secret: never log it); empty when there is none.
    QString AuthServerToken() const { return m_token; }
    bool HasServerToken() const { return !m_token.isEmpty(); }
    const UserProfile &CurrentProfile() const { return m_profile; }
    // Absent until the first profile load. Its list is shared with the profile's
    // when the profile has one; read it afresh each time.
    const std::optional<dz::Favorites> &Favorites() const { return m_favorites; }
    const dz::Achievements &Achievements() const { return m_achievements; }
    bool FavoritesDirty() const { return m_favoritesDirty; }
    void setFavoritesDirty(bool dirty);
    bool Online() const { return m_online; }
    bool Initialized() const { return m_initialized; }

    // The clock (UTC now) and the time zone whose calendar dates the day streak
    // counts in; the device's own by default.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setTimeZone(std::optional<QTimeZone> zone) { m_zone = std::move(zone); }

signals:
    void LoggedInChanged();
    void OnlineChanged();
    void ProfileChanged();
    void FavoritesDirtyChanged();
    void AchievementsChanged();

private:
    QCoro::Task<> StartAccount();
    // Starts the social SDK; true when its completion came within the time limit.
    QCoro::Task<bool> InitSocialSignIn();
    enum class SocialCall { Init, LogIn };
    // Calls the SDK; the flag turns true when its callback comes.
    std::shared_ptr<bool> beginSocialCall(SocialCall call);
    // Until the flag is true, or the time limit (if any) has passed.
    FrameWait waitForFlag(std::shared_ptr<bool> flag, std::optional<double> limitSeconds);
    QCoro::Task<> ActivateAuthentication();
    QCoro::Task<bool> CheckConnection();
    QCoro::Task<bool> RetrieveUserProfile();
    void LoadProfileFromDisk();
    void LoadAchievementsFromDisk();
    void SaveAchievementsToDisk();
    QCoro::Task<bool> AuthServerRegisterAnonymous();
    QCoro::Task<bool> AuthServerHashLogin(QString hash);
    QCoro::Task<bool> AuthServerFacebookLogin();

    QCoro::Task<HttpResponse> send(HttpRequest::Method method, QString path, HeaderList headers,
                                   QList<QPair<QString, QString>> form = {});
    std::optional<Message> readMessage(const HttpResponse &response, const char *path) const;
    bool takeToken(const HttpResponse &response, const char *path);
    QCoro::Task<> storeHash(QString hash);
    // A background request's outcome: true on success, else a connection check.
    QCoro::Task<AccountOutcome> backgroundOutcome(bool requestOk);
    void applyProfile(UserProfile profile);
    void completeStartup();
    void setLoggedIn(bool loggedIn);
    bool socialUserSignedIn() const;
    QDateTime toCalendarTime(const QDateTime &utc) const;

    Platform m_platform;
    bool m_loggedIn = false;
    QString m_token;
    UserProfile m_profile;
    std::optional<dz::Favorites> m_favorites;
    dz::Achievements m_achievements;
    bool m_favoritesDirty = false;
    bool m_online = false;
    bool m_initialized = false;
    bool m_activated = false;
    std::shared_ptr<detail::Latch> m_startup;
    Clock m_clock;
    std::optional<QTimeZone> m_zone;
};

} // namespace dz
