/*
 * Opens the community pages on Facebook, Instagram and Twitter. Each button builds two addresses
 * from the settings or their defaults, one for the installed app and one for the web. open() tries
 * the app first and judges by the time that passed whether the user was taken away; if not, it
 * opens the web page.
 */
#include "CommunityPanel.h"

#include "AccountScreensLog.h"
#include "core/FrameLoop.h"
#include "platform/storage/ISettingsStore.h"
#include "platform/system/IUrlOpener.h"

namespace dz {

namespace {
// A setting goes into an address only as one percent-encoded piece.
QString piece(const QString &value)
{
    // Encodes separators too: "a b/c" becomes "a%20b%2Fc", so a setting cannot add a path segment
    // or a query of its own.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Builds an https address, or an empty QUrl when the host is not a plain host name; open()
// recognises that by isValid(). A host setting such as "example.com/x" is refused in strict mode
// instead of being repaired.
QUrl webAddress(const QString &host, const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host, QUrl::StrictMode);
    // Strict mode takes the path as already encoded, so a "%2F" from piece() stays as it is;
    // decoded mode would encode its percent sign again.
    url.setPath(path, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}
} // namespace

CommunityPanel::CommunityPanel(IUrlOpener *urls, const ISettingsStore *settings, FrameLoop *frames, QObject *parent)
    : UiElement(parent), m_urls(urls), m_settings(settings), m_frames(frames)
{ }

QString CommunityPanel::setting(const QString &key, const QString &fallback) const
{
    const QString value = m_settings ? m_settings->getString(key) : QString();
    // A setting stored as an empty string counts as not set, as does a missing store.
    return value.isEmpty() ? fallback : value;
}

CommunityPanel::Addresses CommunityPanel::facebookAddresses() const
{
    const QString id = piece(setting(FACEBOOK_PAGE_ID_KEY, DEFAULT_FACEBOOK_PAGE_ID));
    // The id is encoded once and goes into both addresses, so the app and the web page lead to the
    // same place.
    return {QUrl(QStringLiteral("fb://page/%1?referrer=app_link").arg(id), QUrl::StrictMode),
            webAddress(setting(FACEBOOK_WEB_HOST_KEY, DEFAULT_FACEBOOK_WEB_HOST), QLatin1Char('/') + id)};
}

CommunityPanel::Addresses CommunityPanel::instagramAddresses() const
{
    const QString user = piece(setting(INSTAGRAM_USER_KEY, DEFAULT_USER));
    return {QUrl(QStringLiteral("instagram://user?username=%1").arg(user), QUrl::StrictMode),
            webAddress(setting(INSTAGRAM_WEB_HOST_KEY, DEFAULT_INSTAGRAM_WEB_HOST),
                       QLatin1Char('/') + user + QLatin1Char('/'))};
}

CommunityPanel::Addresses CommunityPanel::twitterAddresses() const
{
    const QString user = piece(setting(TWITTER_USER_KEY, DEFAULT_USER));
    return {QUrl(QStringLiteral("twitter:///user?screen_name=%1").arg(user), QUrl::StrictMode),
            webAddress(setting(TWITTER_WEB_HOST_KEY, DEFAULT_TWITTER_WEB_HOST), QLatin1Char('/') + user)};
}

void CommunityPanel::OpenFacebookPage()
{
    open(facebookAddresses());
}

void CommunityPanel::OpenInstagram()
{
    open(instagramAddresses());
}

void CommunityPanel::OpenTwitter()
{
    open(twitterAddresses());
}

void CommunityPanel::open(const Addresses &addresses)
{
    if (!m_urls)
        return;
    // Without a frame loop both readings are 0.0, so the difference is 0 and no switch to the app
    // is noticed.
    const double before = m_frames ? m_frames->realtime() : 0.0;
    m_urls->openUrl(addresses.app);
    const double after = m_frames ? m_frames->realtime() : 0.0;
    // Back at once: the app was not there (or did not take the user away); the web page too.
    if (after - before <= APP_SWITCH_SECONDS) {
        // A bad host setting costs only the web page, as the app address has already been tried.
        if (addresses.web.isValid())
            m_urls->openUrl(addresses.web);
        else
            qCCritical(lcAccountScreens) << "community: the web host setting is not a host name";
    }
}

} // namespace dz
