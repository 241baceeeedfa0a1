/*
 * Keeps what the user types into the sign-in and registration panels and runs the requests behind
 * their buttons. Each run function is a coroutine that awaits the AuthenticationManager and then
 * checks through a QPointer that its panel still exists before touching it. A refusal ends up in
 * the panel's error text, and the yielded bool tells the owning screen whether to move on.
 */
#include "AccountForms.h"

#include "AccountScreensLog.h"
#include "AccountTexts.h"
#include "account/AuthenticationManager.h"

#include <QPointer>

namespace dz {

AccountForm::AccountForm(QObject *parent) : UiElement(parent)
{ }

void AccountForm::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    emit emailChanged();
}

void AccountForm::setErrorText(const QString &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    emit errorTextChanged();
}

void AccountForm::onShown()
{
    setErrorText({});
    // Virtual, so a password form empties its password here as well.
    clearFields();
}

PasswordForm::PasswordForm(bool offersFacebook, QObject *parent) : AccountForm(parent), m_offersFacebook(offersFacebook)
{ }

void PasswordForm::setPassword(const QString &password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged();
}

void PasswordForm::clearFields()
{
    // The base version empties the e-mail; without this call it would survive the next showing.
    AccountForm::clearFields();
    setPassword({});
}

QCoro::Task<bool> PasswordForm::runFacebookLogin(AuthenticationManager &auth)
{
    QPointer<PasswordForm> self(this);
    const bool signedIn = co_await auth.FacebookLogin();
    // The panel may be destroyed during the wait. The result is a local of the coroutine, so it
    // can still be returned.
    if (!self)
        co_return signedIn;
    if (!signedIn)
        setErrorText(FACEBOOK_LOGIN_CANCELLED_TEXT);
    co_return signedIn;
}

LoginPanel::LoginPanel(Offers offers, QObject *parent) : PasswordForm(offers.facebook, parent), m_offers(offers)
{ }

QCoro::Task<bool> LoginPanel::runLogin(AuthenticationManager &auth)
{
    QPointer<LoginPanel> self(this);
    // Emptied before the wait, so an older refusal does not stand beside a running request.
    setErrorText({});
    const auto reply = co_await auth.EmailPasswordLogin(email(), password());
    if (!self || !reply)
        co_return false;
    if (reply->status == MessageStatus::error) {
        setErrorText(reply->GetErrorString());
        co_return false;
    }
    co_return true;
}

RegisterPanel::RegisterPanel(bool offersFacebook, bool offersAlreadyRegistered, QObject *parent)
    : PasswordForm(offersFacebook, parent), m_offersAlreadyRegistered(offersAlreadyRegistered)
{ }

QCoro::Task<bool> RegisterPanel::runRegistration(AuthenticationManager &auth)
{
    QPointer<RegisterPanel> self(this);
    setErrorText({});
    const auto registered = co_await auth.Register(email(), password());
    if (!self)
        co_return false;
    if (!registered) {
        qCCritical(lcAccountScreens) << "registration: the request failed";
        co_return false;
    }
    if (registered->status == MessageStatus::error) {
        setErrorText(registered->GetErrorString());
        co_return false;
    }
    // An edit made while the registration was under way reaches this sign-in, since both fields
    // are read after that wait.
    const auto signedIn = co_await auth.EmailPasswordLogin(email(), password());
    if (!self)
        co_return false;
    if (!signedIn) {
        qCCritical(lcAccountScreens) << "registration: the sign-in that follows it failed";
        co_return false;
    }
    // Stricter than runLogin: a notauthorized reply lets the screen go on there but yields false
    // here, without an error text.
    co_return signedIn->status == MessageStatus::ok;
}

} // namespace dz
