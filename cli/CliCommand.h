#pragma once
#include "core/FrameLoop.h"
#include "core/Platform.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>

namespace dz {
class ApplicationLoader;
class AppServices;
} // namespace dz

namespace dz::cli {

// What a command gets: its arguments, the platform services, and the headless start-up.
class CliContext {
public:
    CliContext(AppServices &services, QStringList args);
    ~CliContext();

    QStringList args; // the command's own arguments
    const Platform &platform() const;
    FrameLoop &frames();
    AppServices &services() { return m_services; }

    // Runs the application start-up (loader + managers, no screens) to OnLoaded.
    // False when start-up failed (a manager's operation failed).
    QCoro::Task<bool> startUp();

    // Prints one JSON object on stdout (one line).
    void printJson(const nlohmann::json &object);
    // Prints a one-line error on stderr and returns `code` for the command to return.
    int fail(const QString &message, int code = 1);
    // One line from standard input, without its line break (for passwords). On a
    // terminal the prompt goes to stderr and the typed text is not echoed.
    QString readSecretLine(const QString &prompt);

private:
    AppServices &m_services;
    ApplicationLoader *m_loader = nullptr;
};

using CommandFunction = std::function<QCoro::Task<int>(CliContext &)>;

struct CliCommand {
    QString name;
    QString usage;
    CommandFunction run;
};

class Registry {
public:
    static bool add(CliCommand command);
    static const QList<CliCommand> &all();
    static const CliCommand *find(const QString &name);
};

} // namespace dz::cli

#define DZ_CLI_CONCAT_INNER(a, b) a##b
#define DZ_CLI_CONCAT(a, b) DZ_CLI_CONCAT_INNER(a, b)
// Registers a command: DZ_CLI_COMMAND("keep", "keep ID  toggle the offline mark", keepCommand);
#define DZ_CLI_COMMAND(name, usage, fn)                                                                                \
    static const bool DZ_CLI_CONCAT(dzCliRegistered_, __LINE__) =                                                      \
        ::dz::cli::Registry::add({QStringLiteral(name), QStringLiteral(usage), fn})
