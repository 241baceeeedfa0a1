#include "WelcomeCanvas.h"

#include "AccountForms.h"
#include "AccountTexts.h"
#include "account/AuthenticationManager.h"
#include "platform/system/ILoadingIndicator.h"

#include <QPointer>

namespace dz {

WelcomeCanvas::WelcomeCanvas(AuthenticationManager &auth, ILoadingIndicator &loading, QObject *parent)
    : UiElement(parent), m_auth(auth), m_loading(loading), m_start(new UiElement(this)),
      // Here the sign-in panel's social and create-account buttons have no action of their
      // own, and the registration panel's neither: the start panel offers those ways.
      m_login(new LoginPanel({false, false, true}, this)), m_register(new RegisterPanel(false, false, this)),
      m_forgot(new ForgotPasswordPanel(this))
{
    m_login->setVisible(false);
    m_register->setVisible(false);
    m_forgot->setVisible(false);
    connect(m_login, &LoginPanel::loginPressed, this, [this] { login(); });
    connect(m_login, &LoginPanel::forgotPasswordPressed, this, [this] {
        m_forgot->Show();
        m_login->Hide();
    });
    connect(m_register, &RegisterPanel::registerPressed, this, [this] { registration(); });
    connect(m_forgot, &ForgotPasswordPanel::forgotPressed, this, [this] { forgot(); });
}

void WelcomeCanvas::ShowLogin()
{
    m_start->Hide();
    m_register->Hide();
    m_forgot->Hide();
    m_login->Show();
}

void WelcomeCanvas::pressContinue()
{
    // The flow destroys this screen: nothing may run here after the signal.
    emit continueRequested();
}

void WelcomeCanvas::pressFacebook()
{
    facebook();
}

void WelcomeCanvas::pressSignIn()
{
    m_login->Show();
    m_start->Hide();
    m_register->Hide();
}

void WelcomeCanvas::pressSignUp()
{
    m_register->Show();
    m_start->Hide();
    m_login->Hide();
}

void WelcomeCanvas::pressLoginBack()
{
    m_start->Show();
    m_login->Hide();
    m_register->Hide();
}

void WelcomeCanvas::pressRegisterBack()
{
    pressLoginBack();
}

void WelcomeCanvas::pressForgotPasswordBack()
{
    m_login->Show();
    m_forgot->Hide();
}

QCoro::Task<> WelcomeCanvas::facebook()
{
    QPointer<WelcomeCanvas> self(this);
    // The error goes to the sign-in panel even while it is hidden; no panel changes.
    const bool in = co_await m_login->runFacebookLogin(m_auth);
    if (self && in)
        emit signedIn();
}

QCoro::Task<> WelcomeCanvas::login()
{
    QPointer<WelcomeCanvas> self(this);
    const bool goOn = co_await m_login->runLogin(m_auth);
    if (self && goOn)
        emit signedIn();
}

QCoro::Task<> WelcomeCanvas::registration()
{
    QPointer<WelcomeCanvas> self(this);
    const bool in = co_await m_register->runRegistration(m_auth);
    if (self && in)
        emit signedIn();
}

QCoro::Task<> WelcomeCanvas::forgot()
{
    QPointer<WelcomeCanvas> self(this);
    m_loading.ShowLoadingScreen();
    const bool reachedServer = co_await m_auth.ResetPassword(m_forgot->email());
    if (!self)
        co_return;
    // The same text for every request the server answered, whatever it said (the answer does
    // not tell whether the address has an account); a request that never got there says so.
    m_loading.HideLoadingScreen();
    m_forgot->setErrorText(reachedServer ? RESET_INSTRUCTIONS_SENT_TEXT : RESET_NOT_SENT_TEXT);
}

} // namespace dz
