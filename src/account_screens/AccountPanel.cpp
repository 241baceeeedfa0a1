/*
 * Runs the account tab: a profile menu whose buttons swap it for one sub-panel, and pressBack,
 * which returns to the menu. Presses in the sign-in and registration panels arrive as signals and
 * start coroutines that await the server and then switch panels. The tab or its panels can be
 * destroyed during such a wait, so each coroutine checks a QPointer before it goes on. Each
 * showing of the tab starts again at the menu.
 */
#include "AccountPanel.h"

#include "AccountForms.h"
#include "AccountTexts.h"
#include "CommunityPanel.h"
#include "OpenHyperlink.h"
#include "ProgressPanel.h"
#include "account/AuthenticationManager.h"
#include "platform/system/IHealthStore.h"

#include <QPointer>

namespace dz {

AccountProfilePanel::AccountProfilePanel(QObject *parent)
    : UiElement(parent), m_logout(new UiElement(this)), m_health(new UiElement(this))
{ }

AccountDetailsPanel::AccountDetailsPanel(AuthenticationManager &auth, QObject *parent) : UiElement(parent), m_auth(auth)
{ }

void AccountDetailsPanel::onShown()
{
    // A profile without an address shows as an empty field.
    const QString email = m_auth.CurrentProfile().email.value_or(QString());
    if (m_email != email) {
        m_email = email;
        emit emailFieldChanged();
    }
}

// Creates the sub-panels as children of the tab, so they are destroyed with it, and wires their
// buttons. A caller that passes no community panel or hyperlinks still gets working objects, so
// the rest of the class uses both without null checks.
AccountPanel::AccountPanel(AuthenticationManager &auth, IHealthStore *health, CommunityPanel *community,
                           OpenHyperlink *hyperlinks, const QString &version, QObject *parent)
    : UiElement(parent), m_auth(auth), m_health(health), m_profile(new AccountProfilePanel(this)),
      // In the tab the sign-in panel has no reset button: the welcome screen offers that.
      m_login(new LoginPanel({true, true, false}, this)), m_register(new RegisterPanel(true, true, this)),
      m_details(new AccountDetailsPanel(auth, this)),
      m_community(community ? community : new CommunityPanel(nullptr, nullptr, nullptr)), m_terms(new UiElement(this)),
      m_privacy(new UiElement(this)), m_reminder(new UiElement(this)), m_progress(new ProgressPanel(auth, this)),
      m_hyperlinks(hyperlinks ? hyperlinks : new OpenHyperlink(nullptr)), m_versionString(version)
{
    // Takes ownership of both, whether they were passed in or made in the initializer list without
    // a parent.
    m_community->setParent(this);
    m_hyperlinks->setParent(this);
    // Shown by the navigation screen when the tab is chosen; every showing starts afresh.
    setVisible(false);
    // The profile panel is not in this list; onShown brings it up through showOnly.
    for (UiElement *panel :
         {static_cast<UiElement *>(m_login), static_cast<UiElement *>(m_register), static_cast<UiElement *>(m_details),
          static_cast<UiElement *>(m_community), m_terms, m_privacy, m_reminder, static_cast<UiElement *>(m_progress)})
        panel->setVisible(false);
    // The progress panel has its own way back, which takes the same route as the tab's.
    connect(m_progress, &ProgressPanel::backRequested, this, &AccountPanel::pressBack);

    // Each connection names its own panel, so a cancelled sign-in reports its error where the
    // button was pressed. The lambdas drop the returned task and the coroutine runs on by itself.
    connect(m_login, &LoginPanel::facebookLoginPressed, this, [this] { facebook(m_login); });
    connect(m_register, &RegisterPanel::facebookLoginPressed, this, [this] { facebook(m_register); });
    connect(m_login, &LoginPanel::loginPressed, this, [this] { login(); });
    connect(m_register, &RegisterPanel::registerPressed, this, [this] { registration(); });
    connect(m_login, &LoginPanel::createAccountPressed, this, [this] {
        m_login->Hide();
        m_register->Show();
    });
    connect(m_register, &RegisterPanel::alreadyRegisteredPressed, this, [this] {
        m_register->Hide();
        m_login->Show();
    });
}

void AccountPanel::setReminderPanel(UiElement *panel)
{
    // Passing the current panel again must stop here, since the code below would schedule it for
    // deletion while keeping it in use.
    if (!panel || panel == m_reminder)
        return;
    // The new panel takes over the old one's visibility, so a swap while the reminder is open does
    // not blank the tab.
    const bool shown = m_reminder->isVisible();
    // Deletion waits for the event loop, so the old panel still exists when reminderPanelChanged
    // tells the screen to let go of it.
    m_reminder->deleteLater();
    m_reminder = panel;
    m_reminder->setParent(this);
    m_reminder->setVisible(shown);
    emit reminderPanelChanged();
}

void AccountPanel::onShown()
{
    showOnly(m_profile);
    // Asked afresh at each showing, because the user may have signed in or out elsewhere since the
    // last one.
    m_profile->logoutButton()->setVisible(m_auth.LoggedIn());
    m_profile->enableHealthKitButton()->Hide();
    // The version does not change while the app runs, so the label is built once: "1.2" becomes
    // "Version 1.2".
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_version = VERSION_PREFIX + m_versionString;
        emit versionLabelChanged();
    }
}

// Hides the other sub-panels before showing the given one. The given panel is skipped, so one that
// is already visible is not hidden and shown again. A new sub-panel has to be added to this list,
// or it stays visible behind the menu after pressBack.
void AccountPanel::showOnly(UiElement *panel)
{
    for (UiElement *p : {static_cast<UiElement *>(m_details), static_cast<UiElement *>(m_community), m_terms, m_privacy,
                         static_cast<UiElement *>(m_login), static_cast<UiElement *>(m_register), m_reminder,
                         static_cast<UiElement *>(m_progress), static_cast<UiElement *>(m_profile)})
        if (p != panel)
            p->Hide();
    panel->Show();
}

void AccountPanel::pressBack()
{
    showOnly(m_profile);
}

void AccountPanel::pressReminder()
{
    // Hiding the profile alone is enough, as the menu is what the user pressed this in; the other
    // press methods rely on the same.
    m_profile->Hide();
    m_reminder->Show();
}

void AccountPanel::pressProgress()
{
    m_profile->Hide();
    m_progress->Show();
}

void AccountPanel::pressAccountDetails()
{
    // Without a sign-in there are no details to show; the menu stays as it is and the signal hands
    // over to the welcome screen.
    if (!m_auth.LoggedIn()) {
        emit signInRequested();
        return;
    }
    m_details->Show();
    m_profile->Hide();
}

void AccountPanel::pressCommunity()
{
    m_community->Show();
    m_profile->Hide();
}

void AccountPanel::pressTermsAndConditions()
{
    m_terms->Show();
    m_profile->Hide();
}

void AccountPanel::pressPrivacyPolicy()
{
    m_privacy->Show();
    m_profile->Hide();
}

void AccountPanel::pressLogout()
{
    logout();
}

void AccountPanel::pressEnableHealthKit()
{
    UiElement *button = m_profile->enableHealthKitButton();
    // Hidden before the request goes out, so a second press cannot ask again while the first is
    // unanswered.
    button->Hide();
    if (!m_health)
        return;
    // The callback holds a guarded button and the store's pointer instead of the tab, so an answer
    // that comes after the tab is gone does nothing.
    QPointer<UiElement> guard(button);
    IHealthStore *health = m_health;
    // The answer may never come; the button shows again only while the permission is undecided.
    health->RequestMindfulSessionAuthorization([guard, health](bool) {
        // The store's status decides, not the callback's bool: a refusal is a decision too and
        // keeps the button hidden.
        if (guard)
            guard->setVisible(health->MindfulSessionStatus() == IHealthStore::NotDetermined);
    });
}

QCoro::Task<> AccountPanel::facebook(PasswordForm *panel)
{
    QPointer<AccountPanel> self(this);
    QPointer<PasswordForm> form(panel);
    const bool signedIn = co_await panel->runFacebookLogin(m_auth);
    // Either may be gone after the wait: the tab itself or the panel that started the sign-in.
    if (!self || !form)
        co_return;
    // Exactly one of the two is visible afterwards: the profile after a sign-in, otherwise the
    // form with its cancelled text.
    form->setVisible(!signedIn);
    m_profile->setVisible(signedIn);
}

QCoro::Task<> AccountPanel::login()
{
    QPointer<AccountPanel> self(this);
    const bool goOn = co_await m_login->runLogin(m_auth);
    // On false the sign-in panel stays up, with the error text if the server refused.
    if (!self || !goOn)
        co_return;
    m_login->Hide();
    m_profile->Show();
}

QCoro::Task<> AccountPanel::registration()
{
    QPointer<AccountPanel> self(this);
    const bool signedIn = co_await m_register->runRegistration(m_auth);
    // An account that was registered but not signed in also ends here, leaving the registration
    // panel open.
    if (!self || !signedIn)
        co_return;
    m_register->Hide();
    m_profile->Show();
}

QCoro::Task<> AccountPanel::logout()
{
    QPointer<AccountPanel> self(this);
    const auto result = co_await m_auth.Logout();
    if (!self)
        co_return;
    // The device has signed out either way: the tab agrees with the account details. Only a
    // sign-out the server answered rebuilds home for the new anonymous account.
    m_profile->logoutButton()->Hide();
    if (result)
        emit signedOut();
}

} // namespace dz
