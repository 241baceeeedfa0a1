#pragma once
#include "core/StepsFwd.h"
#include "ui/UiElement.h"

#include <QtQml/qqmlregistration.h>

namespace dz {

class AuthenticationManager;
struct Category;
class DataManager;
struct LargeCategory;
class MusicCategoryEntry;
class ObjectListModel;
struct ScreenServices;
class VisibleObjectsModel;

// The grid of one large category's meditations (from a tile, with a back
// button), or of the catalogue category "MUSIC" (the Music tab, with a bar of
// filters that narrows the grid).
class MeditationsByCategoryPanel : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigation screen")
    Q_MOC_INCLUDE("ui/ObjectListModel.h")
    Q_MOC_INCLUDE("ui/VisibleObjectsModel.h")
    Q_PROPERTY(QString categoryLabel READ categoryLabel NOTIFY categoryLabelChanged)
    Q_PROPERTY(bool spacerVisible READ spacerVisible NOTIFY spacerVisibleChanged)
    Q_PROPERTY(dz::UiElement *filterSelector READ filterSelector CONSTANT)
    Q_PROPERTY(dz::UiElement *backButton READ backButton CONSTANT)
    Q_PROPERTY(dz::ObjectListModel *entries READ entries CONSTANT)
    Q_PROPERTY(dz::VisibleObjectsModel *shownEntries READ shownEntries CONSTANT)
    Q_PROPERTY(dz::ObjectListModel *filters READ filters CONSTANT)
    Q_PROPERTY(double cellWidth READ cellWidth NOTIFY cellSizeChanged)
    Q_PROPERTY(double cellHeight READ cellHeight NOTIFY cellSizeChanged)
    Q_PROPERTY(double containerWidth READ containerWidth WRITE setContainerWidth NOTIFY containerWidthChanged)
    // Why the grid shows nothing (no favourites, nothing on the device while offline...);
    // empty while it shows entries.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)
public:
    // The configured cell size of the screen design, kept for containers of 415 or more.
    static constexpr double CELL_WIDTH = 200;
    static constexpr double CELL_HEIGHT = 250;
    static constexpr double NARROW_WIDTH = 415;

    // account: whose favourites the favourites filter shows (none: the filter shows nothing).
    MeditationsByCategoryPanel(const ScreenServices &services, DataManager &data, AuthenticationManager *account,
                               QObject *parent = nullptr);

    void Initialize(const LargeCategory &category);
    void Initialize(const Category &category);
    // The Music tab without a music category in the catalogue (none stored yet): no label,
    // no way back, no filters, and the empty grid says why.
    void InitializeEmpty();
    void SetupFilters();
    Q_INVOKABLE void back();

    QString categoryLabel() const { return m_label; }
    bool spacerVisible() const { return m_spacer; }
    UiElement *filterSelector() const { return m_filterSelector; }
    UiElement *backButton() const { return m_backButton; }
    ObjectListModel *entries() const { return m_entries; }
    VisibleObjectsModel *shownEntries() const { return m_shown; }
    ObjectListModel *filters() const { return m_filters; }
    MusicCategoryEntry *selectedFilter() const { return m_selected; }
    double cellWidth() const { return m_cellWidth; }
    double cellHeight() const { return m_cellHeight; }
    double containerWidth() const { return m_containerWidth; }
    void setContainerWidth(double width);
    const void *shownCategory() const { return m_shownCategory; }
    QString emptyText() const { return m_emptyText; }

signals:
    // The user asked to go back to the large categories.
    void backRequested();
    // The user asked for a meditation's description.
    void descriptionRequested(const QString &meditationId);
    void categoryLabelChanged();
    void spacerVisibleChanged();
    void cellSizeChanged();
    void containerWidthChanged();
    void scrollToTop();
    void emptyTextChanged();

protected:
    void onShown() override;

private:
    void updateEmptyText();
    Steps layoutFix();
    void applyFilter(const MusicCategoryEntry *button);
    void refreshOnDevice();
    void applyCellSize();
    void setLabel(const QString &label);
    void setSpacer(bool shown);
    void fill(const QList<class Meditation *> &meditations);
    void selectFilter(MusicCategoryEntry *button);

    const ScreenServices &m_services;
    DataManager &m_data;
    AuthenticationManager *m_account;
    ObjectListModel *m_entries;
    VisibleObjectsModel *m_shown;
    ObjectListModel *m_filters;
    UiElement *m_filterSelector;
    UiElement *m_backButton;
    MusicCategoryEntry *m_all = nullptr;
    MusicCategoryEntry *m_favorites = nullptr;
    MusicCategoryEntry *m_onDevice = nullptr;
    MusicCategoryEntry *m_selected = nullptr;
    const void *m_shownCategory = nullptr;
    QString m_label;
    QString m_emptyText;
    bool m_filled = false;
    bool m_spacer = false;
    double m_cellWidth = CELL_WIDTH;
    double m_cellHeight = CELL_HEIGHT;
    double m_containerWidth = 0;
};

} // namespace dz
