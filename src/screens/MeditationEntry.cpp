/*
 * Fills a list entry from a meditation and loads or frees its pictures as it comes and goes.
 * Initialize either removes the entry or fills its texts and marks; from then on evaluate is the
 * one place that decides about pictures, called on watch moves, on show and hide, and after a
 * load. loadPicture is a step sequence that can outlast the entry, so it checks a guarded pointer
 * after each wait. The meditation is kept by pointer and must outlive the entry.
 */
#include "MeditationEntry.h"

#include "ScreensLog.h"
#include "ScreenServices.h"
#include "catalogue/DataManager.h"
#include "core/Waits.h"
#include "media/OfflineDownloads.h"
#include "ui/Fades.h"
#include "ui/ObjectListModel.h"
#include "ui/OnScreenWatch.h"
#include "ui/Picture.h"
#include "ui/TextureScaler.h"

#include <QFileInfo>
#include <QPointer>
#include <stdexcept>

namespace dz {

namespace {
bool missing(const QString &path)
{
    return path.isEmpty() || !QFileInfo::exists(path);
}
} // namespace

MeditationEntry::MeditationEntry(const ScreenServices &services, DataManager &data, QObject *parent)
    : UiElement(parent), m_services(services), m_data(data), m_image(new Picture(this)),
      m_bottomImage(new Picture(this)), m_fadeInCanvas(new UiElement(this)), m_watch(new OnScreenWatch(this))
{
    connect(m_watch, &OnScreenWatch::moved, this, &MeditationEntry::evaluate);
    if (OfflineDownloads *offline = m_services.offline)
        connect(offline, &OfflineDownloads::audioFileChanged, this, [this](const QString &path) {
            // Each entry hears about every changed file and reacts only to its own path.
            if (m_meditation && m_meditation->CachedAudioPath() == path)
                RefreshOnDevice();
        });
}

MeditationEntry::~MeditationEntry()
{
    // The watch outlives this destructor as a child, and a delegate that lets go of it while
    // the entry is destroyed still reports; nothing of the entry may answer that any more.
    disconnect(m_watch, nullptr, this, nullptr);
}

QString MeditationEntry::meditationId() const
{
    return m_meditation ? m_meditation->id : QString();
}

void MeditationEntry::Initialize(const Meditation &meditation, bool useMainCamera)
{
    initialize(&meditation, useMainCamera);
}

Steps MeditationEntry::initialize(const Meditation *meditation, bool useMainCamera)
{
    // One missing file out of the three is enough to drop the entry; online, none of them is
    // looked at.
    if (!m_data.Online() &&
        (missing(meditation->CachedAudioPath()) || missing(meditation->CachedImagePath()) ||
         missing(meditation->CachedBackgroundImagePath()))) {
        // Offline, only meditations that can be played wholly from the device are listed.
        removeSelf();
        co_return;
    }
    m_useMainCamera = useMainCamera;
    // The limit itself still counts as new: 2419200 seconds after being added the badge shows, one
    // second later it does not. It is worked out once, here, and does not expire while the entry
    // lives.
    m_newBadge = meditation->addedTimestamp >= m_services.nowUtc() - NEW_BADGE_SECONDS;
    m_title = m_data.GetLocKey(meditation->NameKey());
    m_timeAmount = meditation->minutes > 0 ? QStringLiteral("%1 mins").arg(meditation->minutes) : QString();
    // Set only once the entry is known to stay, so one that removed itself has no meditation and
    // an empty id.
    m_meditation = meditation;
    m_fadeInCanvas->setOpacity(0);
    Refresh();
    RefreshOnDevice();
    emit filled();
    // The watch may already know where the entry is.
    evaluate();
    co_await endOfFrame(this, m_services.frames);
}

void MeditationEntry::Refresh()
{
    const bool show = m_meditation && m_meditation->minutes > 0;
    if (show == m_timeAreaVisible)
        return;
    m_timeAreaVisible = show;
    emit timeAreaVisibleChanged();
}

void MeditationEntry::RefreshOnDevice()
{
    const bool onDevice = m_meditation && !missing(m_meditation->CachedAudioPath());
    if (onDevice == m_onDevice)
        return;
    m_onDevice = onDevice;
    emit onDeviceChanged();
}

void MeditationEntry::tap()
{
    if (m_meditation)
        emit descriptionRequested(m_meditation->id);
}

void MeditationEntry::onShown()
{
    evaluate();
}

void MeditationEntry::onHidden()
{
    evaluate();
}

// Brings the pictures in line with visibility and may be called at any time. The loading flag
// stops a second load from starting beside a running one, and a picture already present stops a
// reload. Leaving the screen during a fetch frees nothing, since no owned picture is there yet;
// loadPicture calls back here when it is done.
void MeditationEntry::evaluate()
{
    if (!m_meditation || m_removedItself)
        return;
    const bool onScreen = isVisible() && m_watch->visibleCorners() > 0;
    if (onScreen && !m_loadingImage && m_image->isEmpty()) {
        m_loadingImage = true;
        loadPicture();
    } else if (!onScreen && m_image->showsOwnedPicture()) {
        freePictures();
    }
}

void MeditationEntry::freePictures()
{
    m_image->free();
    m_bottomImage->free();
    // Back to transparent, so that the next load fades in again.
    m_fadeInCanvas->setOpacity(0);
    m_loadingImage = false;
}

// Makes up to PICTURE_RUNS attempts at the whole chain: fetch, show, crop a strip, shrink it, fade
// in. A failure in any step is thrown, caught below and leads to the next run; success returns
// from inside the loop.
Steps MeditationEntry::loadPicture()
{
    QPointer<MeditationEntry> self(this);
    const QString url = m_meditation->ImageUrl();
    const QString path = m_meditation->CachedImagePath();
    for (int run = 1; run <= PICTURE_RUNS; ++run) {
        QString failure;
        try {
            auto fetch = m_services.fetchImage(url, path);
            Texture texture = co_await std::move(fetch);
            if (!self)
                co_return;
            if (texture.isPlaceholder())
                m_image->showShared(texture.image());
            else if (texture.image())
                m_image->showOwned(*texture.image());
            m_loadingImage = false;
            if (!texture.image())
                throw std::runtime_error("no picture and no placeholder");
            // Takes the top left 800 x 200 pixels. The 16 x 4 target below has the same 4:1 shape,
            // so the strip shrinks without distortion.
            auto cropped = TextureScaler::crop(*texture.image(), QRectF(0, 0, 800, 200));
            if (auto *error = std::get_if<TextureScaler::CropError>(&cropped))
                throw std::runtime_error(error->message.toStdString());
            m_bottomImage->showOwned(std::get<QImage>(std::move(cropped)));
            auto shrink = TextureScaler::scale(*m_services.tasks, m_bottomImage, 16, 4, FilterMode::Trilinear);
            co_await std::move(shrink);
            if (!self)
                co_return;
            FadeIn(m_fadeInCanvas, FADE_IN_SECONDS, m_services.frames);
            // It may have left the screen while the picture came.
            evaluate();
            co_return;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        // An exception can also arrive after a wait during which the entry was destroyed, so the
        // check is needed on this path too.
        if (!self)
            co_return;
        // Earlier failures go round again without a report; only the last is logged and signalled.
        if (run == PICTURE_RUNS) {
            qCCritical(lcScreens) << "The picture of" << m_meditation->id << "failed:" << failure;
            m_loadingImage = false;
            emit pictureFailed();
            evaluate();
        }
    }
}

void MeditationEntry::removeSelf()
{
    m_removedItself = true;
    if (auto *container = qobject_cast<ObjectListModel *>(parent()))
        container->removeAtEndOfFrame(this);
}

} // namespace dz
