#include "CliCommand.h"

#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"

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

// Exactly `count` arguments, else a usage error.
bool hasArgs(dz::cli::CliContext &ctx, int count)
{
    return ctx.args.size() == count;
}

json messageJson(const std::optional<dz::Message> &message, const AuthenticationManager &account)
{
    return {{"status", message ? json(qint32(message->status)) : json(nullptr)},
            {"errors", message ? utf8(message->GetErrorString()) : std::string()},
            {"loggedIn", account.LoggedIn()}};
}

json outcomeJson(const dz::AccountOutcome &outcome)
{
    return {{"result", orNull(outcome.result)}, {"requestOk", outcome.requestOk}};
}

QCoro::Task<int> startCommand(dz::cli::CliContext &ctx)
{
    if (!hasArgs(ctx, 0))
        co_return ctx.fail(QStringLiteral("usage: start"), 2);
    AuthenticationManager *account = co_await startAccount(ctx);
    if (!account)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    const dz::DataManager *data = dz::DataManager::Instance;
    const auto version = data ? data->CurrentVersion() : std::nullopt;
    const auto &profile = account->CurrentProfile();
    ctx.printJson({{"online", dz::DataManager::Online},
                   {"authOnline", account->Online()},
                   {"catalogueVersion", version ? json(utf8(*version)) : json(nullptr)},
                   {"meditations", data ? dz::DataManager::Instance->GetMeditations().size() : 0},
                   {"loggedIn", account->LoggedIn()},
                   {"anonymous", profile.anonymous},
                   {"email", profile.email ? json(utf8(*profile.email)) : json(nullptr)},
                   {"hasToken", account->HasServerToken()},
                   {"favorites", favoritesJson(*account)},
                   {"achievements", achievementsJson(account->Achievements())}});
    co_return 0;
}

QCoro::Task<int> loginCommand(dz::cli::CliContext &ctx)
{
    if (!hasArgs(ctx, 1))
        co_return ctx.fail(QStringLiteral("usage: login EMAIL (password on standard input)"), 2);
    const QString email = ctx.args.first();
    const QString password = ctx.readSecretLine();
    AuthenticationManager *account = co_await startAccount(ctx);
    if (!account)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    const auto message = co_await account->EmailPasswordLogin(email, password);
    ctx.printJson(messageJson(message, *account));
    co_return 0;
}

QCoro::Task<int> registerCommand(dz::cli::CliContext &ctx)
{
    if (!hasArgs(ctx, 1))
        co_return ctx.fail(QStringLiteral("usage: register EMAIL (password on standard input)"), 2);
    const QString email = ctx.args.first();
    const QString password = ctx.readSecretLine();
    AuthenticationManager *account = co_await startAccount(ctx);
    if (!account)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    const auto message = co_await account->Register(email, password);
    ctx.printJson(messageJson(message, *account));
    co_return 0;
}

QCoro::Task<int> logoutCommand(dz::cli::CliContext &ctx)
{
    if (!hasArgs(ctx, 0))
        co_return ctx.fail(QStringLiteral("usage: logout"), 2);
    AuthenticationManager *account = co_await startAccount(ctx);
    if (!account)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    const dz::AccountOutcome outcome = co_await account->LogoutOutcome();
    ctx.printJson(outcomeJson(outcome));
    co_return 0;
}

QCoro::Task<int> resetPasswordCommand(dz::cli::CliContext &ctx)
{
    if (!hasArgs(ctx, 1))
        co_return ctx.fail(QStringLiteral("usage: reset-password EMAIL"), 2);
    AuthenticationManager *account = co_await startAccount(ctx);
    if (!account)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    const dz::AccountOutcome outcome = co_await account->ResetPasswordOutcome(ctx.args.first());
    ctx.printJson(outcomeJson(outcome));
    co_return 0;
}

QCoro::Task<int> changePasswordCommand(dz::cli::CliContext &ctx)
{
    if (!hasArgs(ctx, 1))
        co_return ctx.fail(QStringLiteral("usage: change-password RESET_ID (new password on standard input)"), 2);
    const QString resetId = ctx.args.first();
    const QString password = ctx.readSecretLine();
    AuthenticationManager *account = co_await startAccount(ctx);
    if (!account)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    const dz::AccountOutcome outcome = co_await account->ChangePasswordOutcome(resetId, password);
    ctx.printJson(outcomeJson(outcome));
    co_return 0;
}

// Toggles the id as the player's favourite button does, then sends the whole list.
QCoro::Task<int> favoriteCommand(dz::cli::CliContext &ctx)
{
    if (!hasArgs(ctx, 1) || ctx.args.first().isEmpty())
        co_return ctx.fail(QStringLiteral("usage: favorite ID"), 2);
    AuthenticationManager *account = co_await startAccount(ctx);
    if (!account)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    if (!account->Favorites())
        co_return ctx.fail(QStringLiteral("the favourites are not loaded"));
    QStringList &list = *account->Favorites()->favoriteMeditations;
    const QString id = ctx.args.first();
    if (list.contains(id))
        list.removeAll(id);
    else
        list.append(id);
    account->setFavoritesDirty(true);
    const dz::AccountOutcome outcome = co_await account->SubmitFavoritesOutcome();
    ctx.printJson({{"favorites", favoritesJson(*account)},
                   {"submitted", orNull(outcome.result)},
                   {"requestOk", outcome.requestOk}});
    co_return 0;
}

QCoro::Task<int> logSessionCommand(dz::cli::CliContext &ctx)
{
    bool ok = false;
    const qint64 minutes = hasArgs(ctx, 1) ? ctx.args.first().toLongLong(&ok, 10) : 0;
    if (!ok || minutes < 0 || minutes > std::numeric_limits<qint32>::max())
        co_return ctx.fail(QStringLiteral("usage: log-session MINUTES (a whole number of minutes, 0 or more)"), 2);
    AuthenticationManager *account = co_await startAccount(ctx);
    if (!account)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    account->UpdateAchievements(minutes);
    ctx.printJson({{"achievements", achievementsJson(account->Achievements())}});
    co_return 0;
}

QCoro::Task<int> statsCommand(dz::cli::CliContext &ctx)
{
    if (!hasArgs(ctx, 0))
        co_return ctx.fail(QStringLiteral("usage: stats"), 2);
    AuthenticationManager *account = co_await startAccount(ctx);
    if (!account)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    ctx.printJson({{"achievements", achievementsJson(account->Achievements())}});
    co_return 0;
}

QCoro::Task<int> meditationUrlCommand(dz::cli::CliContext &ctx)
{
    if (!hasArgs(ctx, 1))
        co_return ctx.fail(QStringLiteral("usage: meditation-url ID"), 2);
    AuthenticationManager *account = co_await startAccount(ctx);
    if (!account || !dz::DataManager::Instance)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    const QString url = co_await dz::DataManager::Instance->GetMeditationUrl(ctx.args.first());
    ctx.printJson({{"url", utf8(url)}});
    co_return 0;
}

} // namespace

DZ_CLI_COMMAND("start", "start                    start up and print the account and catalogue state", startCommand);
DZ_CLI_COMMAND("login", "login EMAIL              sign in (password on standard input)", loginCommand);
DZ_CLI_COMMAND("register", "register EMAIL           register an account (password on standard input)", registerCommand);
DZ_CLI_COMMAND("logout", "logout                   sign out and register a fresh anonymous account", logoutCommand);
DZ_CLI_COMMAND("reset-password", "reset-password EMAIL     ask for a password reset link", resetPasswordCommand);
DZ_CLI_COMMAND("change-password", "change-password RESET_ID set a new password (on standard input)", changePasswordCommand);
DZ_CLI_COMMAND("favorite", "favorite ID              add or remove a favourite and send the list", favoriteCommand);
DZ_CLI_COMMAND("log-session", "log-session MINUTES      count a finished meditation into the statistics", logSessionCommand);
DZ_CLI_COMMAND("stats", "stats                    print the meditation statistics", statsCommand);
DZ_CLI_COMMAND("meditation-url", "meditation-url ID        print the audio address of a guided meditation", meditationUrlCommand);
