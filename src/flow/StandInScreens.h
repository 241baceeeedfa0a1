#pragma once
#include "ScreenInterfaces.h"
#include "ui/UiElement.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace dz {

class Meditation;

// Plain stand-ins for the top-level screens that other folders build, so the
// flow runs end to end before they exist (and in tests of the flow).

class StandInPlayer : public dz::UiElement, public IPlayerScreen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen flow")
    Q_PROPERTY(QString title READ title NOTIFY initialized)
public:
    using UiElement::UiElement;
    QCoro::Task<> LoadBackground(const Meditation &meditation) override;
    void Initialize(Meditation &meditation, Background *background) override;
    QString title() const { return m_title; }
    const Meditation *meditation() const { return m_meditation; }
    const Background *background() const { return m_background; }
    // Ends the session as the player would at its end.
    Q_INVOKABLE void finish(bool completed);

signals:
    void initialized();

private:
    const Meditation *m_meditation = nullptr;
    const Background *m_background = nullptr;
    QString m_title;
};

class StandInCongratulations : public dz::UiElement, public ICongratulationsScreen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen flow")
public:
    using UiElement::UiElement;
    QCoro::Task<> Initialize(const Meditation &meditation) override;
    void StartAnimations() override { m_animating = true; }
    bool animating() const { return m_animating; }
    Q_INVOKABLE void close();

private:
    bool m_animating = false;
};

class StandInWelcome : public dz::UiElement, public IWelcomeScreen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen flow")
    Q_PROPERTY(bool showingLogin READ showingLogin NOTIFY showingLoginChanged)
public:
    using UiElement::UiElement;
    void ShowLogin() override;
    bool showingLogin() const { return m_login; }
    // The terms are accepted: on to the main screens.
    Q_INVOKABLE void accept();

signals:
    void showingLoginChanged();

private:
    bool m_login = false;
};

class StandInResetPassword : public dz::UiElement, public IResetPasswordScreen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen flow")
    Q_PROPERTY(QString resetId READ resetId NOTIFY resetIdChanged)
public:
    using UiElement::UiElement;
    void Initialize(const QString &resetId) override;
    QString resetId() const { return m_id; }
    Q_INVOKABLE void close();

signals:
    void resetIdChanged();

private:
    QString m_id;
};

// The account tab's panel inside the navigation screen.
class StandInAccountPanel : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigation screen")
    Q_PROPERTY(QObject *reminders READ reminders CONSTANT)
public:
    using UiElement::UiElement;
    // The reminder panel it shows (a UiElement), owned from here on; set once, before QML sees it.
    void setReminders(UiElement *panel);
    QObject *reminders() const { return m_reminders; }

private:
    UiElement *m_reminders = nullptr;
};

} // namespace dz
