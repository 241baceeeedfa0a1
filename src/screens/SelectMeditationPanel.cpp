#include "SelectMeditationPanel.h"

#include "CategoryEntry.h"
#include "MeditationEntry.h"
#include "ScreenServices.h"
#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"
#include "core/Waits.h"
#include "media/OfflineDownloads.h"
#include "ui/ObjectListModel.h"

namespace dz {

SelectMeditationPanel::SelectMeditationPanel(const ScreenServices &services, DataManager &data,
                                             AuthenticationManager *account, QObject *parent)
    : UiElement(parent), m_services(services), m_data(data), m_account(account),
      m_rows(new ObjectListModel(services.frames, this))
{
    setVisible(false);
    connect(m_rows, &ObjectListModel::countChanged, this, &SelectMeditationPanel::updateEmpty);
    if (OfflineDownloads *offline = m_services.offline)
        connect(offline, &OfflineDownloads::audioFileChanged, this, &SelectMeditationPanel::refreshOnDevice);
}

QString SelectMeditationPanel::emptyText() const
{
    // The line above the screens says what keeps the server out of reach (no network, an
    // address not found, a server that does not answer); this one only says what will come.
    return QStringLiteral(
        "Nothing to listen to yet. Your meditations will appear here once the app reaches its server.");
}

void SelectMeditationPanel::onShown()
{
    if (!m_started) {
        m_started = true;
        firstStart();
    }
    whenShown();
}

Steps SelectMeditationPanel::firstStart()
{
    FrameLoop *loop = m_services.frames;
    m_rows->DestroyAllChildren();
    // With no server what is on the device comes first: that is what plays.
    const bool offline = !m_data.Online();
    if (offline)
        m_rows->append(makeOnDeviceRow());
    for (const Category &category : m_data.GetCategories()) {
        if (!category.showOnHome)
            continue;
        auto *row = new CategoryEntry(m_services, m_data, m_account, false);
        connect(row, &CategoryEntry::descriptionRequested, this, &SelectMeditationPanel::descriptionRequested);
        row->Initialize(category);
        m_rows->append(row);
        co_await nextFrame(this, loop);
    }
    auto *favorites = new CategoryEntry(m_services, m_data, m_account, true);
    connect(favorites, &CategoryEntry::descriptionRequested, this, &SelectMeditationPanel::descriptionRequested);
    m_favoritesCategory = favorites;
    favorites->InitializeFavorites();
    m_rows->append(favorites);
    if (!offline)
        m_rows->append(makeOnDeviceRow());
    if (m_account)
        m_account->setFavoritesDirty(false);
    showFavoritesRowIfAny();
    m_built = true;
    // Rows that empty themselves go at the end of a later frame; look again then.
    co_await nextFrame(this, loop);
    updateEmpty();
}

Steps SelectMeditationPanel::whenShown()
{
    if (ResetScrolling)
        emit scrollToTop();
    const auto exists = [this] { return m_favoritesCategory != nullptr; };
    co_await waitUntil(this, exists, m_services.frames);
    refreshOnDevice();
    if (m_account && m_account->FavoritesDirty()) {
        m_favoritesCategory->InitializeFavorites();
        m_account->setFavoritesDirty(false);
        showFavoritesRowIfAny();
    }
}

bool SelectMeditationPanel::anyFavorites() const
{
    return m_account && m_account->Favorites() && !m_account->Favorites()->favoriteMeditations->isEmpty();
}

CategoryEntry *SelectMeditationPanel::makeOnDeviceRow()
{
    auto *row = new CategoryEntry(m_services, m_data, m_account, false);
    connect(row, &CategoryEntry::descriptionRequested, this, &SelectMeditationPanel::descriptionRequested);
    m_onDeviceCategory = row;
    row->InitializeOnDevice();
    // Shown while it holds something (offline, entries without their pictures take themselves out).
    const auto showIfAny = [this, row] {
        row->setVisible(row->entries()->count() > 0);
        updateEmpty();
    };
    connect(row->entries(), &ObjectListModel::countChanged, row, showIfAny);
    row->setVisible(row->entries()->count() > 0);
    return row;
}

// A session or a download may have added or deleted files since the row was built.
void SelectMeditationPanel::refreshOnDevice()
{
    if (m_onDeviceCategory)
        m_onDeviceCategory->RefreshOnDevice();
    for (auto *row : m_rows->childrenOf<CategoryEntry>())
        for (auto *entry : row->entries()->childrenOf<MeditationEntry>())
            entry->RefreshOnDevice();
}

void SelectMeditationPanel::showFavoritesRowIfAny()
{
    m_favoritesCategory->setVisible(anyFavorites());
    updateEmpty();
}

void SelectMeditationPanel::updateEmpty()
{
    bool empty = m_built;
    if (empty) {
        for (QObject *child : m_rows->children()) {
            auto *row = qobject_cast<CategoryEntry *>(child);
            if (row && row->isVisible() && (row->entries()->count() > 0 || row->isFavorites())) {
                empty = false;
                break;
            }
        }
    }
    if (empty == m_empty)
        return;
    m_empty = empty;
    emit emptyChanged();
}

void SelectMeditationPanel::Refresh()
{
    for (auto *row : m_rows->childrenOf<CategoryEntry>())
        for (auto *entry : row->entries()->childrenOf<MeditationEntry>())
            entry->Refresh();
}

} // namespace dz
