#pragma once
#include "ui/UiElement.h"

#include <QtQml/qqmlregistration.h>

namespace dz {

class DataManager;
class ObjectListModel;
struct ScreenServices;

// The large-category tiles (the second tab). Tiles are built once, the first
// time the panel shows, and kept.
class LargeCategoryPanel : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigation screen")
    Q_MOC_INCLUDE("ui/ObjectListModel.h")
    Q_PROPERTY(dz::ObjectListModel *tiles READ tiles CONSTANT)
    // Why there are no tiles (no catalogue yet, or none of them on the device while offline);
    // empty while there are tiles.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)
public:
    LargeCategoryPanel(const ScreenServices &services, DataManager &data, QObject *parent = nullptr);
    ~LargeCategoryPanel() override;

    ObjectListModel *tiles() const { return m_tiles; }
    bool Initialized() const { return m_initialized; }
    QString emptyText() const { return m_emptyText; }

signals:
    // The user opened one of the large categories.
    void categorySelected(const QString &categoryId);
    void scrollToTop();
    void emptyTextChanged();

protected:
    void onShown() override;

private:
    void updateEmptyText();

    const ScreenServices &m_services;
    DataManager &m_data;
    QString m_emptyText;
    ObjectListModel *m_tiles;
    bool m_initialized = false;
};

} // namespace dz
