/*
 * Fills one category tile and loads its picture late. Initialize sets the title, then either takes
 * the tile out of its list, when offline with no stored picture, or waits for the end of the frame
 * and asks the watch whether the tile can be seen. fetchAndFade then runs at once, or on the first
 * watch report that finds it on screen. The category is kept by pointer, so it must outlive the
 * tile.
 */
#include "LargeCategoryEntry.h"

#include "ScreenServices.h"
#include "catalogue/DataManager.h"
#include "core/Waits.h"
#include "ui/Fades.h"
#include "ui/ObjectListModel.h"
#include "ui/OnScreenWatch.h"
#include "ui/Picture.h"

#include <QFileInfo>
#include <QPointer>

namespace dz {

LargeCategoryEntry::LargeCategoryEntry(const ScreenServices &services, DataManager &data, QObject *parent)
    : UiElement(parent), m_services(services), m_data(data), m_image(new Picture(this)),
      m_fadeInCanvas(new UiElement(this)), m_watch(new OnScreenWatch(this))
{ }

void LargeCategoryEntry::Initialize(const LargeCategory &category)
{
    initialize(&category);
}

bool LargeCategoryEntry::onScreen() const
{
    // One visible corner is enough.
    return m_watch->visibleCorners() > 0;
}

Steps LargeCategoryEntry::initialize(const LargeCategory *category)
{
    m_fadeInCanvas->setOpacity(0);
    m_category = category;
    m_title = m_data.GetLocKey(category->TitleKey());
    emit titleChanged();
    const QString cached = category->CachedImagePath(m_data.Addresses()).value_or(QString());
    if (!m_data.Online() && (cached.isEmpty() || !QFileInfo::exists(cached))) {
        // Set before the removal, which waits for the end of the frame.
        m_removedItself = true;
        if (auto *container = qobject_cast<ObjectListModel *>(parent()))
            container->removeAtEndOfFrame(this);
        co_return;
    }
    // The tile has its place on screen by the end of the frame.
    co_await endOfFrame(this, m_services.frames);
    if (onScreen()) {
        fetchAndFade();
        co_return;
    }
    // Not yet on screen: the first time it is, the same fetch and fade start.
    m_waitForScreen = connect(m_watch, &OnScreenWatch::moved, this, [this] {
        if (!onScreen())
            return;
        // The watch may report many moves; the first one on screen ends the wait.
        disconnect(m_waitForScreen);
        fetchAndFade();
    });
}

Steps LargeCategoryEntry::fetchAndFade()
{
    if (m_fetching)
        co_return;
    // Not reset afterwards, so a tile fetches at most once.
    m_fetching = true;
    QPointer<LargeCategoryEntry> self(this);
    const ContentAddresses addresses = m_data.Addresses();
    auto fetch = m_services.fetchImage(m_category->ImageUrl(addresses),
                                       m_category->CachedImagePath(addresses).value_or(QString()));
    Texture texture = co_await std::move(fetch);
    // The tile may have been destroyed during the fetch, so no member is touched before this
    // check.
    if (!self)
        co_return;
    if (texture.isPlaceholder())
        m_image->showShared(texture.image());
    else if (texture.image())
        m_image->showOwned(*texture.image());
    FadeIn(m_fadeInCanvas, FADE_IN_SECONDS, m_services.frames);
}

void LargeCategoryEntry::tap()
{
    if (m_category)
        emit selected(m_category->id);
}

} // namespace dz
