#pragma once
#include "ui/UiElement.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace dz {

class AuthenticationManager;

// A panel with an e-mail field and an error text; whenever it becomes visible it empties
// its fields and its error text.
class AccountForm : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen")
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString errorText READ errorText WRITE setErrorText NOTIFY errorTextChanged)
public:
    explicit AccountForm(QObject *parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString errorText() const { return m_errorText; }
    void setErrorText(const QString &text);

signals:
    void emailChanged();
    void errorTextChanged();

protected:
    void onShown() override;
    virtual void clearFields() { setEmail({}); }

private:
    QString m_email;
    QString m_errorText;
};

// An account form with a password field too (hidden as typed in the screen design).
class PasswordForm : public dz::AccountForm {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen")
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool offersFacebook READ offersFacebook CONSTANT)
public:
    PasswordForm(bool offersFacebook, QObject *parent = nullptr);

    QString password() const { return m_password; }
    void setPassword(const QString &password);
    bool offersFacebook() const { return m_offersFacebook; }

    Q_INVOKABLE void pressFacebookLogin() { emit facebookLoginPressed(); }

    // The social sign-in; a false result puts "Facebook login cancelled" into this panel's
    // error text, whether it is shown or not. Yields the result.
    QCoro::Task<bool> runFacebookLogin(AuthenticationManager &auth);

signals:
    void passwordChanged();
    void facebookLoginPressed();

protected:
    void clearFields() override;

private:
    QString m_password;
    bool m_offersFacebook;
};

// The sign-in panel, shared by the welcome screen and the account tab.
class LoginPanel : public dz::PasswordForm {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen")
    Q_PROPERTY(bool offersCreateAccount READ offersCreateAccount CONSTANT)
    Q_PROPERTY(bool offersForgotPassword READ offersForgotPassword CONSTANT)
public:
    struct Offers {
        bool facebook = true;
        bool createAccount = true;
        bool forgotPassword = true;
    };
    explicit LoginPanel(Offers offers, QObject *parent = nullptr);

    bool offersCreateAccount() const { return m_offers.createAccount; }
    bool offersForgotPassword() const { return m_offers.forgotPassword; }

    Q_INVOKABLE void pressLogin() { emit loginPressed(); }
    Q_INVOKABLE void pressCreateAccount() { emit createAccountPressed(); }
    Q_INVOKABLE void pressForgotPassword() { emit forgotPasswordPressed(); }

    // Empties the error text, signs in with the fields as typed now, and shows a refusal's
    // texts one per line. Yields true when the screen goes on (any status but error, also
    // notauthorized), false on a refusal or when the request failed (nothing shown).
    QCoro::Task<bool> runLogin(AuthenticationManager &auth);

signals:
    void loginPressed();
    void createAccountPressed();
    void forgotPasswordPressed();

private:
    Offers m_offers;
};

// The registration panel, shared by the welcome screen and the account tab.
class RegisterPanel : public dz::PasswordForm {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen")
    Q_PROPERTY(bool offersAlreadyRegistered READ offersAlreadyRegistered CONSTANT)
public:
    RegisterPanel(bool offersFacebook, bool offersAlreadyRegistered, QObject *parent = nullptr);

    bool offersAlreadyRegistered() const { return m_offersAlreadyRegistered; }

    Q_INVOKABLE void pressRegister() { emit registerPressed(); }
    Q_INVOKABLE void pressAlreadyRegistered() { emit alreadyRegisteredPressed(); }

    // Empties the error text and registers with the fields as typed now; a refusal's texts
    // show one per line and end the chain. Otherwise signs in with the two fields read
    // again. Yields true only when that sign-in was accepted (status ok); a failed request
    // anywhere shows nothing.
    QCoro::Task<bool> runRegistration(AuthenticationManager &auth);

signals:
    void registerPressed();
    void alreadyRegisteredPressed();

private:
    bool m_offersAlreadyRegistered;
};

// The reset-request panel of the welcome screen.
class ForgotPasswordPanel : public dz::AccountForm {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen")
public:
    using AccountForm::AccountForm;
    Q_INVOKABLE void pressForgot() { emit forgotPressed(); }

signals:
    void forgotPressed();
};

} // namespace dz
