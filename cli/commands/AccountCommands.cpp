/*
 * Runs the account commands of the command line: sign-in and its relatives, favourites, logging a
 * session, and the audio address of a meditation. The rows at the end give each of these a usage
 * text, an argument check, an optional secret prompt and a coroutine, and runAccountCommand takes
 * them through a fixed order: check, secret, start-up, call, print. The coroutine hands back a
 * Reply, whose failure text decides the exit status, or std::nullopt once it has reported the
 * failure itself. Operations that hang on one server request are wrapped in a RequestWatch, which
 * must exist before the request is made. The stats command stands outside this path because it can
 * also print plain text.
 */
#include "CliCommand.h"

#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>

#include <cstdio>
#include <limits>

namespace {

using dz::AuthenticationManager;
using nlohmann::json;

std::string utf8(const QString &s)
{
    return s.toStdString();
}

json orNull(const std::optional<bool> &value)
{
    // Null keeps "no result" apart from false in the output.
    return value ? json(*value) : json(nullptr);
}

json achievementsJson(const dz::Achievements &a)
{
    // Parsed back into a value so that it nests as an object in the reply instead of as a quoted
    // string. Text that is not valid JSON would make parse throw.
    return json::parse(a.toCompactJson().toStdString());
}

json favoritesJson(const AuthenticationManager &account)
{
    // Starts as an explicit array: a default json value would print as null when there are no
    // favourites.
    json list = json::array();
    // Favourites that are not loaded give the same empty array as a loaded list with no entries,
    // so a caller that must tell them apart checks Favorites() itself, as favorite() does.
    if (const auto &favorites = account.Favorites())
        for (const QString &id : *favorites->favoriteMeditations)
            list.push_back(utf8(id));
    return list;
}

// Start-up to OnLoaded; the account manager's part ends with its first profile load.
QCoro::Task<AuthenticationManager *> startAccount(dz::cli::CliContext &ctx)
{
    const bool started = co_await ctx.startUp();
    // Both conditions end in nullptr, which the callers report as a failed start-up. The pointer
    // returned below is the shared instance, not something the caller owns.
    if (!started || !AuthenticationManager::Instance)
        co_return nullptr;
    co_return AuthenticationManager::Instance;
}

json messageJson(const std::optional<dz::Message> &message, const AuthenticationManager &account)
{
    // A null status means that no message came back; the error text is then empty too. loggedIn is
    // read when this runs, so call it after the operation has been awaited. The braces become a
    // JSON object because each element is a pair that begins with a string.
    return {{"status", message ? json(qint32(message->status)) : json(nullptr)},
            {"errors", message ? utf8(message->GetErrorString()) : std::string()},
            {"loggedIn", account.LoggedIn()}};
}

// Whether the operation's own request to `endpoint` reached the server and
// succeeded: its result after a failed request is a connection check.
class RequestWatch {
public:
    // The flag is shared with the connected lambda, so it stays valid for as long as either side
    // holds it. It starts as false, which makes "no such request finished" read the same as "the
    // request failed".
    RequestWatch(AuthenticationManager &account, const char *endpoint) : m_ok(std::make_shared<bool>(false))
    {
        // Connected in the constructor, so the watch has to be built before the operation is
        // awaited, or a request that finishes early is missed. With account as the context object,
        // Qt drops the connection if the account goes first.
        m_connection = QObject::connect(
            &account, &AuthenticationManager::RequestFinished,
            [ok = m_ok, endpoint = QString::fromLatin1(endpoint)](const QString &finished, bool succeeded) {
                // Requests to other endpoints are ignored. If the same endpoint is called more
                // than once, the last outcome stands.
                if (finished == endpoint)
                    *ok = succeeded;
            });
    }
    ~RequestWatch() { QObject::disconnect(m_connection); }
    // A copy would share the connection, and the first of the two to be destroyed would end the
    // watch for the other.
    RequestWatch(const RequestWatch &) = delete;
    RequestWatch &operator=(const RequestWatch &) = delete;

    // Meaningful only after the watched operation has been awaited.
    bool succeeded() const { return *m_ok; }

private:
    std::shared_ptr<bool> m_ok;
    QMetaObject::Connection m_connection;
};

// What an account command prints: one JSON object on stdout and, when the operation
// failed, a message on stderr and exit status 1.
struct Reply {
    json object;
    // Empty means success; any text goes to stderr and makes the command fail.
    QString failure;
};

// One account command: its usage line, what its arguments must be, the prompt for the
// secret it reads from standard input (none: it reads nothing), and the call whose reply is
// printed (std::nullopt when the call has reported its own failure).
struct AccountCommand {
    const char *usage;
    // A plain function pointer, so a lambda given here must not capture anything.
    bool (*argumentsValid)(const QStringList &args);
    const char *secretPrompt;
    // The secret is passed by value so that the coroutine keeps its own copy across suspensions.
    // ctx and account are references and must outlive the call.
    QCoro::Task<std::optional<Reply>> (*call)(dz::cli::CliContext &ctx, AuthenticationManager &account, QString secret);
};

// Checks the number of arguments only; an empty string counts as one.
template<int Count>
bool exactly(const QStringList &args)
{
    return args.size() == Count;
}

// ID, or ID on|off.
bool idWithSwitch(const QStringList &args)
{
    // isEmpty() has to come first, since first() must not be called on an empty list. The words on
    // and off are matched exactly, so "ON" is refused.
    if (args.isEmpty() || args.first().isEmpty() || args.size() > 2)
        return false;
    return args.size() == 1 || args[1] == QLatin1String("on") || args[1] == QLatin1String("off");
}

// The arguments checked (else the usage line and status 2), the secret read,
// start-up run, then the call and its reply printed.
QCoro::Task<int> runAccountCommand(dz::cli::CliContext &ctx, AccountCommand command)
{
    // Checked first, so a mistyped command costs neither a prompt nor a start-up. Later code
    // relies on it: the calls use ctx.args.first() without looking at the size.
    if (!command.argumentsValid(ctx.args))
        co_return ctx.fail(QString::fromLatin1(command.usage), 2);
    const QString secret =
        command.secretPrompt ? ctx.readSecretLine(QString::fromUtf8(command.secretPrompt)) : QString();
    // The coroutine may be suspended from here on. The command was taken by value because the
    // temporary built in the registering lambda is gone by the time this resumes.
    AuthenticationManager *account = co_await startAccount(ctx);
    if (!account)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    const std::optional<Reply> reply = co_await command.call(ctx, *account, secret);
    // The call has already written its message, so only the status is left to give and nothing
    // goes to stdout.
    if (!reply)
        co_return 1;
    // Printed before the failure is looked at, so a script gets the JSON details of a refused
    // operation as well.
    ctx.printJson(reply->object);
    if (!reply->failure.isEmpty())
        co_return ctx.fail(reply->failure);
    co_return 0;
}

// A sign-in or registration: refused with the server's texts, or not answered at all.
QString messageFailure(const std::optional<dz::Message> &message, const char *what)
{
    if (!message)
        return QStringLiteral("%1 failed: no answer from the server").arg(QLatin1String(what));
    if (message->status != dz::MessageStatus::ok) {
        // Trimmed before the line breaks are replaced, or a trailing one would leave a dangling
        // separator: "a\nb\n" becomes "a; b", and the whole text "sign-in refused: a; b".
        const QString errors = message->GetErrorString().trimmed().replace(QLatin1Char('\n'), QStringLiteral("; "));
        // Both values go into one arg() call, which fills the places in a single pass, so a "%1"
        // inside the server's text is left as it is.
        return QStringLiteral("%1 refused%2")
            .arg(QLatin1String(what), errors.isEmpty() ? QString() : QStringLiteral(": ") + errors);
    }
    return {};
}

QCoro::Task<std::optional<Reply>> start(dz::cli::CliContext &, AuthenticationManager &account, QString)
{
    // May be null; the fields below then fall back to offline, a null version and zero
    // meditations.
    dz::DataManager *data = dz::DataManager::Instance;
    const auto version = data ? data->CurrentVersion() : std::nullopt;
    const auto &profile = account.CurrentProfile();
    // The failure text is always empty: being offline or signed out is a state to print, not an
    // error.
    co_return Reply{json{{"online", data && data->Online()},
                         {"authOnline", account.Online()},
                         {"catalogueVersion", version ? json(utf8(*version)) : json(nullptr)},
                         {"meditations", data ? data->GetMeditations().size() : 0},
                         {"loggedIn", account.LoggedIn()},
                         {"anonymous", profile.anonymous},
                         {"email", profile.email ? json(utf8(*profile.email)) : json(nullptr)},
                         {"hasToken", account.HasServerToken()},
                         {"favorites", favoritesJson(account)},
                         {"achievements", achievementsJson(account.Achievements())}},
                    {}};
}

QCoro::Task<std::optional<Reply>> login(dz::cli::CliContext &ctx, AuthenticationManager &account, QString password)
{
    const auto message = co_await account.EmailPasswordLogin(ctx.args.first(), password);
    QString failure = messageFailure(message, "sign-in");
    // An ok status alone is not enough here: the account must also count as logged in afterwards.
    if (failure.isEmpty() && !account.LoggedIn())
        failure = QStringLiteral("sign-in failed");
    co_return Reply{messageJson(message, account), failure};
}

QCoro::Task<std::optional<Reply>> registerAccount(dz::cli::CliContext &ctx, AuthenticationManager &account,
                                                  QString password)
{
    const auto message = co_await account.Register(ctx.args.first(), password);
    // Success rests on the server's message alone. Unlike in login, loggedIn is printed but not
    // tested.
    co_return Reply{messageJson(message, account), messageFailure(message, "registration")};
}

QCoro::Task<std::optional<Reply>> logout(dz::cli::CliContext &, AuthenticationManager &account, QString)
{
    const RequestWatch request(account, dz::AUTH_SERVER_LOGOUT_PATH);
    const std::optional<bool> result = co_await account.Logout();
    // The exit status follows the request, while result passes on what Logout returned, null
    // included.
    co_return Reply{json{{"result", orNull(result)}, {"requestOk", request.succeeded()}},
                    request.succeeded() ? QString()
                                        : QStringLiteral("sign-out failed: the server did not take the request")};
}

QCoro::Task<std::optional<Reply>> resetPassword(dz::cli::CliContext &ctx, AuthenticationManager &account, QString)
{
    const RequestWatch request(account, dz::AUTH_SERVER_RESET_PASSWORD_PATH);
    const bool result = co_await account.ResetPassword(ctx.args.first());
    // After a failed request the operation's result is only whether the server answers a
    // ping: the request itself decides.
    co_return Reply{json{{"result", result && request.succeeded()}, {"requestOk", request.succeeded()}},
                    request.succeeded()
                        ? QString()
                        : QStringLiteral("no reset link was sent: the server did not take the request")};
}

QCoro::Task<std::optional<Reply>> changePassword(dz::cli::CliContext &ctx, AuthenticationManager &account,
                                                 QString password)
{
    const RequestWatch request(account, dz::AUTH_SERVER_CHANGE_PASSWORD_PATH);
    const bool result = co_await account.ChangePassword(ctx.args.first(), password);
    // As in resetPassword, result is true only if the operation and its request both succeeded:
    // true from the operation with a failed request prints false for both fields and ends with
    // status 1.
    co_return Reply{
        json{{"result", result && request.succeeded()}, {"requestOk", request.succeeded()}},
        request.succeeded()
            ? QString()
            : QStringLiteral("the password was not changed: the server refused the reset id or did not answer")};
}

// Adds or removes the id (ID on|off), or toggles it as the player's favourite button does
// (ID alone), then sends the whole list. An id that is neither in the catalogue nor among
// the favourites is refused before anything is sent; one that left the catalogue can still
// be removed.
QCoro::Task<std::optional<Reply>> favorite(dz::cli::CliContext &ctx, AuthenticationManager &account, QString)
{
    // Without the loaded list there is no telling whether the id is in it, so neither a toggle nor
    // a change can be worked out.
    if (!account.Favorites()) {
        ctx.fail(QStringLiteral("the favourites are not loaded"));
        co_return std::nullopt;
    }
    // A reference into the account's data, read only before SetFavorite; the reply builds its list
    // from the account again.
    const QStringList &list = *account.Favorites()->favoriteMeditations;
    const QString id = ctx.args.first();
    const bool was = list.contains(id);
    // With the id already in the list, "favorite ID" gives was = true and wanted = false, a
    // removal; "favorite ID on" gives wanted = true, which equals was and changes nothing.
    const bool wanted = ctx.args.size() == 2 ? ctx.args[1] == QLatin1String("on") : !was;
    dz::DataManager *data = dz::DataManager::Instance;
    // Only an addition needs the catalogue. Without a catalogue manager every addition is refused,
    // while removals still go through.
    if (wanted && !was && !(data && data->GetMeditation(id))) {
        ctx.fail(QStringLiteral("no such meditation: %1").arg(id));
        co_return std::nullopt;
    }
    json reply{{"id", utf8(id)}, {"favorite", wanted}};
    // Nothing is sent in this case, so the reply has no submitted or requestOk field.
    if (wanted == was) {
        reply.update(json{{"favorites", favoritesJson(account)}, {"changed", false}});
        co_return Reply{reply, {}};
    }
    const RequestWatch request(account, dz::AUTH_SERVER_SAVE_FAVORITES_PATH);
    const bool submitted = co_await account.SetFavorite(id, wanted);
    // Built after the await so that favorites shows the list as the account holds it now.
    reply.update(json{{"favorites", favoritesJson(account)},
                      {"changed", true},
                      {"submitted", submitted},
                      {"requestOk", request.succeeded()}});
    co_return Reply{reply,
                    request.succeeded()
                        ? QString()
                        : QStringLiteral("the favourites were not saved: the server did not take them")};
}

// MINUTES [MEDITATION_ID]
std::optional<qint64> sessionMinutes(const QStringList &args)
{
    // Stays false when the number of arguments is wrong, because no conversion is attempted; that
    // case then falls into the same refusal as bad text.
    bool ok = false;
    const qint64 minutes = (args.size() == 1 || args.size() == 2) ? args.first().toLongLong(&ok, 10) : 0;
    // Accepts 0 to 2147483647. "45" gives 45, while "-1", "4x" and an empty string give
    // std::nullopt.
    if (!ok || minutes < 0 || minutes > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return minutes;
}

QCoro::Task<std::optional<Reply>> logSession(dz::cli::CliContext &ctx, AuthenticationManager &account, QString)
{
    // Both stay empty when no meditation is named; the session is then logged without one.
    QString id, name;
    if (ctx.args.size() == 2) {
        id = ctx.args[1];
        dz::DataManager *data = dz::DataManager::Instance;
        const dz::Meditation *meditation = data ? data->GetMeditation(id) : nullptr;
        // Refused before UpdateAchievements, so an unknown id leaves no session behind.
        if (!meditation) {
            ctx.fail(QStringLiteral("no such meditation: %1").arg(id));
            co_return std::nullopt;
        }
        name = data->GetLocKey(meditation->NameKey());
    }
    // Both files are written away from the main loop; the command waits for both.
    auto saved = std::make_shared<std::optional<bool>>();
    // Three states: empty until the signal arrives, then true or false. The lambdas share
    // ownership, so they can still write while this coroutine is suspended.
    auto kept = std::make_shared<std::optional<bool>>();
    // Both connections are made before UpdateAchievements, so a save that reports early is still
    // recorded.
    const QMetaObject::Connection watch =
        QObject::connect(&account, &AuthenticationManager::AchievementsSaved, [saved](bool ok) { *saved = ok; });
    const QMetaObject::Connection watchHistory =
        QObject::connect(&account, &AuthenticationManager::HistorySaved, [kept](bool ok) { *kept = ok; });
    // The dereference relies on the command's argument check having run the same parser on the
    // same arguments.
    account.UpdateAchievements(*sessionMinutes(ctx.args), id, name);
    // Waits only if the signal has not come yet; waiting for one that has already passed could go
    // on for ever.
    if (!*saved)
        co_await qCoro(&account, &AuthenticationManager::AchievementsSaved);
    // The history may have reported during the wait above; kept is then set and this wait is
    // skipped.
    if (!*kept)
        co_await qCoro(&account, &AuthenticationManager::HistorySaved);
    QObject::disconnect(watch);
    QObject::disconnect(watchHistory);
    if (!saved->value_or(false)) {
        ctx.fail(QStringLiteral("the session could not be saved in the statistics"));
        co_return std::nullopt;
    }
    if (!kept->value_or(false)) {
        ctx.fail(QStringLiteral("the session could not be saved in the history"));
        co_return std::nullopt;
    }
    // last() needs a non-empty list, so this comes only after the history has been reported as
    // saved.
    const dz::SessionHistory::Session &last = account.History().Sessions().last();
    co_return Reply{json{{"achievements", achievementsJson(account.Achievements())},
                         {"session",
                          {{"day", utf8(last.day.toString(Qt::ISODate))},
                           {"meditation", utf8(last.meditationId)},
                           {"minutes", last.minutes}}},
                         {"historySessions", account.History().Sessions().size()}},
                    {}};
}

QString plural(qint64 count, const char *one, const char *many)
{
    // Only 1 takes the singular: 0 gives "0 days".
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// The statistics as a person reads them, one line each.
QString statsInWords(const dz::Achievements &a)
{
    QString last = QStringLiteral("none yet");
    // The stored value is in seconds, and the date is shown in local time. Zero or less keeps
    // "none yet".
    if (a.LastSessionTimestamp > 0)
        last = QDateTime::fromSecsSinceEpoch(a.LastSessionTimestamp).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // The first arg() call fills %1 and %2 together; each later one takes the lowest number left,
    // so their order must match the lines.
    return QStringLiteral("Day streak:      %1\n"
                          "Longest streak:  %2\n"
                          "Sessions:        %3\n"
                          "Mindful minutes: %4\n"
                          "Last session:    %5\n")
        .arg(plural(a.NewDayStreak, "day", "days"), plural(a.NewLongestStreak, "day", "days"))
        .arg(a.NewSessions)
        .arg(a.NewMindfulMinutes)
        .arg(last);
}

QCoro::Task<int> statsCommand(dz::cli::CliContext &ctx)
{
    // Compares the whole list, so "--json" followed by anything else gets the usage line.
    const bool asJson = ctx.args == QStringList{QStringLiteral("--json")};
    if (!ctx.args.isEmpty() && !asJson)
        co_return ctx.fail(QStringLiteral("usage: stats [--json]"), 2);
    AuthenticationManager *account = co_await startAccount(ctx);
    if (!account)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    if (asJson) {
        ctx.printJson(json{{"achievements", achievementsJson(account->Achievements())}});
    } else {
        // Converted to the local encoding for the terminal. The text brings its own final line
        // break.
        const QByteArray text = statsInWords(account->Achievements()).toLocal8Bit();
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    }
    co_return 0;
}

QCoro::Task<std::optional<Reply>> meditationUrl(dz::cli::CliContext &ctx, AuthenticationManager &, QString)
{
    // The account is not used here, so the catalogue manager, which startAccount does not check,
    // is tested separately.
    if (!dz::DataManager::Instance) {
        ctx.fail(QStringLiteral("start-up failed"));
        co_return std::nullopt;
    }
    const QString id = ctx.args.first();
    const QString url = co_await dz::DataManager::Instance->GetMeditationUrl(id);
    // An empty address is still printed as "url": "" before the command fails.
    co_return Reply{json{{"url", utf8(url)}},
                    url.isEmpty() ? QStringLiteral("no audio address for %1: the server gave none").arg(id)
                                  : QString()};
}

// Registers an account command under `name`.
#define DZ_ACCOUNT_COMMAND(name, help, ...)                                                                            \
    DZ_CLI_COMMAND(name, help,                                                                                         \
                   [](dz::cli::CliContext &ctx) { return runAccountCommand(ctx, AccountCommand{__VA_ARGS__}); })

} // namespace

// The values after the help text fill AccountCommand in the order of its fields: usage, check,
// prompt, call. A nullptr prompt means that standard input is not read.
DZ_ACCOUNT_COMMAND("start", "start                    start up and print the account and catalogue state",
                   "usage: start", exactly<0>, nullptr, start);
// Having a prompt makes runAccountCommand read the password from standard input, which keeps it
// out of the command line.
DZ_ACCOUNT_COMMAND("login", "login EMAIL              sign in (password on standard input)",
                   "usage: login EMAIL (password on standard input)", exactly<1>, "Password: ", login);
DZ_ACCOUNT_COMMAND("register", "register EMAIL           register an account (password on standard input)",
                   "usage: register EMAIL (password on standard input)", exactly<1>, "Password: ", registerAccount);
DZ_ACCOUNT_COMMAND("logout", "logout                   sign out and register a fresh anonymous account",
                   "usage: logout", exactly<0>, nullptr, logout);
DZ_ACCOUNT_COMMAND("reset-password", "reset-password EMAIL     ask for a password reset link",
                   "usage: reset-password EMAIL", exactly<1>, nullptr, resetPassword);
DZ_ACCOUNT_COMMAND("change-password", "change-password RESET_ID set a new password (on standard input)",
                   "usage: change-password RESET_ID (new password on standard input)", exactly<1>,
                   "New password: ", changePassword);
DZ_ACCOUNT_COMMAND("favorite", "favorite ID [on|off]     add or remove a favourite (alone: toggle) and send the list",
                   "usage: favorite ID [on|off]", idWithSwitch, nullptr, favorite);
// The check is the parser that logSession later dereferences, so the two cannot disagree about
// what is valid.
DZ_ACCOUNT_COMMAND(
    "log-session", "log-session MINUTES [ID] count a finished meditation into the statistics and the history",
    "usage: log-session MINUTES [MEDITATION_ID] (a whole number of minutes, 0 or more)",
    [](const QStringList &args) { return sessionMinutes(args).has_value(); }, nullptr, logSession);
// Registered directly, since its plain-text output does not fit a Reply.
DZ_CLI_COMMAND("stats", "stats [--json]           print the meditation statistics (in words; --json: the raw fields)",
               statsCommand);
DZ_ACCOUNT_COMMAND("meditation-url", "meditation-url ID        print the audio address of a guided meditation",
                   "usage: meditation-url ID", exactly<1>, nullptr, meditationUrl);
