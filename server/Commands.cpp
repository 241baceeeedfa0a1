/*
 * Turns the words after the program name into one command and returns the process exit code: 0 for
 * success, 2 for a command line or setting that cannot be used, 1 for work that failed. runCommand
 * picks the command; serve, publish and outbox each build their own parser, pass it through the
 * shared parse step and stop early when that says so. Results go to stdout and errors to stderr,
 * so a script can capture the output alone. publish and outbox open the database themselves, while
 * serve hands its address to the server and then stays in the event loop until a signal ends it.
 */
#include "Commands.h"

#include "CatalogueService.h"
#include "Database.h"
#include "JsonLimits.h"
#include "MailSettings.h"
#include "Secrets.h"
#include "Server.h"
#include "Storage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

namespace dz::server {

namespace {

const char *const PROGRAM = "duzuzuda-server";

// Goes to stdout with exit code 0 when help is asked for, and to stderr with exit code 2 when no
// command is given.
const QString GENERAL_HELP =
    QStringLiteral("Usage: duzuzuda-server COMMAND [OPTIONS]\n"
                   "\n"
                   "The account-and-catalogue server of Duzuzuda.\n"
                   "\n"
                   "Commands:\n"
                   "  serve     answer the app's requests and serve the content folder\n"
                   "  publish   store a catalogue file as the newest catalogue version\n"
                   "  outbox    print the password-reset mails waiting to be delivered\n"
                   "  help      show this text, or \"help COMMAND\" for one command\n"
                   "  --version print the version\n"
                   "\n"
                   "Databases: sqlite:PATH (the default engine) or postgres://USER@HOST:PORT/DATABASE.\n"
                   "Run \"duzuzuda-server COMMAND --help\" for the options of a command.\n");

// Hands the code back so that a caller can report and leave in one statement, as in "return
// fail(text, 2)". The default of 1 stands for work that failed; callers pass 2 for bad usage.
int fail(const QString &message, int code = 1)
{
    QTextStream(stderr) << PROGRAM << ": " << message << '\n';
    return code;
}

// The text is flushed before this returns, so serve's "listening on" line is out before the event
// loop takes over.
void print(const QString &text)
{
    QTextStream out(stdout);
    out << text;
    out.flush();
}

// Shared by serve, publish and outbox, so that without --db all three get the same default address
// and work on the same data.
QCommandLineOption dbOption()
{
    return QCommandLineOption(QStringLiteral("db"), QStringLiteral("Database address: sqlite:PATH or postgres://…"),
                              QStringLiteral("URL"), QStringLiteral("sqlite:duzuzuda-server.sqlite"));
}

// When ok is false the message or help text has already been printed, and the command only has to
// return exitCode.
struct Parsed {
    bool ok = false;
    int exitCode = 0; // when !ok: 0 after --help, 2 after a usage error
};

// Adds the help option itself, so the caller must have added its own options before: the parser
// reports any option it does not know as an error. It calls parse() on the parser rather than
// process(), which would end the whole program on an error instead of letting the exit code travel
// back through runCommand.
Parsed parse(QCommandLineParser &parser, const QStringList &arguments, const QString &usage)
{
    parser.setApplicationDescription(usage);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    if (!parser.parse(arguments)) {
        fail(parser.errorText(), 2);
        return {false, 2};
    }
    if (parser.isSet(help)) {
        // The parser names the program by its full path; the command's own name reads better.
        QString text = parser.helpText();
        // Only the first line is swapped. For publish, arguments.value(0) is "duzuzuda-server
        // publish", which gives "Usage: duzuzuda-server publish [options]"; FILE.json drops out of
        // that line but still stands in the usage text below it.
        text.replace(0, text.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: %1 [options]").arg(arguments.value(0)));
        print(text);
        return {false, 0};
    }
    return {true, 0};
}

// SIGINT and SIGTERM end the event loop, so the database is closed cleanly.
int signalPipe[2] = {-1, -1};
// Runs in signal context, where very few calls are allowed. write() is one of them and
// QCoreApplication::quit() is not, so the handler only sends a byte and the event loop does the
// rest.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// Carries a signal into the event loop: the handler writes to one end of a socket pair, and a
// notifier on the other end quits the application. The QCoreApplication must exist by now, as it
// owns the notifier.
void quitOnSignals()
{
    // Without the pair no handler is installed, so the signals keep their default action and still
    // end the process, only without leaving the event loop first.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char byte;
        // The byte has to be taken out, or the socket would stay readable and the notifier would
        // fire again.
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    // Installed last, when signalPipe holds real descriptors and the notifier is listening; a
    // handler running earlier would write to descriptor -1.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

// Checks every option before anything is started, so a usage error leaves no listener behind.
// After that it starts the server, announces the address and blocks in the event loop.
int serve(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address to listen on, HOST:PORT (port 0: any free port)."),
                                    QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:8080"));
    const QCommandLineOption db = dbOption();
    const QCommandLineOption contentDir(
        QStringLiteral("content-dir"),
        QStringLiteral("Folder served under quietfern-images/, quietfern-audio/ and meditation-banners/."),
        QStringLiteral("DIR"));
    const QCommandLineOption publicContent(
        QStringLiteral("public-content"),
        QStringLiteral(
            "Public address of the content store, used in meditation audio addresses (default: this listener)."),
        QStringLiteral("URL"));
    const QCommandLineOption devIdentity(
        QStringLiteral("dev-identity-provider"),
        QStringLiteral("Enable the development identity provider for social sign-in (local use only)."));
    const QCommandLineOption mailSettings(
        QStringLiteral("mail-settings"),
        QStringLiteral("File with the SMTP settings for reset mails (KEY=VALUE lines: host, port, "
                       "security, user, password, from); DUZUZUDA_SMTP_* variables "
                       "override it. Without either, mails wait in the outbox."),
        QStringLiteral("FILE"));
    const QCommandLineOption devIdentityKey(
        QStringLiteral("dev-identity-key"),
        QStringLiteral("Keep the development identity provider's key in FILE (owner-only; made when missing), so its "
                       "tokens outlive a restart."),
        QStringLiteral("FILE"));
    const QCommandLineOption trustedProxy(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("Address of a reverse proxy in front of this server (repeatable): for its "
                       "requests the client is the last X-Forwarded-For address."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption perAddress(
        QStringLiteral("max-connections-per-address"),
        QStringLiteral("Open connections one address may hold (0: no limit; default 128). "
                       "Behind a proxy, all connections come from the proxy."),
        QStringLiteral("N"));
    parser.addOptions(
        {listen, db, contentDir, publicContent, devIdentity, devIdentityKey, mailSettings, trustedProxy, perAddress});
    const Parsed parsed =
        parse(parser, arguments,
              QStringLiteral(
                  "duzuzuda-server serve --listen HOST:PORT --db URL --content-dir DIR "
                  "[--public-content URL] [--dev-identity-provider [--dev-identity-key FILE]] [--mail-settings FILE]\n"
                  "                      [--trusted-proxy ADDRESS]... [--max-connections-per-address N]\n\n"
                  "Answers the app's account and catalogue requests and serves the content folder."));
    if (!parsed.ok)
        return parsed.exitCode;
    // Catches a stray word such as "serve 8080", which the parser itself accepts as a positional
    // argument.
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("serve takes no arguments besides its options"), 2);
    // The parser has no notion of a required option, so this one is checked by hand.
    if (!parser.isSet(contentDir))
        return fail(QStringLiteral("serve needs --content-dir DIR"), 2);

    const auto address = parseListenAddress(parser.value(listen));
    if (!address)
        return fail(address.error(), 2);
    ServerConfig config;
    config.address = address->first;
    config.port = address->second;
    config.databaseUrl = parser.value(db);
    config.contentDir = parser.value(contentDir);
    config.publicContentUrl = parser.value(publicContent);
    // Naming a key file is enough to turn the provider on; --dev-identity-provider need not be
    // given as well.
    config.devIdentityProvider = parser.isSet(devIdentity) || parser.isSet(devIdentityKey);
    config.devIdentityKeyFile = parser.value(devIdentityKey);
    // values() returns one entry for each time the option was given. Each must be a numeric IP
    // address: a host name such as "proxy.local" makes a null QHostAddress, and one bad entry
    // stops the start.
    for (const QString &text : parser.values(trustedProxy)) {
        const QHostAddress proxy(text);
        if (proxy.isNull())
            return fail(QStringLiteral("bad --trusted-proxy address \"%1\"").arg(text), 2);
        config.trustedProxies.append(proxy);
    }
    // Without the option, the limit that ServerConfig starts with is left alone.
    if (parser.isSet(perAddress)) {
        bool ok = false;
        config.connectionLimits.maxConnectionsPerAddress = parser.value(perAddress).toInt(&ok);
        // "abc" or a number too large for an int clears ok, and "-5" converts but is below zero,
        // so both are refused. 0 passes and means no limit.
        if (!ok || config.connectionLimits.maxConnectionsPerAddress < 0)
            return fail(QStringLiteral("bad --max-connections-per-address \"%1\"").arg(parser.value(perAddress)), 2);
    }
    // The process environment is passed along with the file because DUZUZUDA_SMTP_* variables
    // override it. Bad settings count as a usage error and end the command before the server
    // starts.
    const auto mail = MailSettings::load(parser.value(mailSettings), QProcessEnvironment::systemEnvironment());
    if (!mail)
        return fail(mail.error(), 2);
    config.mail = mail.value();
    if (!config.publicContentUrl.isEmpty()) {
        const QUrl url(config.publicContentUrl, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
            url.host().isEmpty())
            return fail(QStringLiteral("bad --public-content address \"%1\": expected http(s)://HOST/…")
                            .arg(config.publicContentUrl),
                        2);
    }

    auto server = Server::start(config);
    // From here on a failure is no longer a usage error, so the exit code is the default 1.
    if (!server)
        return fail(server.error());
    print(QStringLiteral("%1: listening on %2\n").arg(QLatin1String(PROGRAM), server.value()->baseUrl()));
    // The server object stays in scope until exec() returns, so it is destroyed after the event
    // loop has ended, not from within a signal handler.
    quitOnSignals();
    return QCoreApplication::exec();
}

// Used by publish and outbox. The cryptography library is started first, and a failure there or in
// the address ends the attempt before any connection is made. Opening also applies missing schema
// steps, so even printing the outbox can bring an older database up to date.
Result<std::unique_ptr<Database>> openDatabase(const QString &text)
{
    if (!secrets::initialize())
        return Result<std::unique_ptr<Database>>::failure(QStringLiteral("cannot start the cryptography library"));
    const auto url = DatabaseUrl::parse(text);
    if (!url)
        return Result<std::unique_ptr<Database>>::failure(url.error());
    return Database::open(url.value());
}

// Reads and checks the whole file before touching the database, so an unreadable or malformed
// catalogue neither creates nor upgrades one.
int publish(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption db = dbOption();
    parser.addOption(db);
    parser.addPositionalArgument(QStringLiteral("FILE.json"), QStringLiteral("The catalogue document."));
    const Parsed parsed =
        parse(parser, arguments,
              QStringLiteral("duzuzuda-server publish FILE.json --db URL\n\n"
                             "Stores the catalogue as a new version, with the patch from the version before.\n"
                             "A meditation whose addedTimestamp is absent, 0 or negative keeps the one it had\n"
                             "before or, when new, gets the time of this publish plus that value (-86400: a day\n"
                             "earlier). Prints the new version."));
    if (!parsed.ok)
        return parsed.exitCode;
    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("publish needs exactly one FILE.json"), 2);

    QFile file(parser.positionalArguments().first());
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
    const std::string text = file.readAll().toStdString();
    // Measured on the raw text, before the parser builds a tree from it, so a file nested too
    // deeply never becomes a document in memory.
    if (!jsonDepthWithin(text))
        return fail(QStringLiteral("%1 is nested more than %2 levels deep").arg(file.fileName()).arg(MAX_JSON_DEPTH));
    // The last argument turns exceptions off: a syntax error comes back as a discarded value,
    // which the next check catches.
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded())
        return fail(QStringLiteral("%1 is not valid JSON").arg(file.fileName()));

    auto database = openDatabase(parser.value(db));
    if (!database)
        return fail(database.error());
    // Storage works on the connection that the database object owns. Declared after it, storage is
    // destroyed first, before the connection is closed and removed; keep this order.
    Storage storage(database.value()->connection());
    // The document is moved in and must not be used after this call. The current time is what a
    // new meditation without a positive addedTimestamp is dated from.
    const auto version = CatalogueService::publish(storage, std::move(document), QDateTime::currentSecsSinceEpoch());
    if (!version)
        return fail(QStringLiteral("cannot publish: %1").arg(version.error()));
    // The bare version is the only thing written to stdout, so a script can take it as it is.
    print(version.value() + QLatin1Char('\n'));
    return 0;
}

// Collects every line before printing, and an empty outbox prints nothing and still returns 0.
int outbox(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption db = dbOption();
    parser.addOption(db);
    const Parsed parsed =
        parse(parser, arguments,
              QStringLiteral("duzuzuda-server outbox --db URL\n\n"
                             "Prints the mails waiting for delivery, one JSON object a line, oldest first\n"
                             "(keys: to, subject, link, body, created, expires, attempts, error). Mail\n"
                             "that has expired is dropped. The serve command sends the outbox when it\n"
                             "has mail settings; this command sends nothing."));
    if (!parsed.ok)
        return parsed.exitCode;
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("outbox takes no arguments besides --db"), 2);
    auto database = openDatabase(parser.value(db));
    if (!database)
        return fail(database.error());
    Storage storage(database.value()->connection());
    const auto mails = storage.pendingMail(QDateTime::currentSecsSinceEpoch());
    if (!mails)
        return fail(QStringLiteral("cannot read the outbox: %1").arg(mails.error()));
    QString out;
    for (const OutboxMail &mail : mails.value()) {
        // Times are written in UTC whatever the machine's time zone: 0 becomes
        // "1970-01-01T00:00:00Z".
        const auto iso = [](qint64 t) {
            return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODate).toStdString();
        };
        // The JSON library does not know QString, hence the conversions. It keeps keys sorted, so
        // "attempts" comes first in the output whatever the order here.
        const nlohmann::json line = {{"to", mail.recipient.toStdString()}, {"subject", mail.subject.toStdString()},
                                     {"link", mail.link.toStdString()},    {"body", mail.body.toStdString()},
                                     {"created", iso(mail.createdAt)},     {"expires", iso(mail.expiresAt)},
                                     {"attempts", mail.attempts},          {"error", mail.lastError.toStdString()}};
        // dump() without an indent writes no line breaks and escapes those inside the body, which
        // keeps each mail on one line.
        out += QString::fromStdString(line.dump()) + QLatin1Char('\n');
    }
    print(out);
    return 0;
}

} // namespace

// The argument at index 0 is the program and at index 1 the command. value() yields an empty
// string past the end, so a short list needs no check of its size.
int runCommand(const QStringList &arguments)
{
    const QString command = arguments.value(1);
    // The parser wants the program name first, then the command's own options.
    QStringList rest = arguments.mid(2);
    // {"duzuzuda-server", "publish", "a.json"} becomes {"duzuzuda-server publish", "a.json"}: the
    // parser skips the first entry, and parse() shows it in the usage line.
    rest.prepend(QStringLiteral("%1 %2").arg(QLatin1String(PROGRAM), command));

    if (command == QLatin1String("serve"))
        return serve(rest);
    if (command == QLatin1String("publish"))
        return publish(rest);
    if (command == QLatin1String("outbox"))
        return outbox(rest);
    if (command == QLatin1String("help") || command == QLatin1String("--help") || command == QLatin1String("-h")) {
        const QString topic = arguments.value(2);
        // "help serve" is run again as "serve --help", so each command's help text is kept in one
        // place. It cannot loop, because only the three real commands are passed on; an unknown
        // topic gets the general text.
        if (topic == QLatin1String("serve") || topic == QLatin1String("publish") || topic == QLatin1String("outbox"))
            return runCommand({arguments.value(0), topic, QStringLiteral("--help")});
        print(GENERAL_HELP);
        return 0;
    }
    if (command == QLatin1String("--version")) {
        print(QStringLiteral("%1 %2\n").arg(QLatin1String(PROGRAM), QCoreApplication::applicationVersion()));
        return 0;
    }
    // Running the program bare is a usage error, unlike asking for help: the same text goes to
    // stderr and the exit code is 2.
    if (command.isEmpty()) {
        QTextStream(stderr) << GENERAL_HELP;
        return 2;
    }
    return fail(QStringLiteral("unknown command \"%1\" (try \"duzuzuda-server --help\")").arg(command), 2);
}

} // namespace dz::server
