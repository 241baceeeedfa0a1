/*
 * Stores, clears and shows the service addresses kept in the settings store. The arguments are
 * read and checked in full before anything is written, so a bad one leaves the store unchanged.
 */
#include "CliCommand.h"

#include "common/AppOptions.h"
#include "platform/storage/ISettingsStore.h"

namespace {

using nlohmann::json;

std::string utf8(const QString &s)
{
    return s.toStdString();
}

// Null means that nothing is stored under the key, which keeps it apart from a stored empty
// string.
json storedOrNull(const dz::ISettingsStore &settings, const char *key)
{
    const QString k = QString::fromLatin1(key);
    return settings.hasKey(k) ? json(utf8(settings.getString(k))) : json(nullptr);
}

// settings [--server URL] [--content URL] [--clear]: stores the server and content
// addresses that the app and the CLI use when no option or environment names them.
QCoro::Task<int> settingsCommand(dz::cli::CliContext &ctx)
{
    dz::ISettingsStore &settings = *ctx.platform().settings;
    const QString serverKey = QString::fromLatin1(dz::AppOptions::SETTINGS_SERVER_URL);
    const QString contentKey = QString::fromLatin1(dz::AppOptions::SETTINGS_CONTENT_URL);
    QList<QPair<QString, QString>> writes;
    bool clear = false;
    for (int i = 0; i < ctx.args.size(); ++i) {
        const QString &a = ctx.args[i];
        if (a == QLatin1String("--clear")) {
            clear = true;
            continue;
        }
        const bool server = a == QLatin1String("--server");
        if ((!server && a != QLatin1String("--content")) || i + 1 >= ctx.args.size())
            co_return ctx.fail(QStringLiteral("usage: settings [--server URL] [--content URL] [--clear]"), 2);
        // The option consumes the next argument as its value. All trailing slashes are dropped
        // before the check, so "host//" is treated as "host".
        QString value = ctx.args[++i];
        while (value.endsWith(QLatin1Char('/')))
            value.chop(1);
        if (auto error = dz::checkServiceAddress(value))
            co_return ctx.fail(*error, 2);
        writes.append({server ? serverKey : contentKey, value});
    }
    // Clearing comes before writing wherever "--clear" stood, so together with "--server" it
    // leaves just the new server address.
    if (clear) {
        settings.deleteKey(serverKey);
        settings.deleteKey(contentKey);
    }
    for (const auto &[key, value] : writes)
        settings.setString(key, value);
    if (clear || !writes.isEmpty())
        settings.save();

    // The addresses in use are printed beside the stored ones, since an option or the environment
    // can make them differ.
    const dz::AppConfig &config = ctx.platform().config;
    ctx.printJson({{"server", utf8(config.serverUrl)},
                   {"content", utf8(config.contentHost)},
                   {"storedServer", storedOrNull(settings, dz::AppOptions::SETTINGS_SERVER_URL)},
                   {"storedContent", storedOrNull(settings, dz::AppOptions::SETTINGS_CONTENT_URL)}});
    co_return 0;
}

} // namespace

DZ_CLI_COMMAND("settings", "settings [--server URL] [--content URL] [--clear]  show or store the service addresses",
               settingsCommand);
