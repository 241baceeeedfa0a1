#pragma once
#include <QString>

namespace dz {

// What the account screens ask of the screen flow (the screen manager's operations of the
// same names); the composition root joins it to the live screen manager.
class IAccountScreenFlow {
public:
    virtual ~IAccountScreenFlow() = default;
    virtual void OpenWelcomeScreen() = 0;
    virtual void CloseWelcomeScreen() = 0;
    virtual void ResetNavigation() = 0;
    virtual void ShowResetPasswordScreen(const QString &id) = 0;
    virtual void CloseResetPasswordScreen() = 0;
    virtual void ShowLoadingScreen() = 0;
    virtual void HideLoadingScreen() = 0;
};

} // namespace dz
