#pragma once
#include "core/StepsFwd.h"
#include "ui/UiElement.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace dz {

class AuthenticationManager;
struct Category;
class DataManager;
class Meditation;
class ObjectListModel;
struct ScreenServices;

// A row of the home panel: a title and the entries of one category, of the
// user's favourites, or of what is on the device. A category row that ends up with
// no entries (offline, files missing) removes itself; the other two never do.
class CategoryEntry : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home panel")
    Q_MOC_INCLUDE("ui/ObjectListModel.h")
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(dz::ObjectListModel *entries READ entries CONSTANT)
    Q_PROPERTY(bool favorites READ isFavorites CONSTANT)
    Q_PROPERTY(bool onDevice READ isOnDevice CONSTANT)
public:
    // account: whose favourites the favourites row lists (none: the row stays empty).
    CategoryEntry(const ScreenServices &services, DataManager &data, AuthenticationManager *account, bool favorites,
                  QObject *parent = nullptr);

    void Initialize(const Category &category);
    void InitializeFavorites();
    // The meditations whose audio is on the device, in catalogue order.
    void InitializeOnDevice();
    // Builds the on-device row again when what is on the device changed; false when nothing did.
    bool RefreshOnDevice();

    QString title() const { return m_title; }
    ObjectListModel *entries() const { return m_entries; }
    bool isFavorites() const { return m_favorites; }
    bool isOnDevice() const { return m_onDevice; }

signals:
    // The user asked for a meditation's description.
    void descriptionRequested(const QString &meditationId);
    void titleChanged();

private:
    Steps watchForEmpty();
    void setTitle(const QString &title);
    void addEntry(const Meditation &meditation);

    const ScreenServices &m_services;
    DataManager &m_data;
    AuthenticationManager *m_account;
    ObjectListModel *m_entries;
    QString m_title;
    bool m_favorites;
    bool m_onDevice = false;
    QStringList m_onDeviceIds;
};

} // namespace dz
