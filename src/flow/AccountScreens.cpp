#include "flow/AccountScreens.h"

#include "account/AuthenticationManager.h"
#include "account_screens/AccountPanel.h"
#include "account_screens/CommunityPanel.h"
#include "account_screens/OpenHyperlink.h"
#include "account_screens/ResetPasswordCanvas.h"
#include "account_screens/WelcomeCanvas.h"
#include "ScreenInterfaces.h"
#include "reminders/ReminderPanel.h"
#include "session/HealthKitManager.h"

namespace dz {

namespace {

// The welcome and new-password screens as the screen flow knows top-level screens.
class WelcomeScreen : public WelcomeCanvas, public IWelcomeScreen {
public:
    using WelcomeCanvas::WelcomeCanvas;
    void ShowLogin() override { WelcomeCanvas::ShowLogin(); }
};

class NewPasswordScreen : public ResetPasswordCanvas, public IResetPasswordScreen {
public:
    using ResetPasswordCanvas::ResetPasswordCanvas;
    void Initialize(const QString &resetId) override { ResetPasswordCanvas::Initialize(resetId); }
};

} // namespace

QString applicationVersion()
{
    return QStringLiteral(DUZUZUDA_VERSION);
}

void addAccountScreenTemplates(ScreenTemplates &templates, const Platform &platform)
{
    // Made after start-up, so the account manager is there; without it the stand-in stays.
    // The screen flow that makes them is the flow they call.
    templates.welcome = [](UserInterfaceManager &flow) -> UiElement * {
        auto *auth = AuthenticationManager::Instance;
        return auth ? new WelcomeScreen(*auth, flow) : nullptr;
    };
    templates.resetPassword = [](UserInterfaceManager &flow) -> UiElement * {
        auto *auth = AuthenticationManager::Instance;
        return auth ? new NewPasswordScreen(*auth, flow) : nullptr;
    };
    templates.accountPanel = [platform](UserInterfaceManager &flow) -> UiElement * {
        auto *auth = AuthenticationManager::Instance;
        if (!auth)
            return nullptr;
        AccountPanel::Services services;
        services.auth = auth;
        services.flow = &flow;
        services.community = new CommunityPanel(platform.urls, platform.settings, platform.frames);
        services.hyperlinks = new OpenHyperlink(platform.urls);
        services.health.status = [] { return HealthKitManager::Instance ? HealthKitManager::Instance->Status() : 0; };
        services.health.enable = [](std::function<void(bool)> done) {
            if (HealthKitManager::Instance)
                HealthKitManager::Instance->EnableHealthKit(std::move(done));
        };
        services.version = applicationVersion();
        auto *tab = new AccountPanel(std::move(services));
        auto *reminders = new ReminderPanel(platform);
        tab->setReminderPanel(reminders);
        QObject::connect(reminders, &ReminderPanel::backRequested, tab, &AccountPanel::pressBack);
        return tab;
    };
}

} // namespace dz
