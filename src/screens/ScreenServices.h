#pragma once
#include "media/Texture.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace dz {

class FrameLoop;
class ISettingsStore;
class IAnalytics;
class IStoreReview;
class IBackgroundMode;
class ITaskRunner;

// What the screen back ends use besides the managers the Parts name
// (DataManager, AuthenticationManager, UserInterfaceManager through Instance).
// Built by the composition root or a test; outlives the screens.
struct ScreenServices {
    FrameLoop *frames = nullptr;
    ISettingsStore *settings = nullptr;
    IAnalytics *analytics = nullptr;
    IStoreReview *storeReview = nullptr;
    IBackgroundMode *background = nullptr;
    // Picture scaling runs through it, away from the main loop.
    ITaskRunner *tasks = nullptr;
    // (address, cache path) to one picture, never an error: the image cache.
    std::function<QCoro::Task<Texture>(QString url, QString cachePath)> fetchImage;
    // UTC seconds since 1970 (the "new" badge, LAST_START).
    std::function<qint64()> nowUtc;
};

} // namespace dz
