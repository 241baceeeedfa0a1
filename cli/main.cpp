#include "CliCommand.h"
#include "CliLog.h"
#include "common/AppOptions.h"
#include "common/AppServices.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcCli, "duzuzuda.cli", QtInfoMsg)

namespace {

void printUsage(FILE *to)
{
    QString text =
        QStringLiteral("usage: duzuzuda-cli [global options] COMMAND [arguments]\n"
                       "       duzuzuda-cli --help | --version\n\n"
                       "Each command prints one JSON object on stdout (stats: lines of text unless --json);\n"
                       "a failed operation exits with status 1 and says why on stderr, a usage error with 2.\n\n"
                       "global options:\n");
    text += dz::AppOptions::usage();
    text += QStringLiteral("\ncommands:\n");
    auto commands = dz::cli::Registry::all();
    std::sort(commands.begin(), commands.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    for (const auto &c : commands)
        text += QStringLiteral("  %1\n").arg(c.usage);
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), to);
}

// Log lines go to stderr so that stdout holds only the command's JSON.
void logToStderr(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Where no sound server runs, the audio back end says so at every start; the
    // audio layer already logs its fallback to the silent device.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("PulseAudioService:")))
        return;
    const QByteArray line =
        (context.category ? QByteArray(context.category) + ": " : QByteArray()) + message.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    if (type == QtFatalMsg)
        std::abort();
}

QCoro::Task<> runCommand(dz::AppServices &services, const dz::cli::CliCommand &command, QStringList args)
{
    co_await services.prepare();
    dz::cli::CliContext context(services, std::move(args));
    int code = 1;
    try {
        code = co_await command.run(context);
    } catch (const std::exception &e) {
        code = context.fail(QString::fromUtf8(e.what()), 1);
    }
    QCoreApplication::exit(code);
}

// `soundServerContacted` tells whether an audio device on the sound server was opened.
int run(int argc, char **argv, bool &soundServerContacted)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("duzuzuda"));
    QCoreApplication::setOrganizationName(QStringLiteral("duzuzuda"));
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("duzuzuda.*.info=false"));

    QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && args.first() == QLatin1String("--version")) {
        std::fprintf(stdout, "duzuzuda-cli %s\n", DUZUZUDA_VERSION);
        return 0;
    }
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printUsage(args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    dz::AppOptions options;
    if (auto error = dz::AppOptions::parse(args, options, true)) {
        std::fprintf(stderr, "duzuzuda-cli: %s\n", qPrintable(*error));
        return 2;
    }
    if (args.isEmpty()) {
        printUsage(stderr);
        return 2;
    }
    const QString name = args.takeFirst();
    const dz::cli::CliCommand *command = dz::cli::Registry::find(name);
    if (!command) {
        std::fprintf(stderr, "duzuzuda-cli: unknown command '%s' (see --help)\n", qPrintable(name));
        return 2;
    }
    if (args.contains(QLatin1String("--help"))) {
        std::fprintf(stdout, "usage: duzuzuda-cli [global options] %s\n", qPrintable(command->usage));
        return 0;
    }

    dz::AppServices services(options, dz::AppServices::Front::Cli);
    QTimer::singleShot(0, &app, [&] { runCommand(services, *command, args); });
    const int code = app.exec();
    soundServerContacted = services.soundServerContacted();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(logToStderr);
    bool soundServerContacted = false;
    const int code = run(argc, argv, soundServerContacted);
    std::fflush(stdout);
    std::fflush(stderr);
    // Everything of ours is torn down and written by now. Once an audio device was
    // opened, Qt 6.4 disconnects from PulseAudio in an exit handler without taking
    // its lock, which can abort the process; ending here skips that handler. Every
    // other command ends the ordinary way, so leak checkers see its exit.
    if (soundServerContacted)
        std::_Exit(code);
    return code;
}
