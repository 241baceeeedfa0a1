#pragma once
#include "ui/UiElement.h"

#include <QCoro/QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace dz {

class AuthenticationManager;
class CommunityPanel;
class IHealthStore;
class LoginPanel;
class OpenHyperlink;
class ProgressPanel;
class RegisterPanel;

// The account tab's main view: a menu of sub-panels and the sign-out button.
class AccountProfilePanel : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account tab")
    Q_PROPERTY(dz::UiElement *logoutButton READ logoutButton CONSTANT)
    Q_PROPERTY(dz::UiElement *enableHealthKitButton READ enableHealthKitButton CONSTANT)
public:
    explicit AccountProfilePanel(QObject *parent = nullptr);
    UiElement *logoutButton() const { return m_logout; }
    UiElement *enableHealthKitButton() const { return m_health; }

private:
    UiElement *m_logout;
    UiElement *m_health;
};

// The signed-in account's details; shows the profile's e-mail each time it becomes visible.
class AccountDetailsPanel : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account tab")
    Q_PROPERTY(QString emailField READ emailField NOTIFY emailFieldChanged)
public:
    AccountDetailsPanel(AuthenticationManager &auth, QObject *parent = nullptr);
    QString emailField() const { return m_email; }

signals:
    void emailFieldChanged();

protected:
    void onShown() override;

private:
    AuthenticationManager &m_auth;
    QString m_email;
};

// The content of the navigation bar's Account tab.
class AccountPanel : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigation screen")
    Q_MOC_INCLUDE("AccountForms.h")
    Q_MOC_INCLUDE("CommunityPanel.h")
    Q_MOC_INCLUDE("OpenHyperlink.h")
    Q_MOC_INCLUDE("ProgressPanel.h")
    Q_PROPERTY(dz::AccountProfilePanel *profilePanel READ profilePanel CONSTANT)
    Q_PROPERTY(dz::LoginPanel *loginPanel READ loginPanel CONSTANT)
    Q_PROPERTY(dz::RegisterPanel *registerPanel READ registerPanel CONSTANT)
    Q_PROPERTY(dz::AccountDetailsPanel *accountDetailsPanel READ accountDetailsPanel CONSTANT)
    Q_PROPERTY(dz::CommunityPanel *communityPanel READ communityPanel CONSTANT)
    Q_PROPERTY(dz::UiElement *termsAndConditionsPanel READ termsAndConditionsPanel CONSTANT)
    Q_PROPERTY(dz::UiElement *privacyPolicyPanel READ privacyPolicyPanel CONSTANT)
    Q_PROPERTY(dz::UiElement *reminderPanel READ reminderPanel NOTIFY reminderPanelChanged)
    Q_PROPERTY(dz::ProgressPanel *progressPanel READ progressPanel CONSTANT)
    Q_PROPERTY(dz::OpenHyperlink *hyperlinks READ hyperlinks CONSTANT)
    Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY versionLabelChanged)
public:
    // health: the device's health store, asked for the permission to record mindful minutes
    // (none: the request does nothing); community and hyperlinks: made by the caller and
    // adopted by the tab (none: inert ones); version: the application's version string.
    AccountPanel(AuthenticationManager &auth, IHealthStore *health, CommunityPanel *community,
                 OpenHyperlink *hyperlinks, const QString &version, QObject *parent = nullptr);

    AccountProfilePanel *profilePanel() const { return m_profile; }
    LoginPanel *loginPanel() const { return m_login; }
    RegisterPanel *registerPanel() const { return m_register; }
    AccountDetailsPanel *accountDetailsPanel() const { return m_details; }
    CommunityPanel *communityPanel() const { return m_community; }
    UiElement *termsAndConditionsPanel() const { return m_terms; }
    UiElement *privacyPolicyPanel() const { return m_privacy; }
    UiElement *reminderPanel() const { return m_reminder; }
    ProgressPanel *progressPanel() const { return m_progress; }
    OpenHyperlink *hyperlinks() const { return m_hyperlinks; }
    QString versionLabel() const { return m_version; }

    // The reminder settings panel, made elsewhere; the tab adopts it (a plain panel until then).
    void setReminderPanel(UiElement *panel);

    Q_INVOKABLE void pressBack();
    Q_INVOKABLE void pressReminder();
    Q_INVOKABLE void pressProgress();
    Q_INVOKABLE void pressAccountDetails();
    Q_INVOKABLE void pressCommunity();
    Q_INVOKABLE void pressTermsAndConditions();
    Q_INVOKABLE void pressPrivacyPolicy();
    Q_INVOKABLE void pressLogout();
    Q_INVOKABLE void pressEnableHealthKit();

signals:
    // The user asked for the account's details without being signed in: the welcome screen
    // offers the ways in.
    void signInRequested();
    // The user signed out.
    void signedOut();
    void reminderPanelChanged();
    void versionLabelChanged();

protected:
    void onShown() override;

private:
    void showOnly(UiElement *panel);
    QCoro::Task<> facebook(class PasswordForm *panel);
    QCoro::Task<> login();
    QCoro::Task<> registration();
    QCoro::Task<> logout();

    AuthenticationManager &m_auth;
    IHealthStore *m_health;
    AccountProfilePanel *m_profile;
    LoginPanel *m_login;
    RegisterPanel *m_register;
    AccountDetailsPanel *m_details;
    CommunityPanel *m_community;
    UiElement *m_terms;
    UiElement *m_privacy;
    UiElement *m_reminder;
    ProgressPanel *m_progress;
    OpenHyperlink *m_hyperlinks;
    QString m_versionString;
    QString m_version;
    bool m_shownOnce = false;
};

} // namespace dz
