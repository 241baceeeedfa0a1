#include "CliCommand.h"

#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"

#include <QCoro/QCoroSignal>

#include <limits>

namespace {

using nlohmann::json;
using dz::AuthenticationManager;

std::string utf8(const QString &s)
{
    return s.toStdString();
}

json orNull(const std::optional<bool> &value)
{
    return value ? json(*value) : json(nullptr);
}

json achievementsJson(const dz::Achievements &a)
{
    return json::parse(a.toCompactJson().toStdString());
}

json favoritesJson(const AuthenticationManager &account)
{
    json list = json::array();
    if (const auto &favorites = account.Favorites())
        for (const QString &id : *favorites->favoriteMeditations)
            list.push_back(utf8(id));
    return list;
}

// Start-up to OnLoaded; the account manager's part ends with its first profile load.
QCoro::Task<AuthenticationManager *> startAccount(dz::cli::CliContext &ctx)
{
    const bool started = co_await ctx.startUp();
    if (!started || !AuthenticationManager::Instance)
        co_return nullptr;
    co_return AuthenticationManager::Instance;
}

json messageJson(const std::optional<dz::Message> &message, const AuthenticationManager &account)
{
    return {{"status", message ? json(qint32(message->status)) : json(nullptr)},
            {"errors", message ? utf8(message->GetErrorString()) : std::string()},
            {"loggedIn", account.LoggedIn()}};
}

// Whether the operation's own request to `endpoint` reached the server and
// succeeded: its result after a failed request is a connection check.
class RequestWatch {
public:
    RequestWatch(AuthenticationManager &account, const char *endpoint) : m_ok(std::make_shared<bool>(false))
    {
        m_connection = QObject::connect(&account, &AuthenticationManager::RequestFinished,
                                        [ok = m_ok, endpoint = QString::fromLatin1(endpoint)](const QString &finished,
                                                                                             bool succeeded) {
                                            if (finished == endpoint)
                                                *ok = succeeded;
                                        });
    }
    ~RequestWatch() { QObject::disconnect(m_connection); }
    RequestWatch(const RequestWatch &) = delete;
    RequestWatch &operator=(const RequestWatch &) = delete;

    bool succeeded() const { return *m_ok; }

private:
    std::shared_ptr<bool> m_ok;
    QMetaObject::Connection m_connection;
};

// One account command: its usage line, what its arguments must be, whether it reads
// a secret from standard input, and the call whose reply is printed (std::nullopt
// when the call has reported its own failure).
struct AccountCommand {
    const char *usage;
    bool (*argumentsValid)(const QStringList &args);
    bool readsSecret;
    QCoro::Task<std::optional<json>> (*call)(dz::cli::CliContext &ctx, AuthenticationManager &account, QString secret);
};

template<int Count>
bool exactly(const QStringList &args)
{
    return args.size() == Count;
}

// The arguments checked (else the usage line and status 2), the secret read,
// start-up run, then the call and its reply printed.
QCoro::Task<int> runAccountCommand(dz::cli::CliContext &ctx, AccountCommand command)
{
    if (!command.argumentsValid(ctx.args))
        co_return ctx.fail(QString::fromLatin1(command.usage), 2);
    const QString secret = command.readsSecret ? ctx.readSecretLine() : QString();
    AuthenticationManager *account = co_await startAccount(ctx);
    if (!account)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    const std::optional<json> reply = co_await command.call(ctx, *account, secret);
    if (!reply)
        co_return 1;
    ctx.printJson(*reply);
    co_return 0;
}

QCoro::Task<std::optional<json>> start(dz::cli::CliContext &, AuthenticationManager &account, QString)
{
    dz::DataManager *data = dz::DataManager::Instance;
    const auto version = data ? data->CurrentVersion() : std::nullopt;
    const auto &profile = account.CurrentProfile();
    co_return json{{"online", data && data->Online()},
                   {"authOnline", account.Online()},
                   {"catalogueVersion", version ? json(utf8(*version)) : json(nullptr)},
                   {"meditations", data ? data->GetMeditations().size() : 0},
                   {"loggedIn", account.LoggedIn()},
                   {"anonymous", profile.anonymous},
                   {"email", profile.email ? json(utf8(*profile.email)) : json(nullptr)},
                   {"hasToken", account.HasServerToken()},
                   {"favorites", favoritesJson(account)},
                   {"achievements", achievementsJson(account.Achievements())}};
}

QCoro::Task<std::optional<json>> login(dz::cli::CliContext &ctx, AuthenticationManager &account, QString password)
{
    const auto message = co_await account.EmailPasswordLogin(ctx.args.first(), password);
    co_return messageJson(message, account);
}

QCoro::Task<std::optional<json>> registerAccount(dz::cli::CliContext &ctx, AuthenticationManager &account,
                                                 QString password)
{
    const auto message = co_await account.Register(ctx.args.first(), password);
    co_return messageJson(message, account);
}

QCoro::Task<std::optional<json>> logout(dz::cli::CliContext &, AuthenticationManager &account, QString)
{
    const RequestWatch request(account, dz::AUTH_SERVER_LOGOUT_PATH);
    const std::optional<bool> result = co_await account.Logout();
    co_return json{{"result", orNull(result)}, {"requestOk", request.succeeded()}};
}

QCoro::Task<std::optional<json>> resetPassword(dz::cli::CliContext &ctx, AuthenticationManager &account, QString)
{
    const RequestWatch request(account, dz::AUTH_SERVER_RESET_PASSWORD_PATH);
    const bool result = co_await account.ResetPassword(ctx.args.first());
    co_return json{{"result", result}, {"requestOk", request.succeeded()}};
}

QCoro::Task<std::optional<json>> changePassword(dz::cli::CliContext &ctx, AuthenticationManager &account,
                                                QString password)
{
    const RequestWatch request(account, dz::AUTH_SERVER_CHANGE_PASSWORD_PATH);
    const bool result = co_await account.ChangePassword(ctx.args.first(), password);
    co_return json{{"result", result}, {"requestOk", request.succeeded()}};
}

// Toggles the id as the player's favourite button does, then sends the whole list.
QCoro::Task<std::optional<json>> favorite(dz::cli::CliContext &ctx, AuthenticationManager &account, QString)
{
    if (!account.Favorites()) {
        ctx.fail(QStringLiteral("the favourites are not loaded"));
        co_return std::nullopt;
    }
    QStringList &list = *account.Favorites()->favoriteMeditations;
    const QString id = ctx.args.first();
    if (list.contains(id))
        list.removeAll(id);
    else
        list.append(id);
    account.setFavoritesDirty(true);
    const RequestWatch request(account, dz::AUTH_SERVER_SAVE_FAVORITES_PATH);
    const bool submitted = co_await account.SubmitFavorites();
    co_return json{{"favorites", favoritesJson(account)}, {"submitted", submitted}, {"requestOk", request.succeeded()}};
}

std::optional<qint64> sessionMinutes(const QStringList &args)
{
    bool ok = false;
    const qint64 minutes = args.size() == 1 ? args.first().toLongLong(&ok, 10) : 0;
    if (!ok || minutes < 0 || minutes > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return minutes;
}

QCoro::Task<std::optional<json>> logSession(dz::cli::CliContext &ctx, AuthenticationManager &account, QString)
{
    auto saved = std::make_shared<std::optional<bool>>();
    const QMetaObject::Connection watch = QObject::connect(&account, &AuthenticationManager::AchievementsSaved,
                                                           [saved](bool ok) { *saved = ok; });
    account.UpdateAchievements(*sessionMinutes(ctx.args));
    if (!*saved)
        co_await qCoro(&account, &AuthenticationManager::AchievementsSaved);
    QObject::disconnect(watch);
    if (!saved->value_or(false)) {
        ctx.fail(QStringLiteral("the session could not be saved in the statistics"));
        co_return std::nullopt;
    }
    co_return json{{"achievements", achievementsJson(account.Achievements())}};
}

QCoro::Task<std::optional<json>> stats(dz::cli::CliContext &, AuthenticationManager &account, QString)
{
    co_return json{{"achievements", achievementsJson(account.Achievements())}};
}

QCoro::Task<std::optional<json>> meditationUrl(dz::cli::CliContext &ctx, AuthenticationManager &, QString)
{
    if (!dz::DataManager::Instance) {
        ctx.fail(QStringLiteral("start-up failed"));
        co_return std::nullopt;
    }
    const QString url = co_await dz::DataManager::Instance->GetMeditationUrl(ctx.args.first());
    co_return json{{"url", utf8(url)}};
}

// Registers an account command under `name`.
#define DZ_ACCOUNT_COMMAND(name, help, ...)                                                                   \
    DZ_CLI_COMMAND(name, help, [](dz::cli::CliContext &ctx) {                                                \
        return runAccountCommand(ctx, AccountCommand{__VA_ARGS__});                                           \
    })

} // namespace

DZ_ACCOUNT_COMMAND("start", "start                    start up and print the account and catalogue state",
                   "usage: start", exactly<0>, false, start);
DZ_ACCOUNT_COMMAND("login", "login EMAIL              sign in (password on standard input)",
                   "usage: login EMAIL (password on standard input)", exactly<1>, true, login);
DZ_ACCOUNT_COMMAND("register", "register EMAIL           register an account (password on standard input)",
                   "usage: register EMAIL (password on standard input)", exactly<1>, true, registerAccount);
DZ_ACCOUNT_COMMAND("logout", "logout                   sign out and register a fresh anonymous account",
                   "usage: logout", exactly<0>, false, logout);
DZ_ACCOUNT_COMMAND("reset-password", "reset-password EMAIL     ask for a password reset link",
                   "usage: reset-password EMAIL", exactly<1>, false, resetPassword);
DZ_ACCOUNT_COMMAND("change-password", "change-password RESET_ID set a new password (on standard input)",
                   "usage: change-password RESET_ID (new password on standard input)", exactly<1>, true,
                   changePassword);
DZ_ACCOUNT_COMMAND("favorite", "favorite ID              add or remove a favourite and send the list",
                   "usage: favorite ID", [](const QStringList &args) { return args.size() == 1 && !args.first().isEmpty(); },
                   false, favorite);
DZ_ACCOUNT_COMMAND("log-session", "log-session MINUTES      count a finished meditation into the statistics",
                   "usage: log-session MINUTES (a whole number of minutes, 0 or more)",
                   [](const QStringList &args) { return sessionMinutes(args).has_value(); }, false, logSession);
DZ_ACCOUNT_COMMAND("stats", "stats                    print the meditation statistics", "usage: stats", exactly<0>,
                   false, stats);
DZ_ACCOUNT_COMMAND("meditation-url", "meditation-url ID        print the audio address of a guided meditation",
                   "usage: meditation-url ID", exactly<1>, false, meditationUrl);
