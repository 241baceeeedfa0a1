#include "ResetPasswordCanvas.h"

#include "AccountTexts.h"
#include "account/AuthenticationManager.h"
#include "platform/system/ILoadingIndicator.h"

#include <QPointer>

namespace dz {

ResetPasswordCanvas::ResetPasswordCanvas(AuthenticationManager &auth, ILoadingIndicator &loading, QObject *parent)
    : UiElement(parent), m_auth(auth), m_loading(loading)
{ }

void ResetPasswordCanvas::Initialize(const QString &resetId)
{
    m_resetId = resetId;
}

void ResetPasswordCanvas::setPassword(const QString &password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged();
}

void ResetPasswordCanvas::setErrorField(const QString &text)
{
    if (m_errorField == text)
        return;
    m_errorField = text;
    emit errorFieldChanged();
}

void ResetPasswordCanvas::pressClose()
{
    // The flow destroys this screen: nothing may run here after the signal.
    emit closeRequested();
}

void ResetPasswordCanvas::pressResetPassword()
{
    resetPassword();
}

QCoro::Task<> ResetPasswordCanvas::resetPassword()
{
    if (m_password.isEmpty()) {
        setErrorField(ENTER_PASSWORD_TEXT);
        co_return;
    }
    QPointer<ResetPasswordCanvas> self(this);
    m_loading.ShowLoadingScreen();
    // The change's own request decides the text: after a failed request the operation's
    // value is only whether the server answers at all, which says nothing about the change.
    const auto change = co_await m_auth.SendPasswordChange(m_resetId, m_password);
    if (!self)
        co_return;
    m_loading.HideLoadingScreen();
    // A password refused for a reason the server gives (the link still works) shows that reason.
    setErrorField(change.changed                  ? PASSWORD_CHANGED_TEXT
                      : !change.refusal.isEmpty() ? change.refusal
                                                  : PASSWORD_NOT_CHANGED_TEXT);
}

} // namespace dz
