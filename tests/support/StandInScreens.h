#pragma once
#include "flow/ScreenInterfaces.h"
#include "flow/UserInterfaceManager.h"
#include "ui/UiElement.h"

#include <QString>

namespace dz {

class Background;
class Meditation;

// Plain stand-ins for the top-level screens that other folders build, so a test of the flow
// runs it end to end without them; each notes what the flow asked of it.

class StandInPlayer : public UiElement, public IPlayerScreen {
public:
    using UiElement::UiElement;
    QCoro::Task<> LoadBackground(const Meditation &) override { co_return; }
    void Initialize(Meditation &meditation, Background *background) override
    {
        m_meditation = &meditation;
        m_background = background;
    }
    const Meditation *meditation() const { return m_meditation; }
    const Background *background() const { return m_background; }

private:
    const Meditation *m_meditation = nullptr;
    const Background *m_background = nullptr;
};

class StandInCongratulations : public UiElement, public ICongratulationsScreen {
public:
    using UiElement::UiElement;
    QCoro::Task<> Initialize(const Meditation &) override { co_return; }
    void StartAnimations() override { m_animating = true; }
    bool animating() const { return m_animating; }

private:
    bool m_animating = false;
};

class StandInWelcome : public UiElement, public IWelcomeScreen {
public:
    using UiElement::UiElement;
    void ShowLogin() override { m_login = true; }
    bool showingLogin() const { return m_login; }

private:
    bool m_login = false;
};

class StandInResetPassword : public UiElement, public IResetPasswordScreen {
public:
    using UiElement::UiElement;
    void Initialize(const QString &resetId) override { m_id = resetId; }
    QString resetId() const { return m_id; }

private:
    QString m_id;
};

// The templates given, each empty one filled with its stand-in (the account tab's panel with
// a plain panel).
ScreenTemplates withStandIns(ScreenTemplates templates);

} // namespace dz
