#pragma once
#include "core/Platform.h"
#include "media/Texture.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace dz {

class OfflineDownloads;
class ServerConnection;

// What the screen back ends use besides the managers the Parts name (DataManager,
// AuthenticationManager): the platform services (the frame loop, settings, analytics, the
// store-review prompt, the background mode, the task runner that scales pictures away from
// the main loop), the run's picture cache and the clock. Built by the composition root or a
// test and handed to each back end by the screen flow; outlives the screens.
struct ScreenServices : Platform {
    ScreenServices() = default;
    explicit ScreenServices(const Platform &platform) : Platform(platform) { }
    // (address, cache path) to one picture, never an error: the image cache.
    std::function<QCoro::Task<Texture>(QString url, QString cachePath)> fetchImage;
    // UTC seconds since 1970 (the "new" badge, LAST_START).
    std::function<qint64()> nowUtc;
    // Meditations kept on the device from their description (none: the toggle is hidden).
    OfflineDownloads *offline = nullptr;
    // Whether the server answers, as the replies tell (none: the app never says).
    ServerConnection *connection = nullptr;
};

} // namespace dz
