#pragma once
#include "ui/UiElement.h"

#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace dz {

class FrameLoop;
class ISettingsStore;
class IUrlOpener;

// The account tab's community links: each button tries the network's own app through its
// address scheme, then its web page unless the app took the user away for a while.
class CommunityPanel : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account tab")
public:
    // Settings keys, with our own defaults.
    static inline const QString FACEBOOK_PAGE_ID_KEY = QStringLiteral("COMMUNITY_FACEBOOK_PAGE_ID");
    static inline const QString FACEBOOK_WEB_HOST_KEY = QStringLiteral("COMMUNITY_FACEBOOK_WEB_HOST");
    static inline const QString INSTAGRAM_USER_KEY = QStringLiteral("COMMUNITY_INSTAGRAM_USER");
    static inline const QString INSTAGRAM_WEB_HOST_KEY = QStringLiteral("COMMUNITY_INSTAGRAM_WEB_HOST");
    static inline const QString TWITTER_USER_KEY = QStringLiteral("COMMUNITY_TWITTER_USER");
    static inline const QString TWITTER_WEB_HOST_KEY = QStringLiteral("COMMUNITY_TWITTER_WEB_HOST");
    static inline const QString DEFAULT_FACEBOOK_PAGE_ID = QStringLiteral("109876543210987");
    static inline const QString DEFAULT_USER = QStringLiteral("duzuzuda");
    static inline const QString DEFAULT_FACEBOOK_WEB_HOST = QStringLiteral("www.facebook.com");
    static inline const QString DEFAULT_INSTAGRAM_WEB_HOST = QStringLiteral("www.instagram.com");
    static inline const QString DEFAULT_TWITTER_WEB_HOST = QStringLiteral("twitter.com");
    // Longer than this away in the network's app, and the web page is not opened as well.
    static constexpr double APP_SWITCH_SECONDS = 1.0;

    CommunityPanel(IUrlOpener *urls, const ISettingsStore *settings, FrameLoop *frames, QObject *parent = nullptr);

    Q_INVOKABLE void OpenFacebookPage();
    Q_INVOKABLE void OpenInstagram();
    Q_INVOKABLE void OpenTwitter();

    struct Addresses {
        QUrl app;
        QUrl web;
    };
    Addresses facebookAddresses() const;
    Addresses instagramAddresses() const;
    Addresses twitterAddresses() const;

private:
    void open(const Addresses &addresses);
    QString setting(const QString &key, const QString &fallback) const;

    IUrlOpener *m_urls;
    const ISettingsStore *m_settings;
    FrameLoop *m_frames;
};

} // namespace dz
