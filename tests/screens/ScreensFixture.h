#pragma once
#include "TestPlatform.h"
#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"
#include "flow/UserInterfaceManager.h"

#include <QImage>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

// A screen flow on the virtual clock with a real catalogue manager started on a
// stored catalogue (no server), an account manager started on a stored profile
// when favourites are given, and a scripted picture source.
namespace dz {
class OfflineDownloads;
class ServerConnection;
} // namespace dz

class ScreensFixture {
public:
    ScreensFixture();
    ~ScreensFixture();

    // A catalogue document; meditations are (id, category ids, minutes, seconds since added).
    static nlohmann::json meditation(const QString &id, const QStringList &categories, int minutes = 5,
                                     qint64 addedSecondsAgo = 90 * 86400);
    nlohmann::json catalogue;

    // Starts the catalogue manager on `catalogue`; `online` is what its Online flag then says.
    void startCatalogue(bool online = true);
    // Starts the account manager on a stored profile holding these favourites.
    void startAccount(const QStringList &favorites);
    // Makes and initialises the screen flow (it shows the splash); empty templates get stand-ins.
    dz::UserInterfaceManager &startScreens(dz::ScreenTemplates templates = {});
    // The whole start: catalogue, screens, OnLoaded, past the splash; TERMS_ACCEPTED as given.
    dz::UserInterfaceManager &startToNavigation(bool termsAccepted = true);

    dz::ScreenServices services();
    qint64 now() const { return m_now; }
    // Runs frames of virtual time.
    void run(double seconds) { tp.loop.advance(seconds); }
    void frame() { tp.loop.step(); }

    TestPlatform tp;
    std::unique_ptr<dz::DataManager> data;
    std::unique_ptr<dz::AuthenticationManager> account;
    std::unique_ptr<dz::UserInterfaceManager> screens;
    // What each picture address gives (default: an owned 1024 x 640 picture).
    std::function<dz::Texture(const QString &url)> pictureFor;
    QStringList fetched;
    // The description's keep-on-device downloads (none: the toggle is hidden).
    dz::OfflineDownloads *offline = nullptr;
    // Whether the server answers, as what a test sends through it tells (the managers here
    // use the scripted client directly); handed to the screen flow.
    std::unique_ptr<dz::ServerConnection> connection;

private:
    qint64 m_now;
};
