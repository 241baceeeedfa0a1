#pragma once
#include "AppConfig.h"

namespace dz {

class FrameLoop;
class ISettingsStore;
class ICredentialStore;
class IDataDirectory;
class IHttpClient;
class IAudioSystem;
class IAudioDevice;
class ISocialSignIn;
class ILoadingIndicator;
class ITaskRunner;
class IAudioDecoder;
class IFileWriter;
class IImageDecoder;
class IUrlOpener;
class IDeepLinkReceiver;
class IAnalytics;
class IHealthStore;
class IWallClock;
class ILocalNotifications;
class IStoreReview;
class IBackgroundMode;

// The platform services a manager may use, handed out by the composition root
// (app/, cli/, or a test). Not owned: they outlive the managers.
struct Platform {
    FrameLoop *frames = nullptr;
    ISettingsStore *settings = nullptr;
    ICredentialStore *credentials = nullptr;
    IDataDirectory *dataDir = nullptr;
    IHttpClient *http = nullptr;
    IAudioSystem *audio = nullptr;
    IAudioDevice *audioDevice = nullptr;
    IAudioDecoder *audioDecoder = nullptr;
    IFileWriter *files = nullptr;
    IImageDecoder *images = nullptr;
    ISocialSignIn *social = nullptr;
    ILoadingIndicator *loading = nullptr;
    ITaskRunner *tasks = nullptr; // parsing and large writes, away from the main loop
    IUrlOpener *urls = nullptr;
    IDeepLinkReceiver *deepLinks = nullptr;
    IAnalytics *analytics = nullptr;
    IHealthStore *health = nullptr;
    IWallClock *clock = nullptr;
    ILocalNotifications *notifications = nullptr;
    IStoreReview *storeReview = nullptr;
    IBackgroundMode *background = nullptr;
    AppConfig config;
};

} // namespace dz
