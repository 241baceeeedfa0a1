#pragma once
#include "common/AppServices.h"
#include "flow/ScreenLoadingIndicator.h"

#include <QCoro/QCoroTask>
#include <QQmlApplicationEngine>
#include <memory>

class QQuickWindow;

namespace dz {

class IDeepLinkReceiver;

// The app as one object, for the app itself, the screenshot walk and the benchmarks: its
// services, the loading indicator the account manager shows, the managers under their
// loader, and the window. The members go in reverse order: the window before the managers
// it shows, the managers before the services they use.
class App {
public:
    // links: the deep-link receiver the front end started, or none.
    explicit App(const AppOptions &options, IDeepLinkReceiver *links = nullptr);
    ~App();

    // Starts the screen flow and opens the window on its splash, then the other managers once
    // the splash is on screen; yields the window, or null when it did not load.
    QCoro::Task<QQuickWindow *> start();

    AppServices &services() { return m_services; }
    QQmlApplicationEngine &engine() { return *m_engine; }
    // Shows the window and brings it to the front.
    void raise();

private:
    AppServices m_services;
    ScreenLoadingIndicator m_loading;
    std::unique_ptr<ApplicationLoader> m_loader;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

} // namespace dz
