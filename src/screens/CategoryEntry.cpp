/*
 * Fills a row with one entry for each meditation the catalogue gives, for a category, the
 * favourites or the device's own content. Each way of filling sets the title and empties the list
 * first, so it can be run again on the same row. Only a category row goes on to watch its count
 * and ask its parent list to remove it.
 */
#include "CategoryEntry.h"

#include "MeditationEntry.h"
#include "ScreenServices.h"
#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"
#include "core/Waits.h"
#include "ui/ObjectListModel.h"

#include <QPointer>

namespace dz {

CategoryEntry::CategoryEntry(const ScreenServices &services, DataManager &data, AuthenticationManager *account,
                             bool favorites, QObject *parent)
    : UiElement(parent), m_services(services), m_data(data), m_account(account),
      m_entries(new ObjectListModel(services.frames, this)), m_favorites(favorites)
{ }

void CategoryEntry::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged();
}

void CategoryEntry::Initialize(const Category &category)
{
    setTitle(m_data.GetLocKey(category.TitleKey()));
    m_entries->DestroyAllChildren();
    for (Meditation *meditation : m_data.GetMeditations(category))
        addEntry(*meditation);
    watchForEmpty();
}

void CategoryEntry::addEntry(const Meditation &meditation)
{
    auto *entry = new MeditationEntry(m_services, m_data);
    connect(entry, &MeditationEntry::descriptionRequested, this, &CategoryEntry::descriptionRequested);
    m_entries->append(entry);
    entry->Initialize(meditation, false);
}

// From the next frame on, the first time the row holds no entries it goes. The
// count is watched instead of polled, so a full row costs no frames.
Steps CategoryEntry::watchForEmpty()
{
    co_await nextFrame(this, m_services.frames);
    const auto gone = [this] {
        if (m_entries->count() != 0)
            return false;
        // Removal waits for the end of the frame because this can run inside countChanged of
        // m_entries, a child of this row. Under another kind of parent nothing is removed, but the
        // watch ends all the same.
        if (auto *container = qobject_cast<ObjectListModel *>(parent()))
            container->removeAtEndOfFrame(this);
        return true;
    };
    if (gone())
        co_return;
    // The lambda needs the connection that connect() returns only after the lambda is made; the
    // shared pointer lets it be filled in afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_entries, &ObjectListModel::countChanged, this, [gone, connection] {
        if (gone())
            QObject::disconnect(*connection);
    });
}

void CategoryEntry::InitializeFavorites()
{
    setTitle(m_data.GetLocKey(QStringLiteral("CAT_FAVORITES")));
    m_entries->DestroyAllChildren();
    // The title is already set and the old entries are gone, so without an account the row stays,
    // titled and empty.
    if (!m_account || !m_account->Favorites())
        return;
    const QStringList ids = *m_account->Favorites()->favoriteMeditations;
    for (const QString &id : ids) {
        // An identifier the catalogue does not know is skipped; the others keep the order of the
        // favourites.
        if (Meditation *meditation = m_data.GetMeditation(id))
            addEntry(*meditation);
    }
}

void CategoryEntry::InitializeOnDevice()
{
    m_onDevice = true;
    setTitle(QStringLiteral("On this device"));
    // Rebuilt together with the entries, since RefreshOnDevice takes this list as what the row
    // shows.
    m_onDeviceIds.clear();
    m_entries->DestroyAllChildren();
    for (Meditation *meditation : m_data.GetMeditationsOnDevice()) {
        m_onDeviceIds.append(meditation->id);
        addEntry(*meditation);
    }
}

bool CategoryEntry::RefreshOnDevice()
{
    QStringList ids;
    for (const Meditation *meditation : m_data.GetMeditationsOnDevice())
        ids.append(meditation->id);
    // Order counts too: the same identifiers in another order rebuild the row. An unchanged list
    // leaves the present entries alone.
    if (ids == m_onDeviceIds)
        return false;
    InitializeOnDevice();
    return true;
}

} // namespace dz
