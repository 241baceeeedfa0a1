/*
 * Shows the sessions of one category as a grid, with filter buttons for a music category. An
 * Initialize call sets up the header, then fill rebuilds the entries; SetupFilters follows for
 * music only. Filtering destroys nothing: applyFilter switches each entry's visibility and
 * m_shown, a view over m_entries, is filtered again. The empty text depends on the count, the
 * connection and the selected filter, so it is worked out anew after each of these steps.
 */
#include "MeditationsByCategoryPanel.h"

#include "MeditationEntry.h"
#include "MusicCategoryEntry.h"
#include "ScreenServices.h"
#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"
#include "core/Waits.h"
#include "media/OfflineDownloads.h"
#include "ui/ObjectListModel.h"
#include "ui/VisibleObjectsModel.h"

namespace dz {

MeditationsByCategoryPanel::MeditationsByCategoryPanel(const ScreenServices &services, DataManager &data,
                                                       AuthenticationManager *account, QObject *parent)
    : UiElement(parent), m_services(services), m_data(data), m_account(account),
      m_entries(new ObjectListModel(services.frames, this)), m_shown(new VisibleObjectsModel(m_entries, this)),
      m_filters(new ObjectListModel(services.frames, this)), m_filterSelector(new UiElement(this)),
      m_backButton(new UiElement(this))
{
    setVisible(false);
    m_filterSelector->setVisible(false);
    // Entries that remove themselves (offline, files not on the device) go frames later.
    connect(m_shown, &VisibleObjectsModel::countChanged, this, &MeditationsByCategoryPanel::updateEmptyText);
    if (OfflineDownloads *offline = m_services.offline)
        connect(offline, &OfflineDownloads::audioFileChanged, this, &MeditationsByCategoryPanel::refreshOnDevice);
}

// Picks the message for an empty grid, or none before the first fill or while something is shown.
// Order matters: favourites and on-device come before the offline case, so an empty favourites
// list gets its own hint even without a network.
void MeditationsByCategoryPanel::updateEmptyText()
{
    QString text;
    if (m_filled && m_shown->count() == 0) {
        const bool offline = !m_data.Online();
        // The filters count only where they are shown (the Music tab).
        const MusicCategoryEntry *filter = m_filterSelector->isVisible() ? m_selected : nullptr;
        if (filter && filter->FavoritesCategory())
            text = QStringLiteral("No favourites here yet. Tap the heart while a session plays to keep it here.");
        else if (filter && filter->OnDeviceCategory())
            text = QStringLiteral("Nothing on this device yet. Keep a session from its page to find it here.");
        else if (offline)
            text = QStringLiteral(
                "None of these sessions are on this device yet. They will appear when you are connected.");
        else if (filter && !filter->AllCategory())
            text = QStringLiteral("Nothing in this group yet.");
        else
            text = QStringLiteral("There are no sessions here yet.");
    }
    if (text == m_emptyText)
        return;
    m_emptyText = text;
    emit emptyTextChanged();
}

void MeditationsByCategoryPanel::onShown()
{
    // A session or a download may have added or deleted files meanwhile.
    refreshOnDevice();
}

// The entries' marks are renewed first, because the on-device filter reads them. With that filter
// active, a finished download then brings its session into view and a deleted file takes it out.
// Other filters do not depend on files and are left alone.
void MeditationsByCategoryPanel::refreshOnDevice()
{
    for (auto *entry : m_entries->childrenOf<MeditationEntry>())
        entry->RefreshOnDevice();
    // A large category's grid has no filters: the music's last choice is not its own.
    if (m_filterSelector->isVisible() && m_selected && m_selected->OnDeviceCategory())
        applyFilter(m_selected);
}

void MeditationsByCategoryPanel::setLabel(const QString &label)
{
    if (m_label == label)
        return;
    m_label = label;
    emit categoryLabelChanged();
}

void MeditationsByCategoryPanel::setSpacer(bool shown)
{
    if (m_spacer == shown)
        return;
    m_spacer = shown;
    emit spacerVisibleChanged();
}

void MeditationsByCategoryPanel::setContainerWidth(double width)
{
    if (m_containerWidth == width)
        return;
    m_containerWidth = width;
    emit containerWidthChanged();
    // The window is resizable: the layout follows its width.
    applyCellSize();
}

// At the end of the frame the container has its width; a narrow one gets two
// columns that fill it instead of the configured cells.
Steps MeditationsByCategoryPanel::layoutFix()
{
    co_await endOfFrame(this, m_services.frames);
    applyCellSize();
}

void MeditationsByCategoryPanel::applyCellSize()
{
    const double w = m_containerWidth;
    double cw = CELL_WIDTH, ch = CELL_HEIGHT;
    // A narrow width of 375 gives cells of (375 - 15) / 2 = 180 by 230. A width of 0, before the
    // container has been measured, keeps the configured size.
    if (w > 0 && w < NARROW_WIDTH) {
        cw = (w - 15) * 0.5;
        ch = (w - 15) * 0.5 + 50;
    }
    // Resizing a wide window changes nothing here, so no signal is sent.
    if (cw == m_cellWidth && ch == m_cellHeight)
        return;
    m_cellWidth = cw;
    m_cellHeight = ch;
    emit cellSizeChanged();
}

// Replaces all entries. Each is appended before its Initialize, since an entry that takes itself
// out looks for the list in its parent().
void MeditationsByCategoryPanel::fill(const QList<Meditation *> &meditations)
{
    m_entries->DestroyAllChildren();
    for (Meditation *meditation : meditations) {
        auto *entry = new MeditationEntry(m_services, m_data);
        connect(entry, &MeditationEntry::descriptionRequested, this, &MeditationsByCategoryPanel::descriptionRequested);
        m_entries->append(entry);
        entry->Initialize(*meditation, false);
    }
    m_filled = true;
    m_shown->refilter();
    // Called directly as well, because a refill that leaves the count unchanged may still need
    // another message.
    updateEmptyText();
}

void MeditationsByCategoryPanel::Initialize(const LargeCategory &category)
{
    m_shownCategory = &category;
    setSpacer(true);
    emit scrollToTop();
    layoutFix();
    // Hidden before fill, so the empty text ignores a music filter left selected from earlier.
    m_filterSelector->Hide();
    m_backButton->setOpacity(1);
    setLabel(m_data.GetLocKey(category.TitleKey()));
    fill(m_data.GetMeditations(category));
}

void MeditationsByCategoryPanel::Initialize(const Category &category)
{
    m_shownCategory = &category;
    setSpacer(false);
    emit scrollToTop();
    layoutFix();
    // Only the opacity changes: the Music tab has no way back.
    m_backButton->setOpacity(0);
    setLabel(m_data.GetLocKey(category.TitleKey()));
    fill(m_data.GetMeditations(category));
    SetupFilters();
    // fill worked out the text against the earlier filter state; this call sees the new buttons
    // with "all" selected.
    updateEmptyText();
}

void MeditationsByCategoryPanel::InitializeEmpty()
{
    m_shownCategory = nullptr;
    setSpacer(false);
    m_backButton->setOpacity(0);
    m_filterSelector->Hide();
    m_filters->DestroyAllChildren();
    m_all = m_favorites = m_selected = nullptr;
    setLabel(QString());
    // An empty fill still counts as filled, so the panel explains itself instead of staying blank.
    fill({});
}

// Rebuilds the buttons in display order: all, favourites, on this device, then one for each music
// category. An earlier choice is not carried over.
void MeditationsByCategoryPanel::SetupFilters()
{
    m_filterSelector->Show();
    m_filters->DestroyAllChildren();
    const auto add = [this](MusicCategoryEntry *button) {
        m_filters->append(button);
        connect(button, &MusicCategoryEntry::tapped, this, &MeditationsByCategoryPanel::selectFilter);
    };
    m_all = new MusicCategoryEntry;
    m_all->InitializeAll(m_data.GetLocKey(QStringLiteral("CAT_MUSIC_ALL")));
    add(m_all);
    // Replaces a pointer to a button that went with the old children. No filtering is needed, as
    // freshly filled entries have not been hidden by a filter.
    m_selected = m_all;
    m_all->setSelectedFont(true);

    m_favorites = new MusicCategoryEntry;
    m_favorites->InitializeFavorites(m_data.GetLocKey(QStringLiteral("CAT_FAVORITES")));
    add(m_favorites);
    m_favorites->setHighlight(false);

    m_onDevice = new MusicCategoryEntry;
    m_onDevice->InitializeOnDevice(QStringLiteral("On this device"));
    add(m_onDevice);
    m_onDevice->setHighlight(false);

    for (const MusicCategory &category : m_data.GetMusicCatgories()) {
        auto *button = new MusicCategoryEntry;
        button->Initialize(category, m_data.GetLocKey(category.TitleKey()));
        add(button);
        button->setHighlight(false);
    }
}

// Decides for each entry whether the button's group contains it. It leaves the selection alone, so
// refreshOnDevice can run it again for the current button.
void MeditationsByCategoryPanel::applyFilter(const MusicCategoryEntry *button)
{
    // Stays empty without an account or its favourites, and the favourites filter then hides every
    // entry.
    QStringList favorites;
    if (button->FavoritesCategory() && m_account && m_account->Favorites())
        favorites = *m_account->Favorites()->favoriteMeditations;
    for (auto *entry : m_entries->childrenOf<MeditationEntry>()) {
        const Meditation *m = entry->meditation();
        bool shown = true;
        // An entry on its way out has no meditation and must not show for the rest of the frame.
        if (!m)
            shown = false;
        else if (button->FavoritesCategory())
            shown = favorites.contains(m->id);
        else if (button->OnDeviceCategory())
            shown = entry->onDevice();
        else if (!button->AllCategory())
            shown = button->category() && m->musicCategories.contains(button->category()->id);
        entry->setVisible(shown);
    }
    // The view is brought up to date once, after all entries have been switched.
    m_shown->refilter();
}

void MeditationsByCategoryPanel::selectFilter(MusicCategoryEntry *button)
{
    applyFilter(button);
    // The old button is cleared before the new one is marked, so tapping the selected button again
    // leaves it marked.
    if (m_selected) {
        m_selected->setSelectedFont(false);
        m_selected->setHighlight(false);
    }
    button->setSelectedFont(true);
    button->setHighlight(true);
    emit scrollToTop();
    m_selected = button;
    // Needed after m_selected changes: a count change during applyFilter worked out the text for
    // the previous button, and going from one empty group to another may change no count at all.
    updateEmptyText();
}

void MeditationsByCategoryPanel::back()
{
    emit backRequested();
}

} // namespace dz
