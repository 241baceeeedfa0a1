#pragma once
#include <QString>

namespace dz {

// Build settings that the app and the CLI take from options or settings.
struct AppConfig {
    // Base address of the account and catalogue server, without a trailing slash.
    QString serverUrl = QStringLiteral("http://127.0.0.1:47800");
    // Host of the content store, without a trailing slash; the image, audio and
    // banner base addresses are this plus "/quietfern-images/" etc.
    QString contentHost = QStringLiteral("http://127.0.0.1:47800");
    bool offline = false;

    QString baseImageUrl() const { return contentHost + QStringLiteral("/quietfern-images/"); }
    QString baseAudioUrl() const { return contentHost + QStringLiteral("/quietfern-audio/"); }
    QString baseBannerUrl() const { return contentHost + QStringLiteral("/meditation-banners/"); }
};

} // namespace dz
