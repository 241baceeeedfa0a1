#pragma once
#include "ScreenLoadingIndicator.h"
#include "common/AppServices.h"
#include "screens/UserInterfaceManager.h"

#include <vector>

namespace dz {

// The app's manager templates: the shared ones, then the screen flow (the CLI
// has no screens, so its list stays without it). `screens` names the
// templates of the screens that other folders build.
std::vector<ManagerTemplate> appManagerTemplates(AppServices &services, ScreenTemplates screens);

// The screen templates of this build (the stand-ins where a screen is not built yet).
ScreenTemplates appScreenTemplates(const Platform &platform);

} // namespace dz
