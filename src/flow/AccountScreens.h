#pragma once
#include "core/Platform.h"
#include "UserInterfaceManager.h"

namespace dz {

// The account screens' templates for the screen flow: the welcome screen, the
// new-password screen and the account tab, joined to the live managers.
void addAccountScreenTemplates(ScreenTemplates &templates, const Platform &platform);

// The build's version, as CMake's project() names it.
QString applicationVersion();

} // namespace dz
