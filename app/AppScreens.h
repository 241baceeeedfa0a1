#pragma once
#include "common/AppServices.h"
#include "flow/ScreenLoadingIndicator.h"
#include "flow/UserInterfaceManager.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <vector>

class QQmlApplicationEngine;
class QQuickWindow;

namespace dz {

// The app's manager templates: the shared ones, then the screen flow (the CLI has no screens,
// so its list stays without it), for whoever starts them all together. `screens` names the
// templates of the screens that other folders build.
std::vector<ManagerTemplate> appManagerTemplates(AppServices &services, ScreenTemplates screens);

// The screen templates of this build (the stand-ins where a screen is not built yet).
ScreenTemplates appScreenTemplates(const Platform &platform);

// The app's start: the screen flow is made and started, the choice of the credential backend
// begins, and the window opens on the splash; the other managers (made from the app's
// templates) start once the splash's first frame is on screen. Yields the window, or null when
// it did not load.
QCoro::Task<QQuickWindow *> startApp(AppServices &services, std::unique_ptr<ApplicationLoader> &loader,
                                     QQmlApplicationEngine &engine);

} // namespace dz
