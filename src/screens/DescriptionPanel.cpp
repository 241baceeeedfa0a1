/*
 * Shows one meditation: its texts at once, its banner pictures when they have been fetched and
 * scaled, and the control that keeps it on the device. Initialize raises m_generation, and
 * loadBanner compares its own number after each wait, so an overtaken load stops before it changes
 * a picture. The keep getters store nothing themselves; they ask the downloads and the catalogue,
 * and keepChanged tells the view to read them again. Without a downloads service the getters fall
 * back to false or 0 and the rest still works.
 */
#include "core/Steps.h"
#include "DescriptionPanel.h"

#include "ScreensLog.h"
#include "ScreenServices.h"
#include "catalogue/DataManager.h"
#include "media/OfflineDownloads.h"
#include "ui/Fades.h"
#include "ui/Picture.h"
#include "ui/TextureScaler.h"

#include <QFileInfo>
#include <QPointer>

namespace dz {

DescriptionPanel::DescriptionPanel(const ScreenServices &services, DataManager &data, QObject *parent)
    : UiElement(parent), m_services(services), m_data(data), m_banner(new Picture(this)), m_blur(new Picture(this)),
      m_bottom(new Picture(this)), m_blurGroup(new UiElement(this)), m_bottomGroup(new UiElement(this))
{
    setVisible(false);
    if (OfflineDownloads *offline = m_services.offline)
        connect(offline, &OfflineDownloads::changed, this, [this](const QString &id) {
            // The signal comes with the identifier of what changed; only the meditation on show
            // concerns this panel.
            if (m_meditation && m_meditation->id == id)
                emit keepChanged();
        });
}

QString DescriptionPanel::MinutesText(const Meditation &meditation)
{
    // 10 minutes gives "10 MIN - MEDITATION". With 0 the entry counts as music and gets the fixed
    // range, as in "5 - 120 MIN - SLEEP MUSIC" for one in the SLEEP category.
    if (meditation.minutes > 0)
        return QStringLiteral("%1 MIN - MEDITATION").arg(meditation.minutes);
    return QStringLiteral("5 - 120 MIN - ") +
        (meditation.musicCategories.contains(QStringLiteral("SLEEP")) ? QStringLiteral("SLEEP MUSIC")
                                                                      : QStringLiteral("MUSIC"));
}

void DescriptionPanel::Initialize(Meditation &meditation)
{
    // All three layers are made transparent first, so the previous meditation's pictures do not
    // stand behind the new texts. They stay so if loadBanner stops early.
    m_banner->setAlpha(0);
    m_blurGroup->setOpacity(0);
    m_bottomGroup->setOpacity(0);
    // Only the address is kept, so the meditation must live as long as the panel refers to it.
    m_meditation = &meditation;
    m_title = m_data.GetLocKey(meditation.NameKey());
    m_description = m_data.GetLocKey(meditation.DescriptionKey());
    m_playText = QStringLiteral("PLAY");
    m_minutes = MinutesText(meditation);
    emit filled();
    emit keepChanged();
    // A kept meditation whose download was cut by quitting picks it up again.
    if (OfflineDownloads *offline = m_services.offline)
        offline->Resume(liveMeditation());
    // The number is raised before the call, which makes any load still waiting out of date, even
    // one for the same meditation.
    loadBanner(&meditation, ++m_generation);
}

Steps DescriptionPanel::loadBanner(const Meditation *meditation, int generation)
{
    QPointer<DescriptionPanel> self(this);
    auto fetch = m_services.fetchImage(meditation->BannerUrl(), meditation->CachedBannerPath());
    Texture texture = co_await std::move(fetch);
    // Gone, or a newer meditation asked for its own banner meanwhile.
    if (!self || generation != m_generation || !texture.image())
        co_return;
    // QImage shares its pixels, so this copy is cheap, and it stays valid through the waits below.
    const QImage picture = *texture.image();
    try {
        auto backdrop = TextureScaler::scaled(*m_services.tasks, picture, 10, 8, FilterMode::Trilinear);
        QImage small = co_await std::move(backdrop);
        if (!self || generation != m_generation)
            co_return;
        m_bottom->showOwned(std::move(small));
    } catch (const std::exception &e) {
        qCCritical(lcScreens) << "The banner backdrop of" << meditation->id << "failed:" << e.what();
        co_return;
    }
    // A picture the crop refuses ends the load with bannerFailed; a failed backdrop above is only
    // logged.
    auto strip = TextureScaler::crop(picture, QRectF(0, 0, 1200, 191));
    if (auto *error = std::get_if<TextureScaler::CropError>(&strip)) {
        qCCritical(lcScreens) << "The banner strip of" << meditation->id << "failed:" << error->message;
        emit bannerFailed();
        co_return;
    }
    // The strip must be in m_blur before the next step, which takes its source from that picture
    // and brings it to 30 by 6.
    m_blur->showOwned(std::get<QImage>(std::move(strip)));
    auto shrink = TextureScaler::scale(*m_services.tasks, m_blur, 30, 6, FilterMode::Trilinear);
    co_await std::move(shrink);
    if (!self || generation != m_generation)
        co_return;
    // A placeholder is shown as shared, so onHidden leaves it alone; a real banner belongs to the
    // picture and is freed there.
    if (texture.isPlaceholder())
        m_banner->showShared(texture.image());
    else
        m_banner->showOwned(picture);
    FrameLoop *loop = m_services.frames;
    // The fades start only now, with all three pictures in place, so that the layers appear
    // together.
    FadeInImage(m_banner, FADE_SECONDS, loop);
    FadeIn(m_bottomGroup, FADE_SECONDS, loop);
    FadeIn(m_blurGroup, FADE_SECONDS, loop);
}

// Gives back the memory of the pictures while the panel is out of sight. Shared ones are passed
// over, since others may be showing them.
void DescriptionPanel::onHidden()
{
    for (Picture *picture : {m_banner, m_blur, m_bottom})
        if (picture->showsOwnedPicture())
            picture->free();
}

void DescriptionPanel::back()
{
    emit closeRequested();
}

Meditation *DescriptionPanel::liveMeditation() const
{
    return m_meditation;
}

bool DescriptionPanel::keepAvailable() const
{
    return m_services.offline != nullptr;
}

bool DescriptionPanel::kept() const
{
    return m_meditation && m_data.ShouldCacheMeditation(m_meditation->id);
}

bool DescriptionPanel::onDevice() const
{
    const OfflineDownloads *offline = m_services.offline;
    // Files on the device are not enough: the meditation must also be marked as kept.
    return offline && m_meditation && kept() && offline->IsOnDevice(m_meditation);
}

bool DescriptionPanel::keepDownloading() const
{
    const OfflineDownloads *offline = m_services.offline;
    return offline && m_meditation && offline->IsDownloading(m_meditation->id);
}

double DescriptionPanel::keepProgress() const
{
    const OfflineDownloads *offline = m_services.offline;
    return offline && m_meditation ? offline->Progress(m_meditation->id) : 0.0;
}

bool DescriptionPanel::keepFailed() const
{
    const OfflineDownloads *offline = m_services.offline;
    return offline && m_meditation && offline->Failed(m_meditation->id);
}

// The order of the tests decides: a running download hides an earlier failure, and a failure hides
// the finished state. A progress of 0.456 reads "Downloading 46 %".
QString DescriptionPanel::keepText() const
{
    if (keepDownloading())
        return QStringLiteral("Downloading %1 %").arg(qRound(keepProgress() * 100));
    if (keepFailed())
        return QStringLiteral("Could not download. Try again");
    if (onDevice())
        return QStringLiteral("On this device");
    return QStringLiteral("Keep on this device");
}

void DescriptionPanel::toggleKeep()
{
    OfflineDownloads *offline = m_services.offline;
    Meditation *meditation = liveMeditation();
    // When Toggle returns false nothing more is fetched; the music and the pictures below follow
    // only a true.
    if (!offline || !meditation || !offline->Toggle(meditation))
        return;
    // Offline a meditation is listed and played only with its pictures and, when guided, the
    // music it plays with: they come now, so the kept one is there without the network.
    if (!meditation->IsUnguided())
        if (Background *music = m_data.GetBackground(meditation->defaultBackgroundAudio))
            offline->Resume(music);
    keepPictures(meditation);
}

Steps DescriptionPanel::keepPictures(const Meditation *meditation)
{
    QPointer<DescriptionPanel> self(this);
    // The addresses and paths are copied before the first wait, so the loop does not touch the
    // meditation again.
    const QList<QPair<QString, QString>> pictures = {
        {meditation->ImageUrl(), meditation->CachedImagePath()},
        {meditation->BackgroundImageUrl(), meditation->CachedBackgroundImagePath()}};
    // One picture after the other. Showing another meditation does not stop this, as m_generation
    // is not compared here; only the end of the panel does.
    for (const auto &[url, path] : pictures) {
        // An empty path leaves nowhere to store the picture, and one already on disk is not
        // fetched again.
        if (path.isEmpty() || QFileInfo::exists(path))
            continue;
        // The image cache stores what it fetches; the picture itself is not needed here.
        auto fetch = m_services.fetchImage(url, path);
        co_await std::move(fetch);
        if (!self)
            co_return;
    }
}

void DescriptionPanel::play()
{
    if (m_meditation)
        emit playRequested(m_meditation->id);
}

} // namespace dz
