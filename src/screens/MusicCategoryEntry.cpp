#include "MusicCategoryEntry.h"

#include "catalogue/DataManager.h"

namespace dz {

void MusicCategoryEntry::InitializeAll()
{
    m_all = true;
    m_favorites = false;
    m_text = DataManager::Instance->GetLocKey(QStringLiteral("CAT_MUSIC_ALL"));
    emit changed();
}

void MusicCategoryEntry::InitializeFavorites()
{
    m_all = false;
    m_favorites = true;
    m_text = DataManager::Instance->GetLocKey(QStringLiteral("CAT_FAVORITES"));
    emit changed();
}

void MusicCategoryEntry::Initialize(const MusicCategory &category)
{
    m_all = m_favorites = false;
    m_category = &category;
    m_text = DataManager::Instance->GetLocKey(category.TitleKey());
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
