#pragma once
#include "platform/system/ILoadingIndicator.h"
#include "UserInterfaceManager.h"

namespace dz {

// The loading indicator the account manager shows: the screen flow's loading
// screen, once the screens exist.
class ScreenLoadingIndicator : public ILoadingIndicator {
public:
    void ShowLoadingScreen() override
    {
        if (UserInterfaceManager::Instance)
            UserInterfaceManager::Instance->ShowLoadingScreen();
    }
    void HideLoadingScreen() override
    {
        if (UserInterfaceManager::Instance)
            UserInterfaceManager::Instance->HideLoadingScreen();
    }
};

} // namespace dz
