/*
 * Hands the services their deep-link receiver and loading indicator before start() builds the
 * managers from them, and finds the windows to raise among the engine's root objects.
 */
#include "App.h"

#include "AppScreens.h"

#include <QQuickWindow>
#include <QWindow>

namespace dz {

App::App(const AppOptions &options, IDeepLinkReceiver *links)
    : m_services(options, AppServices::Front::App), m_engine(std::make_unique<QQmlApplicationEngine>())
{
    if (links)
        m_services.setDeepLinkReceiver(links);
    m_services.setLoadingIndicator(&m_loading);
}

App::~App() = default;

QCoro::Task<QQuickWindow *> App::start()
{
    return startApp(m_services, m_loader, *m_engine);
}

void App::raise()
{
    // Before start() has loaded the window there are no root objects, so nothing happens.
    for (QObject *root : m_engine->rootObjects()) {
        if (auto *window = qobject_cast<QWindow *>(root)) {
            window->show();
            window->raise();
            window->requestActivate();
        }
    }
}

} // namespace dz
