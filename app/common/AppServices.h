#pragma once
#include "AppOptions.h"
#include "core/ApplicationLoader.h"
#include "core/FrameLoop.h"
#include "core/Platform.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <vector>

namespace dz {

class CacheUtils;
class IDeepLinkReceiver;
class LocalNotificationService;
class INotificationPresenter;
class ServerConnection;

// The composition root shared by the app and the CLI: builds the real platform
// services for the chosen options and the manager template list.
class AppServices {
public:
    enum class Front { App, Cli };
    AppServices(const AppOptions &options, Front front);
    ~AppServices();

    // Finishes what needs the event loop (choosing the credential backend).
    QCoro::Task<> prepare();

    const Platform &platform() const { return m_platform; }
    // The front end's own loading screen, for the managers made after this call.
    void setLoadingIndicator(ILoadingIndicator *loading) { m_platform.loading = loading; }
    FrameLoop &frames() { return *m_frames; }
    const AppOptions &options() const { return m_options; }
    // Whether an audio device on the sound server was opened (the CLI opens one
    // only when it plays aloud).
    bool soundServerContacted() const;

    // The local notification service (delivery runs and the pending store) and
    // what shows its notifications on the desktop.
    LocalNotificationService *notificationService() const;
    INotificationPresenter *notificationPresenter() const;

    // The run's picture cache (its revalidated paths last as long as the run); the screen
    // manager gives it the shared placeholder.
    CacheUtils &pictures() const;
    // Whether the server answers, as the app's requests tell (the app's only; none for the CLI).
    ServerConnection *connection() const;

    // The ordered manager templates of this front end.
    std::vector<ManagerTemplate> managerTemplates();

    // The app's deep-link receiver, started by the front end before anything else.
    void setDeepLinkReceiver(IDeepLinkReceiver *receiver) { m_platform.deepLinks = receiver; }
    // What a password-reset link opens (the screen flow's new-password screen).
    void setShowResetPassword(std::function<void(const QString &)> show) { m_showResetPassword = std::move(show); }

private:
    struct Impl;
    AppOptions m_options;
    Front m_front;
    std::unique_ptr<FrameLoop> m_frames;
    std::unique_ptr<Impl> d;
    Platform m_platform;
    std::function<void(const QString &)> m_showResetPassword;
};

} // namespace dz
