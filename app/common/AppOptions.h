#pragma once
#include "core/AppConfig.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace dz {

// Options shared by the app and the CLI. Precedence: command line, then the
// environment (DUZUZUDA_DATA_DIR, DUZUZUDA_SERVER, DUZUZUDA_CONTENT,
// DUZUZUDA_OFFLINE), then the settings store (SERVER_URL, CONTENT_URL), then defaults.
struct AppOptions {
    QString dataDir;
    std::optional<QString> server; // from the command line or environment
    std::optional<QString> content;
    bool offline = false;
    // The social sign-in provider (app only): its authorisation and token endpoints and
    // the app's client id there; unset ones come from the settings, then the defaults.
    std::optional<QString> socialAuthorize; // --social-authorize, DUZUZUDA_SOCIAL_AUTHORIZE
    std::optional<QString> socialToken; // --social-token, DUZUZUDA_SOCIAL_TOKEN
    std::optional<QString> socialClientId; // --social-client-id, DUZUZUDA_SOCIAL_CLIENT_ID
    bool frameTimes = false; // the app's frame-time overlay (--frame-times)

    static constexpr const char *SETTINGS_SERVER_URL = "SERVER_URL";
    static constexpr const char *SETTINGS_CONTENT_URL = "CONTENT_URL";

    // Takes the global options off the front of args (or anywhere, for the app);
    // returns an error message for a bad option.
    static std::optional<QString> parse(QStringList &args, AppOptions &out, bool globalOnlyBeforeCommand);
    static QString usage();
    static QString defaultDataDir();

    // The app's whole command line (argv as main() has it), read before any window system
    // is contacted, so that --help, --version and a wrong option need no display. Qt's own
    // window-system options (-platform NAME, -display X, -reverse, ...) are left for Qt; a
    // duzuzuda:// link goes to `links`. Returns the exit status when the app ends at once,
    // after printing: 0 after --help or --version, 2 after an unknown option or argument.
    static std::optional<int> parseApp(int argc, const char *const *argv, const QString &version, AppOptions &out,
                                       QStringList &links);
    static QString appUsage();
};

// Checks a server or content address: http(s) only, https unless the host is loopback.
std::optional<QString> checkServiceAddress(const QString &url);

} // namespace dz
