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

// The app's manager templates: the shared ones, then the screen flow (the CLI
// has no screens, so its list stays without it). `screens` names the
// templates of the screens that other folders build.
std::vector<ManagerTemplate> appManagerTemplates(AppServices &services, ScreenTemplates screens);

// The screen templates of this build (the stand-ins where a screen is not built yet).
ScreenTemplates appScreenTemplates(const Platform &platform);

// The app's start: the managers are made from the app's templates and started (the screen
// flow among them) while the services finish preparing, then the screens load. Yields the
// window, or null when the screens did not load.
QCoro::Task<QQuickWindow *> startApp(AppServices &services, std::unique_ptr<ApplicationLoader> &loader,
                                     QQmlApplicationEngine &engine);

} // namespace dz
