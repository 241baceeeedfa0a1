#include "LargeCategoryPanel.h"

#include "LargeCategoryEntry.h"
#include "ScreenServices.h"
#include "catalogue/DataManager.h"
#include "ui/ObjectListModel.h"

namespace dz {

LargeCategoryPanel::LargeCategoryPanel(const ScreenServices &services, DataManager &data, QObject *parent)
    : UiElement(parent), m_services(services), m_data(data), m_tiles(new ObjectListModel(services.frames, this))
{
    setVisible(false);
    // Tiles that remove themselves (offline, picture not on the device) go frames later.
    connect(m_tiles, &ObjectListModel::countChanged, this, &LargeCategoryPanel::updateEmptyText);
}

void LargeCategoryPanel::updateEmptyText()
{
    QString text;
    if (m_initialized && m_tiles->count() == 0)
        text = m_data.Online()
            ? QStringLiteral("There is nothing to explore yet.")
            : QStringLiteral(
                  "Nothing to explore on this device yet. The categories will appear when you are connected.");
    if (text == m_emptyText)
        return;
    m_emptyText = text;
    emit emptyTextChanged();
}

LargeCategoryPanel::~LargeCategoryPanel()
{
    // The tiles free their pictures as they go. The empty text is not worked out on the way:
    // the catalogue it asks may already be gone when the screens are torn down.
    disconnect(m_tiles, nullptr, this, nullptr);
    m_tiles->clearNow();
}

void LargeCategoryPanel::onShown()
{
    emit scrollToTop();
    if (m_initialized)
        return;
    m_tiles->DestroyAllChildren();
    for (const LargeCategory &category : m_data.GetLargeCategories()) {
        auto *tile = new LargeCategoryEntry(m_services, m_data);
        connect(tile, &LargeCategoryEntry::selected, this, &LargeCategoryPanel::categorySelected);
        m_tiles->append(tile);
        tile->Initialize(category);
    }
    m_initialized = true;
    updateEmptyText();
}

} // namespace dz
