/*
 * Lets a command bring up the application without screens, write results and errors, and read a
 * secret from standard input. The loader is created by the first start-up call and kept until the
 * context goes, so a later call just returns the outcome. Results go to stdout, prompts and errors
 * to stderr, so a script can parse stdout alone. Commands sit in one process-wide list, filled
 * through the registry and searched by name.
 */
#include "CliCommand.h"
#include "CliLog.h"
#include "common/AppServices.h"
#include "core/ApplicationLoader.h"
#include "reminders/NotificationManager.h"

#include <QCoro/QCoroSignal>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace dz::cli {

CliContext::CliContext(AppServices &services, QStringList a) : args(std::move(a)), m_services(services)
{ }

CliContext::~CliContext()
{
    delete m_loader; // the managers go before the services they use
}

const Platform &CliContext::platform() const
{
    return m_services.platform();
}

FrameLoop &CliContext::frames()
{
    return m_services.frames();
}

QCoro::Task<bool> CliContext::startUp()
{
    if (!m_loader) {
        m_loader = new ApplicationLoader(m_services.platform().audio, m_services.managerTemplates());
        ApplicationLoader *loader = m_loader;
        loader->Start();
        // Start-up may finish inside Start(); the signal is awaited only when it did not,
        // so no waiting operation is left behind.
        if (!loader->isLoaded())
            co_await qCoro(loader, &ApplicationLoader::OnLoaded);
        // The daily notifications are scheduled after start-up; a command ends after them.
        NotificationManager *notifications = NotificationManager::Instance;
        // Awaited only while scheduling is under way, since a signal that has already been sent
        // would leave the command waiting.
        if (notifications && notifications->isScheduling())
            co_await qCoro(notifications, &NotificationManager::schedulingFinished);
    }
    co_return !m_loader->hasFailed();
}

void CliContext::printJson(const nlohmann::json &object)
{
    // Invalid UTF-8 in a string is replaced instead of throwing, and the indent of -1 keeps the
    // object on one line.
    const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int CliContext::fail(const QString &message, int code)
{
    const QByteArray line = QStringLiteral("duzuzuda-cli: %1\n").arg(message).toLocal8Bit();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
    return code;
}

namespace {

// The terminal's settings while echo is off, so that Ctrl-C gives the echo back.
struct termios savedTerminal;
volatile std::sig_atomic_t echoOff = 0;

void restoreEchoAndRaise(int signal)
{
    if (echoOff)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    // With the default action back, raising the signal again ends the process by that signal,
    // which its parent can see.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

QString CliContext::readSecretLine(const QString &prompt)
{
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    using Handler = void (*)(int);
    Handler oldInt = nullptr, oldTerm = nullptr, oldHup = nullptr;
    if (terminal) {
        oldInt = std::signal(SIGINT, restoreEchoAndRaise);
        oldTerm = std::signal(SIGTERM, restoreEchoAndRaise);
        oldHup = std::signal(SIGHUP, restoreEchoAndRaise);
        // Echo goes off before the prompt shows, so nothing typed after it is echoed.
        struct termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // The Enter key still moves the cursor to a new line, although the other typed characters
        // stay hidden.
        quiet.c_lflag |= ECHONL;
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0)
            echoOff = 1;
        const QByteArray text = prompt.toLocal8Bit();
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
        std::fflush(stderr);
    }
    std::string line;
    // The outcome is kept rather than acted on at once, so the terminal and handlers are restored
    // even at end of input.
    const bool read = bool(std::getline(std::cin, line));
    if (terminal) {
        if (echoOff)
            tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        echoOff = 0;
        std::signal(SIGINT, oldInt);
        std::signal(SIGTERM, oldTerm);
        std::signal(SIGHUP, oldHup);
    }
    if (!read)
        return {};
    // getline removes just the "\n", so "abc\r\n" from a pipe would otherwise give "abc\r".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

bool Registry::add(CliCommand command)
{
    const_cast<QList<CliCommand> &>(all()).append(std::move(command));
    return true;
}

const QList<CliCommand> &Registry::all()
{
    // Built on first use, so registrations made by static variables in other files work whatever
    // order those files are initialised in.
    static QList<CliCommand> commands;
    return commands;
}

const CliCommand *Registry::find(const QString &name)
{
    // The name must match exactly, case included; of two commands with the same name the first
    // registered is found.
    for (const CliCommand &c : all())
        if (c.name == name)
            return &c;
    return nullptr;
}

} // namespace dz::cli
