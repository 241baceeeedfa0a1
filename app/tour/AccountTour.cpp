/*
 * Steps the account screens by calling their panels' own methods, with a picture at each stop.
 * accountWelcome runs from firstStart while the welcome screen is still up, accountTab later in
 * the same walk, and accountProgress at the end of playSessions, once the completion screen has
 * closed. A missing screen or a timed-out wait adds to m_failures, which decides the walk's exit
 * code, and the walk goes on.
 */
#include "TourSteps.h"

#include "account/AuthenticationManager.h"
#include "account_screens/AccountForms.h"
#include "account_screens/AccountPanel.h"
#include "account_screens/ResetPasswordCanvas.h"
#include "account_screens/WelcomeCanvas.h"
#include "screens/NavigationCanvas.h"
#include "flow/UserInterfaceManager.h"

#include <QDateTime>
#include <cstdio>

namespace dz::tour {

// The welcome screen's panels, each with the outcome of a try against the server.
void Tour::accountWelcome()
{
    // The cast gives null both when no welcome screen exists and when another type stands in its
    // place. Either way firstStart still closes the screen after this returns.
    auto *welcome = qobject_cast<WelcomeCanvas *>(UserInterfaceManager::Instance->welcome());
    if (!welcome) {
        std::fprintf(stderr, "screenshots: the welcome screen is the stand-in\n");
        ++m_failures;
        return;
    }
    welcome->pressSignIn();
    welcome->loginPanel()->setEmail(QStringLiteral("nobody@example.org"));
    welcome->loginPanel()->setPassword(QStringLiteral("not the password"));
    welcome->loginPanel()->pressLogin();
    // The refusal arrives through the event loop that waitFor keeps running. After 10 seconds a
    // failure is counted and the picture is taken anyway.
    waitFor([&] { return !welcome->loginPanel()->errorText().isEmpty(); }, 10, "the sign-in refusal");
    shoot(QStringLiteral("02a-welcome-sign-in-error"));

    welcome->loginPanel()->pressForgotPassword();
    welcome->forgotPasswordPanel()->setEmail(QStringLiteral("nobody@example.org"));
    welcome->forgotPasswordPanel()->pressForgot();
    waitFor([&] { return !welcome->forgotPasswordPanel()->errorText().isEmpty(); }, 10, "the reset request");
    shoot(QStringLiteral("02b-welcome-forgot-password"));
    // The reset panel was opened from the sign-in panel, so it is left first, then the sign-in
    // panel, before sign-up is pressed.
    welcome->pressForgotPasswordBack();
    welcome->pressLoginBack();

    welcome->pressSignUp();
    welcome->registerPanel()->setEmail(QStringLiteral("not an address"));
    welcome->registerPanel()->setPassword(QStringLiteral("short"));
    welcome->registerPanel()->pressRegister();
    waitFor([&] { return !welcome->registerPanel()->errorText().isEmpty(); }, 10, "the registration refusal");
    shoot(QStringLiteral("02c-welcome-register-error"));
    welcome->pressRegisterBack();
}

// The account tab: signed out, then registered in its own panel, and each sub-panel; then
// the new-password screen a reset link opens.
void Tour::accountProgress()
{
    NavigationCanvas *nav = UserInterfaceManager::Instance->navigation();
    auto *tab = nav ? qobject_cast<AccountPanel *>(nav->accountPanel()) : nullptr;
    // No failure is counted here: accountTab runs earlier in the walk and has already counted the
    // same missing panel.
    if (!tab)
        return;
    nav->tapAccount();
    settle(0.4);
    tab->pressProgress();
    settle(0.5);
    shoot(QStringLiteral("25-account-progress"));
    tab->pressBack();
    nav->tapHome();
    settle(0.3);
}

void Tour::accountTab()
{
    auto *ui = UserInterfaceManager::Instance;
    NavigationCanvas *nav = ui->navigation();
    auto *tab = nav ? qobject_cast<AccountPanel *>(nav->accountPanel()) : nullptr;
    if (!tab) {
        std::fprintf(stderr, "screenshots: the account tab is the stand-in\n");
        ++m_failures;
        return;
    }
    nav->tapAccount();
    settle(0.6);
    shoot(QStringLiteral("11-account"));

    // The profile panel is hidden by hand, so its return to view below shows that the registration
    // went through.
    tab->profilePanel()->Hide();
    tab->registerPanel()->Show();
    tab->registerPanel()->setEmail(QStringLiteral("tour-%1@example.org").arg(QDateTime::currentSecsSinceEpoch()));
    tab->registerPanel()->setPassword(QStringLiteral("a calm long password"));
    settle(0.3);
    shoot(QStringLiteral("12-account-register"));
    tab->registerPanel()->pressRegister();
    waitFor([&] { return tab->profilePanel()->isVisible() && AuthenticationManager::Instance->LoggedIn(); }, 15,
            "the registration in the tab");
    nav->tapHome();
    settle(0.3);
    nav->tapAccount();
    settle(0.6);
    shoot(QStringLiteral("13-account-signed-in"));

    // Picture names are paired with the action that opens each panel. The loop presses back after
    // each one, so the next opens from the tab itself.
    const QList<QPair<QString, std::function<void()>>> panels{
        {QStringLiteral("14-account-details"), [tab] { tab->pressAccountDetails(); }},
        {QStringLiteral("15-account-community"), [tab] { tab->pressCommunity(); }},
        {QStringLiteral("16-account-terms"), [tab] { tab->pressTermsAndConditions(); }},
        {QStringLiteral("17-account-privacy"), [tab] { tab->pressPrivacyPolicy(); }},
        {QStringLiteral("18-account-reminder"), [tab] { tab->pressReminder(); }},
    };
    for (const auto &[name, open] : panels) {
        open();
        settle(0.4);
        shoot(name);
        tab->pressBack();
    }

    ui->ShowResetPasswordScreen(QStringLiteral("tour"));
    auto *reset = qobject_cast<ResetPasswordCanvas *>(ui->resetPassword());
    if (reset) {
        // No password is entered before the press, so the picture shows how the screen answers an
        // untouched form.
        reset->pressResetPassword();
        settle(0.4);
        shoot(QStringLiteral("19-reset-password"));
    } else {
        std::fprintf(stderr, "screenshots: the new-password screen is the stand-in\n");
        ++m_failures;
    }
    ui->CloseResetPasswordScreen();
}

} // namespace dz::tour
