#pragma once
#include "core/StepsFwd.h"
#include "ui/UiElement.h"

#include <QtQml/qqmlregistration.h>

namespace dz {

class AuthenticationManager;
class CategoryEntry;
class DataManager;
class ObjectListModel;
struct ScreenServices;

// The home panel: one row per category marked for home, built one category per
// frame, then the favourites row (shown only while there are favourites, and
// rebuilt when the favourites changed elsewhere) and the row of what is on the
// device (shown only while something is; first when the start found no server).
class SelectMeditationPanel : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigation screen")
    Q_MOC_INCLUDE("ui/ObjectListModel.h")
    Q_PROPERTY(dz::ObjectListModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY emptyChanged)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
public:
    // Shared by every home panel: when set, home scrolls to its top the next time it shows.
    bool ResetScrolling = true;

    // account: whose favourites the favourites row lists (none: no favourites row).
    SelectMeditationPanel(const ScreenServices &services, DataManager &data, AuthenticationManager *account,
                          QObject *parent = nullptr);

    void Refresh();
    ObjectListModel *rows() const { return m_rows; }
    CategoryEntry *FavoritesCategory() const { return m_favoritesCategory; }
    CategoryEntry *OnDeviceCategory() const { return m_onDeviceCategory; }
    // Built, and nothing to show (no catalogue yet and no network, or nothing playable offline).
    bool isEmpty() const { return m_empty; }
    QString emptyText() const;
    bool started() const { return m_started; }

signals:
    // The user asked for a meditation's description.
    void descriptionRequested(const QString &meditationId);
    void scrollToTop();
    void emptyChanged();

protected:
    void onShown() override;

private:
    Steps firstStart();
    Steps whenShown();
    void showFavoritesRowIfAny();
    CategoryEntry *makeOnDeviceRow();
    void refreshOnDevice();
    void updateEmpty();
    bool anyFavorites() const;

    const ScreenServices &m_services;
    DataManager &m_data;
    AuthenticationManager *m_account;
    ObjectListModel *m_rows;
    CategoryEntry *m_favoritesCategory = nullptr;
    CategoryEntry *m_onDeviceCategory = nullptr;
    bool m_started = false;
    bool m_built = false;
    bool m_empty = false;
};

} // namespace dz
