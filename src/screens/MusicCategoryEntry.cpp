/*
 * Turns one filter button into "all", the favourites, what is on the device, or a single music
 * category, and tracks how it is drawn. Each initialiser clears the other flags, so at most one is
 * set.
 */
#include "MusicCategoryEntry.h"

#include "catalogue/model/MusicCategory.h"

namespace dz {

void MusicCategoryEntry::InitializeAll(const QString &title)
{
    m_all = true;
    m_favorites = m_onDevice = false;
    m_text = title;
    emit changed();
}

void MusicCategoryEntry::InitializeFavorites(const QString &title)
{
    m_all = m_onDevice = false;
    m_favorites = true;
    m_text = title;
    emit changed();
}

void MusicCategoryEntry::InitializeOnDevice(const QString &title)
{
    m_all = m_favorites = false;
    m_onDevice = true;
    m_text = title;
    emit changed();
}

void MusicCategoryEntry::Initialize(const MusicCategory &category, const QString &title)
{
    m_all = m_favorites = m_onDevice = false;
    // Only the address is kept, so the category must outlive this button.
    m_category = &category;
    m_text = title;
    emit changed();
}

void MusicCategoryEntry::setHighlight(bool on)
{
    if (m_highlight == on)
        return;
    m_highlight = on;
    emit changed();
}

void MusicCategoryEntry::setSelectedFont(bool selected)
{
    if (m_selectedFont == selected)
        return;
    m_selectedFont = selected;
    emit changed();
}

} // namespace dz
