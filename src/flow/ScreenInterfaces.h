#pragma once
#include <QCoro/QCoroTask>
#include <QString>

namespace dz {

class Background;
class Meditation;

// What the screen flow needs from the top-level screens that other folders
// build. A screen is a UiElement (shown and hidden by the flow) that also
// implements its interface here; its template is a factory in ScreenTemplates.

// The meditation player.
class IPlayerScreen {
public:
    virtual ~IPlayerScreen() = default;
    // Yields once the background picture is ready (expected always to yield).
    virtual QCoro::Task<> LoadBackground(const Meditation &meditation) = 0;
    // The catalogue's own records, to play: `background` is the meditation's default track,
    // or null when none has its id.
    virtual void Initialize(Meditation &meditation, Background *background) = 0;
};

// The congratulations screen after a session.
class ICongratulationsScreen {
public:
    virtual ~ICongratulationsScreen() = default;
    // Yields once the screen is ready to be shown.
    virtual QCoro::Task<> Initialize(const Meditation &meditation) = 0;
    virtual void StartAnimations() = 0;
};

// The welcome screen.
class IWelcomeScreen {
public:
    virtual ~IWelcomeScreen() = default;
    virtual void ShowLogin() = 0;
};

// The password-reset screen opened from a link.
class IResetPasswordScreen {
public:
    virtual ~IResetPasswordScreen() = default;
    virtual void Initialize(const QString &resetId) = 0;
};

} // namespace dz
