#pragma once
#include "SessionTestSupport.h"

#include "flow/UserInterfaceManager.h"
#include "media/OfflineDownloads.h"

#include <memory>

namespace dz {
class DescriptionPanel;
class MeditationCanvas;
class NavigationCanvas;
} // namespace dz

// The screen flow with the player, the completion screen and the keep-on-device downloads on a
// SessionFixture, wired as the composition root wires them. restart() is a new run of the app:
// the screens and managers go and come again on the same data directory.
class OfflineApp {
public:
    explicit OfflineApp(double voiceSeconds = 20.0);
    ~OfflineApp();

    // Makes the screen flow and runs it to the navigation screen.
    bool start();
    // Quits (screens, downloads, managers) and starts again on what the device holds.
    bool restart();
    // The server answers every address and serves the content (the connection check aside, as
    // in SessionFixture); or it stops answering anything.
    void startServer();
    void stopServer();

    dz::NavigationCanvas *navigation() const;
    dz::DescriptionPanel *description() const;
    dz::MeditationCanvas *player() const;

    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<dz::OfflineDownloads> offline;
    std::unique_ptr<dz::UserInterfaceManager> ui;
};
