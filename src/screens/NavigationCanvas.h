#pragma once
#include "ui/UiElement.h"

#include <QColor>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace dz {

class AuthenticationManager;
class DataManager;
struct LargeCategory;
class DescriptionPanel;
class LargeCategoryPanel;
class Meditation;
class MeditationsByCategoryPanel;
class SelectMeditationPanel;
struct ScreenServices;

enum class NavigationScreen : qint32 { Home = 0, Category = 1, Music = 2, Duzuzuda = 3, Account = 4 };

// One tab of the bar: drawn active with its button's designed colour and a
// white label, inactive with both grey.
class TabButton : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigation screen")
    Q_PROPERTY(QColor normalColor READ normalColor NOTIFY drawn)
    Q_PROPERTY(QColor labelColor READ labelColor NOTIFY drawn)
    Q_PROPERTY(bool active READ isActive NOTIFY drawn)
public:
    TabButton(QColor designColor, QObject *parent);
    QColor normalColor() const { return m_normal; }
    QColor labelColor() const { return m_label; }
    bool isActive() const { return m_active; }
    void drawActive();
    void drawInactive();

signals:
    void drawn();

private:
    QColor m_design;
    QColor m_normal;
    QColor m_label;
    bool m_active = false;
};

// The main screen once the user is in: a tab bar with four tabs and one content
// panel at a time; it comes back to what the user was on when it reappears.
class NavigationCanvas : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen flow")
    Q_MOC_INCLUDE("SelectMeditationPanel.h")
    Q_MOC_INCLUDE("LargeCategoryPanel.h")
    Q_MOC_INCLUDE("MeditationsByCategoryPanel.h")
    Q_MOC_INCLUDE("DescriptionPanel.h")
    Q_PROPERTY(dz::SelectMeditationPanel *homePanel READ homePanel CONSTANT)
    Q_PROPERTY(dz::LargeCategoryPanel *largeCategoriesPanel READ largeCategoriesPanel CONSTANT)
    Q_PROPERTY(dz::MeditationsByCategoryPanel *categoryPanel READ categoryPanel CONSTANT)
    Q_PROPERTY(dz::UiElement *accountPanel READ accountPanel CONSTANT)
    Q_PROPERTY(dz::DescriptionPanel *descriptionPanel READ descriptionPanel CONSTANT)
    Q_PROPERTY(dz::UiElement *mainPanels READ mainPanels CONSTANT)
    Q_PROPERTY(dz::UiElement *buttonPanel READ buttonPanel CONSTANT)
    Q_PROPERTY(dz::TabButton *homeButton READ homeButton CONSTANT)
    Q_PROPERTY(dz::TabButton *meditateButton READ meditateButton CONSTANT)
    Q_PROPERTY(dz::TabButton *musicButton READ musicButton CONSTANT)
    Q_PROPERTY(dz::TabButton *accountButton READ accountButton CONSTANT)
public:
    // The grey level of an inactive tab (the float nearest to 150/255).
    static constexpr float GREY_COLOR = 0.5882353f;

    // Takes the account tab's panel, which another folder makes; account: whose favourites
    // home and the music filter show (none: no favourites).
    NavigationCanvas(const ScreenServices &services, DataManager &data, AuthenticationManager *account,
                     UiElement *accountPanel, QObject *parent = nullptr);
    ~NavigationCanvas() override;

    void SelectLargeCategory(const LargeCategory &category);
    Q_INVOKABLE void ShowLargeCategories();
    void ShowDescription(Meditation &meditation);
    Q_INVOKABLE void CloseDescription();
    void RefreshHome();
    void DisableAllScreens();
    void ResetButtons();

    // The tabs.
    Q_INVOKABLE void tapHome();
    Q_INVOKABLE void tapMeditate();
    Q_INVOKABLE void tapMusic();
    Q_INVOKABLE void tapAccount();

    NavigationScreen LastScreen = NavigationScreen::Home;
    const LargeCategory *LastCategory = nullptr;

    SelectMeditationPanel *homePanel() const { return m_home; }
    LargeCategoryPanel *largeCategoriesPanel() const { return m_tiles; }
    MeditationsByCategoryPanel *categoryPanel() const { return m_category; }
    UiElement *accountPanel() const { return m_account; }
    DescriptionPanel *descriptionPanel() const { return m_description; }
    UiElement *mainPanels() const { return m_mainPanels; }
    UiElement *buttonPanel() const { return m_buttonPanel; }
    TabButton *homeButton() const { return m_homeButton; }
    TabButton *meditateButton() const { return m_meditateButton; }
    TabButton *musicButton() const { return m_musicButton; }
    TabButton *accountButton() const { return m_accountButton; }

signals:
    // What the user asked for on one of the panels.
    void descriptionRequested(const QString &meditationId);
    void playRequested(const QString &meditationId);

protected:
    void onShown() override;

private:
    const ScreenServices &m_services;
    DataManager &m_data;
    SelectMeditationPanel *m_home;
    LargeCategoryPanel *m_tiles;
    MeditationsByCategoryPanel *m_category;
    UiElement *m_account;
    DescriptionPanel *m_description;
    UiElement *m_mainPanels;
    UiElement *m_buttonPanel;
    TabButton *m_homeButton;
    TabButton *m_meditateButton;
    TabButton *m_musicButton;
    TabButton *m_accountButton;
};

} // namespace dz
