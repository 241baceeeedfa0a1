#include "LargeCategoryPanel.h"

#include "LargeCategoryEntry.h"
#include "UserInterfaceManager.h"
#include "catalogue/DataManager.h"
#include "ui/ObjectListModel.h"

namespace dz {

LargeCategoryPanel::LargeCategoryPanel(UserInterfaceManager &screens, QObject *parent)
    : UiElement(parent), m_screens(screens), m_tiles(new ObjectListModel(screens.services().frames, this))
{
    setVisible(false);
}

LargeCategoryPanel::~LargeCategoryPanel()
{
    // The tiles free their pictures as they go.
    m_tiles->clearNow();
}

void LargeCategoryPanel::onShown()
{
    emit scrollToTop();
    if (m_initialized)
        return;
    m_tiles->DestroyAllChildren();
    for (const LargeCategory &category : DataManager::Instance->GetLargeCategories()) {
        auto *tile = new LargeCategoryEntry(m_screens);
        m_tiles->append(tile);
        tile->Initialize(category);
    }
    m_initialized = true;
}

} // namespace dz
