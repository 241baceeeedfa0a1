/*
 * Fills in the screen flow's factories for the welcome screen, the new-password screen and the
 * account tab. Each factory looks up the account manager when it runs, builds its screen around
 * it, and connects the screen's signals to the flow, so that the screens ask for navigation and
 * the flow carries it out. Two small adapter classes add the flow's interfaces to the canvases.
 */
#include "flow/AccountScreens.h"

#include "account/AuthenticationManager.h"
#include "account_screens/AccountPanel.h"
#include "account_screens/CommunityPanel.h"
#include "account_screens/OpenHyperlink.h"
#include "account_screens/ResetPasswordCanvas.h"
#include "account_screens/WelcomeCanvas.h"
#include "ScreenInterfaces.h"
#include "reminders/NotificationManager.h"
#include "reminders/ReminderPanel.h"

namespace dz {

namespace {

// The welcome and new-password screens as the screen flow knows top-level screens.
class WelcomeScreen : public WelcomeCanvas, public IWelcomeScreen {
public:
    using WelcomeCanvas::WelcomeCanvas;
    // The class name is needed in the call: a plain ShowLogin() would call this override again
    // without end.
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
    // The screen flow that makes them shows their loading indicator and acts on their signals.
    templates.welcome = [](UserInterfaceManager &flow) -> UiElement * {
        // Looked up on each call, not captured, so the screen is built on the manager that is live
        // at that moment.
        auto *auth = AuthenticationManager::Instance;
        if (!auth)
            return nullptr;
        auto *screen = new WelcomeScreen(*auth, flow);
        QObject::connect(screen, &WelcomeCanvas::continueRequested, &flow, &UserInterfaceManager::CloseWelcomeScreen);
        // Signing in also resets the navigation, before the screen closes; continuing without it
        // just closes the screen.
        QObject::connect(screen, &WelcomeCanvas::signedIn, &flow, [&flow] {
            flow.ResetNavigation();
            flow.CloseWelcomeScreen();
        });
        return screen;
    };
    templates.resetPassword = [](UserInterfaceManager &flow) -> UiElement * {
        auto *auth = AuthenticationManager::Instance;
        if (!auth)
            return nullptr;
        auto *screen = new NewPasswordScreen(*auth, flow);
        QObject::connect(screen, &ResetPasswordCanvas::closeRequested, &flow,
                         &UserInterfaceManager::CloseResetPasswordScreen);
        return screen;
    };
    // Platform is captured by value because the factory runs after this function has returned,
    // when the caller's reference may be gone. The copied pointers still lead to the same
    // services.
    templates.accountPanel = [platform](UserInterfaceManager &flow) -> UiElement * {
        auto *auth = AuthenticationManager::Instance;
        if (!auth)
            return nullptr;
        auto *tab = new AccountPanel(*auth, platform.health,
                                     new CommunityPanel(platform.urls, platform.settings, platform.frames),
                                     new OpenHyperlink(platform.urls), applicationVersion());
        QObject::connect(tab, &AccountPanel::signInRequested, &flow, &UserInterfaceManager::OpenWelcomeScreen);
        QObject::connect(tab, &AccountPanel::signedOut, &flow, &UserInterfaceManager::ResetNavigation);
        auto *reminders = new ReminderPanel(platform);
        tab->setReminderPanel(reminders);
        QObject::connect(reminders, &ReminderPanel::backRequested, tab, &AccountPanel::pressBack);
        // The tab is the connection's context, so the link ends with it. The notification manager
        // is looked up at each change; with none alive, the change is not passed on.
        QObject::connect(reminders, &ReminderPanel::dailyMomentsChanged, tab, [](bool on) {
            if (NotificationManager::Instance)
                NotificationManager::Instance->SetDailyMoments(on);
        });
        return tab;
    };
}

} // namespace dz
