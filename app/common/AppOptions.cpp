/*
 * Turns the command line and the environment into an AppOptions. The app enters through
 * parseApp(), which drops the arguments Qt reads itself, answers --help and --version, and passes
 * the remainder to parse(). parse() reads the environment first and lets the arguments overwrite
 * it, then checks the addresses and makes the data directory absolute. Whatever parse() does not
 * know stays in the list, and parseApp() sorts it into links and errors. An empty optional means
 * success throughout: parse() and checkServiceAddress() otherwise give a message, parseApp() an
 * exit status.
 */
#include "AppOptions.h"

#include <QDir>
#include <QHostAddress>
#include <QStandardPaths>
#include <QUrl>
#include <cstdio>

namespace dz {

// The generic location does not depend on the application's name, so programs with different names
// arrive at the same directory, such as ~/.local/share/duzuzuda. Nothing is created here.
QString AppOptions::defaultDataDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/duzuzuda");
}

QString AppOptions::usage()
{
    return QStringLiteral(
        "  --data-dir DIR   keep every piece of device state under DIR (env DUZUZUDA_DATA_DIR)\n"
        "  --server URL     base address of the account and catalogue server (env DUZUZUDA_SERVER)\n"
        "  --content URL    host of the content store (env DUZUZUDA_CONTENT)\n"
        "  --offline        refuse every network request, as with no network\n"
        "  --social-authorize URL, --social-token URL, --social-client-id ID\n"
        "                   the social sign-in provider's endpoints and the app's client id there\n"
        "                   (env DUZUZUDA_SOCIAL_AUTHORIZE, DUZUZUDA_SOCIAL_TOKEN, DUZUZUDA_SOCIAL_CLIENT_ID)\n");
}

// Returns nothing for an acceptable address and the message to show for a refused one, so a
// caller's "if (auto err = ...)" is the failing branch. An empty text has no host and is refused.
std::optional<QString> checkServiceAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("not a valid address: %1").arg(text);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return std::nullopt;
    if (scheme != QLatin1String("http"))
        return QStringLiteral("address must be https: %1").arg(text);
    const QString host = url.host().toLower();
    QHostAddress address(host);
    if (host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback()))
        return std::nullopt;
    return QStringLiteral("address must be https unless it is on this machine: %1").arg(text);
}

namespace {

// The options QGuiApplication takes off the command line itself, with one leading dash or
// two; the first list takes a value in the next argument.
const QStringList QT_OPTIONS_WITH_VALUE{QStringLiteral("platform"),
                                        QStringLiteral("platformpluginpath"),
                                        QStringLiteral("platformtheme"),
                                        QStringLiteral("plugin"),
                                        QStringLiteral("qwindowgeometry"),
                                        QStringLiteral("geometry"),
                                        QStringLiteral("qwindowtitle"),
                                        QStringLiteral("title"),
                                        QStringLiteral("qwindowicon"),
                                        QStringLiteral("icon"),
                                        QStringLiteral("session"),
                                        QStringLiteral("display"),
                                        QStringLiteral("name"),
                                        QStringLiteral("visual")};
// These stand alone: the argument after one of them is read as usual.
const QStringList QT_FLAGS{QStringLiteral("reverse"), QStringLiteral("testability"), QStringLiteral("nograb"),
                           QStringLiteral("dograb")};

// Gives the name without its dashes, so "-platform" and "--platform" both become "platform". An
// argument without a dash gives an empty name, which matches neither list; a plain word such as
// "title" is therefore not mistaken for an option.
QString qtOptionName(const QString &arg)
{
    if (!arg.startsWith(QLatin1Char('-')))
        return {};
    return arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
}

// Writes the bytes by count instead of as a format string, so a percent sign in a user's argument
// is printed as it stands.
void print(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), to);
}

} // namespace

QString AppOptions::appUsage()
{
    return QStringLiteral("usage: duzuzuda [options] [duzuzuda://LINK]\n");
}

std::optional<int> AppOptions::parseApp(int argc, const char *const *argv, const QString &version, AppOptions &out,
                                        QStringList &links)
{
    // Qt's options are dropped from this copy only; argv keeps them for Qt. With "-platform
    // offscreen --offline" the first two arguments are skipped and args holds just "--offline".
    // Left in, they would end below as unknown options.
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QString qtName = qtOptionName(arg);
        if (QT_OPTIONS_WITH_VALUE.contains(qtName)) {
            ++i; // Qt reads the option and its value
            continue;
        }
        if (QT_FLAGS.contains(qtName) || qtName.startsWith(QLatin1String("qmljsdebugger=")))
            continue;
        args.append(arg);
    }
    // Looked for before anything is checked, so help and version still work beside a wrong option
    // or a bad address in the environment.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        print(stdout,
              appUsage() + QStringLiteral("\noptions:\n") + usage() +
                  QStringLiteral("  --frame-times    show the frame-time overlay (env DUZUZUDA_FRAME_TIMES=1)\n"
                                 "  --help, --version\n"
                                 "\nA duzuzuda:// link (a password-reset link) given while the app runs for the same\n"
                                 "data directory goes to the running app, and this start ends at once.\n"));
        return 0;
    }
    if (args.contains(QLatin1String("--version"))) {
        print(stdout, QStringLiteral("duzuzuda %1\n").arg(version));
        return 0;
    }
    // Taken out before parse(), which does not know this option and would leave it to be refused
    // below. removeAll() also copes with the option given twice.
    out.frameTimes = args.removeAll(QStringLiteral("--frame-times")) > 0;
    const auto refuse = [](const QString &message) {
        print(stderr,
              QStringLiteral("duzuzuda: %1\n").arg(message) + appUsage() +
                  QStringLiteral("Try 'duzuzuda --help' for the options.\n"));
        return 2;
    };
    if (auto error = parse(args, out, false))
        return refuse(*error);
    for (const QString &arg : std::as_const(args)) {
        if (arg.startsWith(QLatin1String("duzuzuda:"), Qt::CaseInsensitive))
            links.append(arg);
        else if (arg.startsWith(QLatin1Char('-')))
            return refuse(QStringLiteral("unknown option '%1'").arg(arg));
        else
            return refuse(QStringLiteral("unexpected argument '%1'").arg(arg));
    }
    return std::nullopt;
}

// On success args is replaced by what was not recognised; on an error it is untouched, though out
// may already be partly filled.
std::optional<QString> AppOptions::parse(QStringList &args, AppOptions &out, bool globalOnlyBeforeCommand)
{
    // A variable set to an empty text counts as not set.
    const auto env = [](const char *name) -> std::optional<QString> {
        const QByteArray v = qgetenv(name);
        if (v.isEmpty())
            return std::nullopt;
        return QString::fromLocal8Bit(v);
    };
    if (auto v = env("DUZUZUDA_DATA_DIR"))
        out.dataDir = *v;
    // The optional fields are overwritten even when the variable is unset, so values a caller put
    // there beforehand are lost; dataDir and offline keep theirs.
    out.server = env("DUZUZUDA_SERVER");
    out.content = env("DUZUZUDA_CONTENT");
    if (auto v = env("DUZUZUDA_OFFLINE"))
        out.offline = *v != QLatin1String("0");
    out.socialAuthorize = env("DUZUZUDA_SOCIAL_AUTHORIZE");
    out.socialToken = env("DUZUZUDA_SOCIAL_TOKEN");
    out.socialClientId = env("DUZUZUDA_SOCIAL_CLIENT_ID");

    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Reads both spellings, "--server=URL" and "--server URL". The second moves i on to the
        // value, so the loop does not see that argument again. As the last argument, "--server"
        // has no value and yields nothing, which each caller turns into its error.
        auto value = [&](const QString &name) -> std::optional<QString> {
            if (a.startsWith(name + QLatin1Char('=')))
                return a.mid(name.size() + 1);
            if (a == name && i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        if (a == QLatin1String("--data-dir") || a.startsWith(QLatin1String("--data-dir="))) {
            auto v = value(QStringLiteral("--data-dir"));
            if (!v || v->isEmpty())
                return QStringLiteral("--data-dir needs a directory");
            out.dataDir = *v;
        } else if (a == QLatin1String("--server") || a.startsWith(QLatin1String("--server="))) {
            auto v = value(QStringLiteral("--server"));
            if (!v)
                return QStringLiteral("--server needs an address");
            out.server = *v;
        } else if (a == QLatin1String("--content") || a.startsWith(QLatin1String("--content="))) {
            auto v = value(QStringLiteral("--content"));
            if (!v)
                return QStringLiteral("--content needs an address");
            out.content = *v;
        } else if (a == QLatin1String("--offline")) {
            out.offline = true;
        } else if (a == QLatin1String("--social-authorize") || a.startsWith(QLatin1String("--social-authorize="))) {
            if (!(out.socialAuthorize = value(QStringLiteral("--social-authorize"))))
                return QStringLiteral("--social-authorize needs an address");
        } else if (a == QLatin1String("--social-token") || a.startsWith(QLatin1String("--social-token="))) {
            if (!(out.socialToken = value(QStringLiteral("--social-token"))))
                return QStringLiteral("--social-token needs an address");
        } else if (a == QLatin1String("--social-client-id") || a.startsWith(QLatin1String("--social-client-id="))) {
            if (!(out.socialClientId = value(QStringLiteral("--social-client-id"))))
                return QStringLiteral("--social-client-id needs an id");
        } else {
            // With the flag set, the first unknown argument is taken as the command, and
            // everything from it on is passed along unread: "--offline play --server X" sets
            // offline and leaves "play --server X". Without it the scan goes on, so options may
            // stand anywhere.
            if (globalOnlyBeforeCommand) {
                rest.append(args.mid(i));
                break;
            }
            rest.append(a);
        }
    }
    args = rest;
    // Checked after the scan, so that addresses from the environment are held to the same rule as
    // those from the command line.
    for (auto *addr : {&out.socialAuthorize, &out.socialToken})
        if (*addr)
            if (auto err = checkServiceAddress(**addr))
                return err;
    for (auto *addr : {&out.server, &out.content}) {
        if (*addr) {
            while (addr->value().endsWith(QLatin1Char('/')))
                addr->value().chop(1);
            if (auto err = checkServiceAddress(**addr))
                return err;
        }
    }
    if (out.dataDir.isEmpty())
        out.dataDir = defaultDataDir();
    // A relative directory is fixed against the working directory now, so a later change of that
    // directory cannot move the device state.
    out.dataDir = QDir(out.dataDir).absolutePath();
    return std::nullopt;
}

} // namespace dz
