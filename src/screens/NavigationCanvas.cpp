/*
 * Switches the main screen between its panels and keeps the tab bar in step. A switch hides the
 * panels before it shows one, while LastScreen and LastCategory record where the user was for
 * onShown to use. Requests from the panels either lead to another panel here or go out again as
 * the canvas's own signals. The description instead hides the main panels and the bar as a whole,
 * so CloseDescription finds the panel underneath as it was.
 */
#include "NavigationCanvas.h"

#include "DescriptionPanel.h"
#include "LargeCategoryPanel.h"
#include "MeditationsByCategoryPanel.h"
#include "SelectMeditationPanel.h"
#include "ScreenServices.h"
#include "catalogue/DataManager.h"

namespace dz {

namespace {
// The accent of the screen design: the colour of an active tab's icon.
const QColor TAB_ACTIVE_COLOR(0x9e, 0xc9, 0xb8);
} // namespace

TabButton::TabButton(QColor designColor, QObject *parent) : QObject(parent), m_design(designColor)
{
    drawInactive();
}

void TabButton::drawActive()
{
    m_normal = m_design;
    m_label = QColor::fromRgbF(1, 1, 1, 1);
    m_active = true;
    emit drawn();
}

void TabButton::drawInactive()
{
    const float g = NavigationCanvas::GREY_COLOR;
    m_normal = QColor::fromRgbF(g, g, g, 1);
    m_label = QColor::fromRgbF(g, g, g, 1);
    m_active = false;
    emit drawn();
}

NavigationCanvas::NavigationCanvas(const ScreenServices &services, DataManager &data, AuthenticationManager *account,
                                   UiElement *accountPanel, QObject *parent)
    : UiElement(parent), m_services(services), m_data(data),
      m_home(new SelectMeditationPanel(services, data, account, this)),
      m_tiles(new LargeCategoryPanel(services, data, this)),
      m_category(new MeditationsByCategoryPanel(services, data, account, this)), m_account(accountPanel),
      m_description(new DescriptionPanel(services, data, this)), m_mainPanels(new UiElement(this)),
      m_buttonPanel(new UiElement(this)), m_homeButton(new TabButton(TAB_ACTIVE_COLOR, this)),
      m_meditateButton(new TabButton(TAB_ACTIVE_COLOR, this)), m_musicButton(new TabButton(TAB_ACTIVE_COLOR, this)),
      m_accountButton(new TabButton(TAB_ACTIVE_COLOR, this))
{
    // Made hidden: the flow shows it, and showing runs its return.
    setVisible(false);
    // From here on the canvas owns the account panel: Qt deletes it with its parent. It must not
    // be null.
    m_account->setParent(this);
    m_account->setVisible(false);
    connect(m_home, &SelectMeditationPanel::descriptionRequested, this, &NavigationCanvas::descriptionRequested);
    connect(m_category, &MeditationsByCategoryPanel::descriptionRequested, this,
            &NavigationCanvas::descriptionRequested);
    connect(m_category, &MeditationsByCategoryPanel::backRequested, this, &NavigationCanvas::ShowLargeCategories);
    connect(m_description, &DescriptionPanel::playRequested, this, &NavigationCanvas::playRequested);
    connect(m_description, &DescriptionPanel::closeRequested, this, &NavigationCanvas::CloseDescription);
    // The tiles send only an id, so the category is looked up in the data; an id that matches none
    // changes nothing.
    connect(m_tiles, &LargeCategoryPanel::categorySelected, this, [this](const QString &id) {
        for (const LargeCategory &category : m_data.GetLargeCategories())
            if (category.id == id) {
                SelectLargeCategory(category);
                return;
            }
    });
}

NavigationCanvas::~NavigationCanvas() = default;

void NavigationCanvas::DisableAllScreens()
{
    m_home->Hide();
    m_account->Hide();
    m_tiles->Hide();
    m_description->Hide();
    m_category->Hide();
}

void NavigationCanvas::ResetButtons()
{
    for (TabButton *tab : {m_homeButton, m_meditateButton, m_musicButton, m_accountButton})
        tab->drawInactive();
}

void NavigationCanvas::SelectLargeCategory(const LargeCategory &category)
{
    LastScreen = NavigationScreen::Category;
    // Only the address is kept and onShown follows it later, so the category must live as long as
    // it is remembered here.
    LastCategory = &category;
    DisableAllScreens();
    m_category->Show();
    m_category->Initialize(category);
}

void NavigationCanvas::ShowLargeCategories()
{
    if (m_tiles->isVisible())
        return;
    DisableAllScreens();
    m_tiles->Show();
}

void NavigationCanvas::ShowDescription(Meditation &meditation)
{
    m_mainPanels->Hide();
    m_buttonPanel->Hide();
    m_description->Initialize(meditation);
    m_description->Show();
}

void NavigationCanvas::CloseDescription()
{
    m_mainPanels->Show();
    m_buttonPanel->Show();
    m_description->Hide();
}

void NavigationCanvas::RefreshHome()
{
    m_home->ResetScrolling = false;
    DisableAllScreens();
    m_home->Show();
    m_home->Refresh();
    ResetButtons();
    m_homeButton->drawActive();
}

void NavigationCanvas::tapHome()
{
    ResetButtons();
    m_homeButton->drawActive();
    // Set before the early return, because RefreshHome shows home without changing LastScreen.
    LastScreen = NavigationScreen::Home;
    if (m_home->isVisible())
        return;
    // Set before Show, because the home panel reads it when shown and then scrolls to its top.
    m_home->ResetScrolling = true;
    DisableAllScreens();
    m_home->Show();
}

void NavigationCanvas::tapMeditate()
{
    // Inside a large category the tiles are hidden, so a tap there gets past this check and leads
    // back to them.
    if (m_tiles->isVisible())
        return;
    LastScreen = NavigationScreen::Duzuzuda;
    DisableAllScreens();
    m_tiles->Show();
    ResetButtons();
    m_meditateButton->drawActive();
}

void NavigationCanvas::tapMusic()
{
    // Tests LastScreen and not visibility, because the same panel also shows large categories: it
    // can be visible with one of those and must then be filled with music. A second tap on the
    // Music tab leaves the grid and its filter alone.
    if (LastScreen != NavigationScreen::Music) {
        LastScreen = NavigationScreen::Music;
        DisableAllScreens();
        m_category->Show();
        if (const Category *music = m_data.GetCategory(Meditation::MUSIC_CATEGORY))
            m_category->Initialize(*music);
        else
            m_category->InitializeEmpty();
    }
    ResetButtons();
    m_musicButton->drawActive();
}

void NavigationCanvas::tapAccount()
{
    if (m_account->isVisible())
        return;
    LastScreen = NavigationScreen::Account;
    DisableAllScreens();
    m_account->Show();
    ResetButtons();
    m_accountButton->drawActive();
}

void NavigationCanvas::onShown()
{
    DisableAllScreens();
    // The panel still holds the music grid, so showing it is enough, while a large category is
    // filled in again. Other values, the tiles and the account tab included, come back on home
    // without a scroll to the top.
    if (LastScreen == NavigationScreen::Music) {
        m_category->Show();
        ResetButtons();
        m_musicButton->drawActive();
    } else if (LastScreen == NavigationScreen::Category && LastCategory) {
        SelectLargeCategory(*LastCategory);
    } else {
        m_home->ResetScrolling = false;
        m_home->Show();
        ResetButtons();
        m_homeButton->drawActive();
    }
}

} // namespace dz
