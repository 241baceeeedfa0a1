#pragma once
#include "ui/UiElement.h"

#include <QCoro/QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace dz {

class AuthenticationManager;
class ILoadingIndicator;

// The new-password screen opened from a reset link: the user types a new password, which
// goes to the server with the link's reset identifier.
class ResetPasswordCanvas : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen flow")
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString errorField READ errorField NOTIFY errorFieldChanged)
public:
    // loading: the indicator shown while the new password goes to the server.
    ResetPasswordCanvas(AuthenticationManager &auth, ILoadingIndicator &loading, QObject *parent = nullptr);

    // Sets the screen up for one reset identifier, kept for the life of the screen.
    void Initialize(const QString &resetId);

    QString password() const { return m_password; }
    void setPassword(const QString &password);
    QString errorField() const { return m_errorField; }

    Q_INVOKABLE void pressClose();
    Q_INVOKABLE void pressResetPassword();

signals:
    // The user closed the screen.
    void closeRequested();
    void passwordChanged();
    void errorFieldChanged();

private:
    QCoro::Task<> resetPassword();
    void setErrorField(const QString &text);

    AuthenticationManager &m_auth;
    ILoadingIndicator &m_loading;
    QString m_resetId;
    QString m_password;
    QString m_errorField;
};

} // namespace dz
