#pragma once
#include "account/AccountFavorites.h"
#include "account/AccountFiles.h"
#include "account/AccountRequests.h"
#include "account/AccountStatistics.h"
#include "account/SessionHistory.h"
#include "account/model/UserProfile.h"
#include "core/IManager.h"
#include "core/Platform.h"
#include "core/Waits.h"
#include "protocol/AuthProtocol.h"
#include "protocol/Message.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>

namespace dz {

namespace detail {
struct Latch;
}

// The account state of the device: server token, profile, favourites and the
// meditation statistics. Brings an account up at start without asking anything.
// The statistics, the favourites and the requests to the server are kept by
// helpers of their own; this is the one manager the rest of the app talks to.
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

    using Clock = AccountStatistics::Clock;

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
    // The one way to change a favourite (the player's toggle, the CLI): the list changes at
    // once, the home row is marked out of date and the whole list goes to the server. Yields
    // what SubmitFavorites yields, or false at once when nothing changed (the list was not
    // loaded yet, or the meditation already was, or was not, a favourite).
    QCoro::Task<bool> SetFavorite(QString meditationId, bool favorite);
    QCoro::Task<bool> ResetPassword(QString email);
    QCoro::Task<bool> ChangePassword(QString id, QString password);
    // The change's own request alone: changed only when the server took the new password
    // (ChangePassword yields a connection check after a failed one). A password the server
    // refused for reasons it stated (too short, say) comes back with those reasons, one per line.
    struct PasswordChange {
        bool changed = false;
        QString refusal;
    };
    QCoro::Task<PasswordChange> SendPasswordChange(QString id, QString password);
    // Counts a finished meditation: Achievements() has it at once, AchievementsSaved
    // tells when "achievements.json" has it too. A count that another process made
    // meanwhile is kept, and AchievementsChanged tells of it.
    void UpdateAchievements(qint64 minutes);
    // The same count, and the session kept in the device's history (HistoryChanged at once,
    // HistorySaved when "history.json" has it).
    void UpdateAchievements(qint64 minutes, const QString &meditationId, const QString &meditationName);
    HeaderList GenerateHeaders() const;

    bool LoggedIn() const { return m_loggedIn; }
    // The server token (a secret: never log it); empty when there is none.
    QString AuthServerToken() const { return m_token; }
    bool HasServerToken() const { return !m_token.isEmpty(); }
    const UserProfile &CurrentProfile() const { return m_profile; }
    // Absent until the first profile load. Its list is shared with the profile's
    // when the profile has one; read it afresh each time.
    const std::optional<dz::Favorites> &Favorites() const { return m_favorites.Favorites(); }
    const dz::Achievements &Achievements() const { return m_statistics.Achievements(); }
    // The finished sessions of this device (read at start, added to by every count).
    const SessionHistory &History() const { return m_history; }
    // Today in the calendar the statistics and the history count in.
    QDate Today() const;
    // The calendar date of a moment in that calendar.
    QDate CalendarDate(const QDateTime &moment) const;
    bool FavoritesDirty() const { return m_favorites.Dirty(); }
    void setFavoritesDirty(bool dirty);
    bool Online() const { return m_online; }
    bool Initialized() const { return m_initialized; }

    // The clock (UTC now) and the time zone whose calendar dates the day streak
    // counts in; the device's own by default.
    void setClock(Clock clock);
    void setTimeZone(std::optional<QTimeZone> zone);

signals:
    void LoggedInChanged();
    void OnlineChanged();
    void ProfileChanged();
    void FavoritesDirtyChanged();
    void AchievementsChanged();
    // A count of UpdateAchievements reached the file (false: kept in memory only).
    void AchievementsSaved(bool saved);
    void HistoryChanged();
    // A session added to the history reached the file (false: kept in memory only).
    void HistorySaved(bool saved);
    // Every finished request to the account server: its endpoint ("/logout",
    // "/changePassword") and whether it succeeded. An operation's result after a
    // failed request is a connection check, so this is how a caller tells the two apart.
    void RequestFinished(const QString &endpoint, bool succeeded);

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
    QCoro::Task<bool> AuthServerRegisterAnonymous();
    QCoro::Task<bool> AuthServerHashLogin(QString hash);
    QCoro::Task<bool> AuthServerFacebookLogin();

    enum class HashHeader { Store, Ignore };
    // The reply of a start-up sign-in: an ok Message gives the token (and the hash
    // credential with HashHeader::Store). A failed request, an unreadable reply or a
    // missing header ends in a connection check; a profile load follows either way,
    // and its result is yielded.
    QCoro::Task<bool> finishSignIn(HttpResponse response, const char *path, HashHeader hash);
    // Takes the token and, with HashHeader::Store, stores the hash credential of an
    // ok reply; false when a header is missing (a token already taken stays). A reply
    // that brings the hash credential with no token header has the empty token.
    QCoro::Task<bool> takeCredentials(HttpResponse response, const char *path, HashHeader hash);
    QCoro::Task<> storeHash(QString hash);
    // A background request's result: true on success, else a connection check.
    QCoro::Task<bool> backgroundResult(bool requestOk);
    void applyProfile(UserProfile profile);
    void completeStartup();
    void setLoggedIn(bool loggedIn);
    bool socialUserSignedIn() const;

    Platform m_platform;
    AccountRequests m_requests;
    AccountStatistics m_statistics;
    SessionHistory m_history;
    Clock m_clock;
    std::optional<QTimeZone> m_zone;
    AccountFavorites m_favorites;
    bool m_loggedIn = false;
    QString m_token;
    UserProfile m_profile;
    bool m_online = false;
    bool m_initialized = false;
    bool m_activated = false;
    std::shared_ptr<detail::Latch> m_startup;
};

} // namespace dz
