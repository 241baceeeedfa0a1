#pragma once
#include "ui/UiElement.h"

#include <QCoro/QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace dz {

class AuthenticationManager;
class ForgotPasswordPanel;
class ILoadingIndicator;
class LoginPanel;
class RegisterPanel;

// The first screen of a new installation: go on without an account, sign in (social or
// e-mail), register, or ask for a password reset. Every successful way out is reported by a
// signal; the screen flow closes it and records that the terms are accepted.
class WelcomeCanvas : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen flow")
    Q_MOC_INCLUDE("AccountForms.h")
    Q_PROPERTY(dz::UiElement *startPanel READ startPanel CONSTANT)
    Q_PROPERTY(dz::LoginPanel *loginPanel READ loginPanel CONSTANT)
    Q_PROPERTY(dz::RegisterPanel *registerPanel READ registerPanel CONSTANT)
    Q_PROPERTY(dz::ForgotPasswordPanel *forgotPasswordPanel READ forgotPasswordPanel CONSTANT)
public:
    // loading: the indicator shown while a password-reset request waits for the server.
    WelcomeCanvas(AuthenticationManager &auth, ILoadingIndicator &loading, QObject *parent = nullptr);

    UiElement *startPanel() const { return m_start; }
    LoginPanel *loginPanel() const { return m_login; }
    RegisterPanel *registerPanel() const { return m_register; }
    ForgotPasswordPanel *forgotPasswordPanel() const { return m_forgot; }

    // Hides the start, registration and reset panels and shows the sign-in panel.
    Q_INVOKABLE void ShowLogin();

    // The start panel's buttons and the sub-panels' back buttons.
    Q_INVOKABLE void pressContinue();
    Q_INVOKABLE void pressFacebook();
    Q_INVOKABLE void pressSignIn();
    Q_INVOKABLE void pressSignUp();
    Q_INVOKABLE void pressLoginBack();
    Q_INVOKABLE void pressRegisterBack();
    Q_INVOKABLE void pressForgotPasswordBack();

signals:
    // The user went on without an account.
    void continueRequested();
    // The user signed in or registered.
    void signedIn();

private:
    QCoro::Task<> facebook();
    QCoro::Task<> login();
    QCoro::Task<> registration();
    QCoro::Task<> forgot();

    AuthenticationManager &m_auth;
    ILoadingIndicator &m_loading;
    UiElement *m_start;
    LoginPanel *m_login;
    RegisterPanel *m_register;
    ForgotPasswordPanel *m_forgot;
};

} // namespace dz
