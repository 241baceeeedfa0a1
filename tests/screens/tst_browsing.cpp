/*
 * Taps through the browsing screens on a virtual clock and checks what they list, show and load:
 * home rows, tiles, the Music grid with its filters, entry pictures, the description and the new
 * sessions. Each test that needs screens makes its own fixture, fills the catalogue JSON, starts
 * the managers and the flow, then taps and runs frames before it looks. The JSON has to be
 * complete before the catalogue starts. The helpers turn lists of entries or rows into ids and
 * titles in list order, so one comparison checks content and order together.
 */
#include "ScreensFixture.h"
#include "screens/CategoryEntry.h"
#include "screens/DescriptionPanel.h"
#include "screens/LargeCategoryEntry.h"
#include "screens/LargeCategoryPanel.h"
#include "screens/MeditationEntry.h"
#include "screens/MeditationsByCategoryPanel.h"
#include "screens/MusicCategoryEntry.h"
#include "screens/NavigationCanvas.h"
#include "screens/NewSessionsCanvas.h"
#include "screens/SelectMeditationPanel.h"
#include "media/OfflineDownloads.h"
#include "ui/ObjectListModel.h"
#include "ui/OnScreenWatch.h"
#include "ui/Picture.h"
#include "ui/VisibleObjectsModel.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace dz;
using nlohmann::json;

namespace {

// The corners of kOnScreen, (10, 10) to (170, 210), lie inside this screen. kOffScreen starts at y
// 2000, far below 844, so none of its corners does.
const QSizeF kScreen(390, 844);
const QRectF kOnScreen(10, 10, 160, 200);
const QRectF kOffScreen(10, 2000, 160, 200);

// Two home categories and one hidden from home, a music category with filters, two large categories.
void browsingCatalogue(ScreensFixture &f)
{
    // EMPTY is shown on home but no meditation names it, so its row is the one that has to go.
    // HIDDEN does have a meditation, B1, and still gets no row.
    f.catalogue["Categories"] = json::array({{{"id", "A"}, {"order", 1}, {"showOnHome", true}},
                                             {{"id", "HIDDEN"}, {"order", 2}, {"showOnHome", false}},
                                             {{"id", "B"}, {"order", 3}, {"showOnHome", true}},
                                             {{"id", "EMPTY"}, {"order", 4}, {"showOnHome", true}},
                                             {{"id", "MUSIC"}, {"order", 5}, {"showOnHome", false}}});
    // The order matters: the tags below address these entries by index, and the tests expect RAIN
    // before WAVES and A1 before A2.
    json meditations = json::array(
        {ScreensFixture::meditation("A1", {"A"}, 10), ScreensFixture::meditation("A2", {"A"}, 20),
         ScreensFixture::meditation("B1", {"B", "HIDDEN"}, 5), ScreensFixture::meditation("RAIN", {"MUSIC"}, 0),
         ScreensFixture::meditation("WAVES", {"MUSIC"}, 0)});
    // Index 0 is A1, 2 is B1, 3 is RAIN and 4 is WAVES. An entry inserted earlier in the array
    // would shift the tags to other meditations.
    meditations[0]["largeCategory"] = "CALM";
    meditations[2]["largeCategory"] = "SLEEPY";
    meditations[3]["musicCategories"] = {"SLEEP"};
    meditations[4]["musicCategories"] = {"NATURE"};
    f.catalogue["Meditations"] = meditations;
    f.catalogue["LargeCategories"] = json::array({{{"id", "CALM"}, {"order", 1}, {"fileName", "calm.jpg"}},
                                                  {{"id", "SLEEPY"}, {"order", 2}, {"fileName", "sleepy.jpg"}}});
    f.catalogue["MusicCategories"] = json::array({{{"id", "SLEEP"}}, {{"id", "NATURE"}}});
    // Just these two keys have a text. For the others the screens show the key in brackets, so the
    // tests expect "First light" nowhere but "[CAT_B]" for category B.
    f.catalogue["Localization"] = json::array(
        {{{"id", "MED_NAME_A1"}, {"english", "First light"}}, {{"id", "CAT_A"}, {"english", "Start here"}}});
}

// The ids in the whole list, whether or not a filter hides some of them; shownIds gives what is
// left after the filter.
QStringList ids(ObjectListModel *entries)
{
    QStringList out;
    for (auto *e : entries->childrenOf<MeditationEntry>())
        out << e->meditationId();
    return out;
}

// Reads the filtered model row by row, as a view would: the role yields a plain QObject pointer,
// so the id is fetched by property name. An object without that property would add an empty
// string.
QStringList shownIds(MeditationsByCategoryPanel *grid)
{
    QStringList out;
    for (int i = 0; i < grid->shownEntries()->rowCount(); ++i)
        out << grid->shownEntries()
                   ->index(i, 0)
                   .data(ObjectListModel::ObjectRole)
                   .value<QObject *>()
                   ->property("meditationId")
                   .toString();
    return out;
}

// The first entry with this id, or null when the list has none, so a caller that uses the result
// directly must know the entry is listed.
MeditationEntry *entryOf(ObjectListModel *entries, const QString &id)
{
    for (auto *e : entries->childrenOf<MeditationEntry>())
        if (e->meditationId() == id)
            return e;
    return nullptr;
}

// Hidden rows are included: homeRows finds the favourites title here while that row is not
// visible.
QStringList rowTitles(SelectMeditationPanel *home)
{
    QStringList out;
    for (auto *row : home->rows()->childrenOf<CategoryEntry>())
        out << row->title();
    return out;
}

} // namespace

class TestBrowsing : public QObject {
    Q_OBJECT

private slots:
    // One row per home category in catalogue order, built one per frame; a category
    // without meditations removes its row; the favourites row comes last.
    void homeRows()
    {
        ScreensFixture f;
        browsingCatalogue(f);
        f.startCatalogue();
        // The start is spelled out here, with 1.5 s in place of the 2.5 s of startToNavigation, to
        // stop while the rows are still being built.
        f.tp.settings.setInt(UserInterfaceManager::TERMS_ACCEPTED, 1);
        f.startScreens();
        f.screens->LoadScreens();
        f.run(1.5);
        SelectMeditationPanel *home = f.screens->navigation()->homePanel();
        QVERIFY(home->isVisible());
        // At this moment just the first row stands. The next single frame must bring the count to
        // 2, which shows that rows are built one per frame and not all together.
        QCOMPARE(rowTitles(home), QStringList({QStringLiteral("Start here")}));
        f.frame();
        QCOMPARE(home->rows()->count(), 2);
        f.run(0.2);
        // By now EMPTY has left the list and HIDDEN never shows up in it. The two special rows
        // close the list, the device row after the favourites.
        QCOMPARE(rowTitles(home),
                 QStringList({QStringLiteral("Start here"), QStringLiteral("[CAT_B]"),
                              QStringLiteral("[CAT_FAVORITES]"), QStringLiteral("On this device")}));
        f.run(1.0);
        QCOMPARE(ids(home->rows()->childrenOf<CategoryEntry>()[1]->entries()), QStringList({QStringLiteral("B1")}));
        // Both special rows are in the list but hidden, as there is no favourite and no file on
        // the device. Being in the list and being visible are separate things.
        QVERIFY(!home->FavoritesCategory()->isVisible());
        QVERIFY(!home->OnDeviceCategory()->isVisible());
        QVERIFY(!home->isEmpty());
        // No hold on the frame loop may be left over once the rows and their entries are built.
        QCOMPARE(f.tp.loop.holds(), 0);
    }

    // Favourites: shown only with ids; unknown ids skipped; rebuilt when dirty the next time home shows.
    void favoritesRow()
    {
        ScreensFixture f;
        browsingCatalogue(f);
        f.startCatalogue();
        // GONE matches no meditation. B1 stands before A2 here and after it in the catalogue, so
        // the expected order proves that the row follows the profile.
        f.startAccount({QStringLiteral("B1"), QStringLiteral("GONE"), QStringLiteral("A2")});
        f.startToNavigation();
        NavigationCanvas *nav = f.screens->navigation();
        CategoryEntry *favorites = nav->homePanel()->FavoritesCategory();
        QVERIFY(favorites && favorites->isVisible());
        QCOMPARE(ids(favorites->entries()), QStringList({QStringLiteral("B1"), QStringLiteral("A2")}));
        QVERIFY(!f.account->FavoritesDirty());

        // The list is emptied behind the row's back; the dirty flag is what tells home to rebuild
        // it.
        f.account->Favorites()->favoriteMeditations->clear();
        f.account->setFavoritesDirty(true);
        // Home has to be left first, since the rebuild happens when it shows again.
        nav->tapMeditate();
        nav->tapHome();
        f.run(0.1);
        QVERIFY(!favorites->isVisible());
        QVERIFY(!f.account->FavoritesDirty());
        // The row is hidden before its old entries are checked: they get another 0.1 s to leave
        // the list.
        f.run(0.1);
        QCOMPARE(favorites->entries()->count(), 0);
    }

    // Offline, entries whose files are missing remove themselves, and so does a row left empty;
    // what is on the device comes first.
    void offlineEntriesWithMissingFiles()
    {
        ScreensFixture f;
        browsingCatalogue(f);
        f.startCatalogue(false);
        // A1 has every file; A2 lacks only its background picture; B1 has nothing.
        const QString root = f.tp.dataDir.path();
        // The names come from the lower-cased ids. One letter of content is enough here, as the
        // entries look for the files and do not play them.
        for (const QString &path :
             {QStringLiteral("meditations/audio/a1.mp3"), QStringLiteral("meditations/images/a1.jpg"),
              QStringLiteral("meditations/backgrounds/a1.jpg"), QStringLiteral("meditations/audio/a2.mp3"),
              QStringLiteral("meditations/images/a2.jpg")})
            QVERIFY(f.tp.dataDir.writeText(path, QStringLiteral("x")));
        f.startToNavigation();
        // Entries and rows remove themselves while frames run, so the lists are compared after
        // this extra time.
        f.run(0.5);
        SelectMeditationPanel *home = f.screens->navigation()->homePanel();
        // B1 was the sole entry of category B, so that row is gone as well. The favourites row
        // stays in the list even though nobody has favourites here.
        QCOMPARE(rowTitles(home),
                 QStringList({QStringLiteral("On this device"), QStringLiteral("Start here"),
                              QStringLiteral("[CAT_FAVORITES]")}));
        QCOMPARE(ids(home->rows()->childrenOf<CategoryEntry>()[0]->entries()), QStringList({QStringLiteral("A1")}));
        // A2 has audio and image but no background picture, and one file short is enough to lose
        // its place.
        QCOMPARE(ids(home->rows()->childrenOf<CategoryEntry>()[1]->entries()), QStringList({QStringLiteral("A1")}));
    }

    // The row of what is on the device: last while the server answers, first when the start
    // found none (that is what plays); hidden while nothing is there.
    void onDeviceRowPlace_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("anything");
        QTest::addRow("online") << true << true;
        QTest::addRow("no server") << false << true;
        QTest::addRow("online, nothing kept") << true << false;
    }
    void onDeviceRowPlace()
    {
        QFETCH(bool, online);
        QFETCH(bool, anything);
        ScreensFixture f;
        browsingCatalogue(f);
        // The flag is set before the screens are made, and the row's place is decided from it:
        // first without a server, last with one.
        f.startCatalogue(online);
        if (anything)
            for (const QString &path :
                 {QStringLiteral("meditations/audio/b1.mp3"), QStringLiteral("meditations/images/b1.jpg"),
                  QStringLiteral("meditations/backgrounds/b1.jpg")})
                QVERIFY(f.tp.dataDir.writeText(path, QStringLiteral("x")));
        f.startToNavigation();
        f.run(0.5);
        SelectMeditationPanel *home = f.screens->navigation()->homePanel();
        const auto rows = home->rows()->childrenOf<CategoryEntry>();
        CategoryEntry *onDevice = home->OnDeviceCategory();
        // indexOf compares pointers, so this checks the place of the very row that home calls its
        // device row. With four rows online the expected index is 3.
        QCOMPARE(rows.indexOf(onDevice), online ? rows.size() - 1 : 0);
        QCOMPARE(onDevice->isVisible(), anything);
        // Files were written for B1 alone, so the row lists it or nothing.
        QCOMPARE(ids(onDevice->entries()), anything ? QStringList{QStringLiteral("B1")} : QStringList{});
        QVERIFY(!home->isEmpty());
    }

    // An entry bears the "on this device" mark while its audio is there: set when a kept
    // download lands, gone when the file is deleted. Home lists the same in its row and the
    // Music tab in its filter; both look again when they come back (a session may have left
    // or deleted a file meanwhile).
    void onDeviceMarksFollowTheFiles()
    {
        ScreensFixture f;
        OfflineDownloads offline(f.tp.platform());
        // Set before the screens start, because the services take a copy of this pointer and
        // startScreens connects the catalogue's signal to it.
        f.offline = &offline;
        // With A as the single home category, the row at index 0 is A's while the start counts as
        // online. U and V belong to A and MUSIC, so each has an entry on home and another in the
        // Music grid.
        f.catalogue["Categories"] = json::array({{{"id", "A"}, {"order", 1}, {"showOnHome", true}},
                                                 {{"id", "MUSIC"}, {"order", 2}, {"showOnHome", false}}});
        f.catalogue["Meditations"] = json::array(
            {ScreensFixture::meditation("U", {"A", "MUSIC"}, 0), ScreensFixture::meditation("V", {"A", "MUSIC"}, 0)});
        const QByteArray body(64 * 1024, 'm');
        // The whole file takes two virtual seconds, so a progress of 0.3 is reached at about 0.6
        // s, well before the end.
        f.tp.http.on("GET", QStringLiteral("https://content.test/quietfern-audio/backgrounds/u.mp3"),
                     FakeReply{.body = body, .bytesPerSecond = body.size() / 2.0});
        f.startCatalogue();
        f.startToNavigation();
        f.run(0.5);
        NavigationCanvas *nav = f.screens->navigation();
        SelectMeditationPanel *home = nav->homePanel();
        ObjectListModel *row = home->rows()->childrenOf<CategoryEntry>()[0]->entries();
        CategoryEntry *onDeviceRow = home->OnDeviceCategory();
        nav->tapMusic();
        MeditationsByCategoryPanel *grid = nav->categoryPanel();
        // The filters begin with all, favourites and on this device, at 0, 1 and 2; groups from
        // the catalogue would follow from 3.
        MusicCategoryEntry *onDeviceFilter = grid->filters()->childrenOf<MusicCategoryEntry>()[2];
        QCOMPARE(onDeviceFilter->text(), QStringLiteral("On this device"));
        // This filter stays chosen to the end of the test, so the later shownIds checks see it
        // follow the files without another tap.
        onDeviceFilter->tap();
        QVERIFY(shownIds(grid).isEmpty());
        // Collects the marked entries from the unfiltered list, so an entry the filter hides is
        // still looked at.
        const auto marks = [&](ObjectListModel *entries) {
            QStringList out;
            for (auto *e : entries->childrenOf<MeditationEntry>())
                if (e->onDevice())
                    out << e->meditationId();
            return out;
        };
        QVERIFY(marks(row).isEmpty() && marks(grid->entries()).isEmpty() && !onDeviceRow->isVisible());

        Meditation *u = DataManager::Instance->GetMeditation(QStringLiteral("U"));
        f.screens->ShowMeditationDescription(u->id);
        DescriptionPanel *panel = nav->descriptionPanel();
        // Made before the download starts, so it counts the changes on home's entry for U from the
        // very beginning.
        QSignalSpy markChanged(entryOf(row, QStringLiteral("U")), &MeditationEntry::onDeviceChanged);
        panel->toggleKeep();
        QVERIFY(f.tp.loop.advanceUntil([&] { return panel->keepProgress() >= 0.3; }, 30));
        QVERIFY(marks(row).isEmpty()); // nothing there until the whole file is
        // Qt's own event queue is run at each check as well, so results posted there can arrive
        // while the virtual loop advances.
        QVERIFY(f.tp.loop.advanceUntil(
            [&] {
                QCoreApplication::processEvents();
                return panel->onDevice();
            },
            30));
        // One signal for the whole download: the progress in between must not touch the mark.
        QCOMPARE(markChanged.count(), 1);
        QCOMPARE(marks(row), QStringList{QStringLiteral("U")});
        QCOMPARE(marks(grid->entries()), QStringList{QStringLiteral("U")});
        QCOMPARE(shownIds(grid), QStringList{QStringLiteral("U")});
        // The marks and the filter are right at once, but home's device row needs some frames to
        // take the entry in and show itself.
        f.run(0.1);
        QVERIFY(onDeviceRow->isVisible());
        QCOMPARE(ids(onDeviceRow->entries()), QStringList{QStringLiteral("U")});
        QVERIFY(entryOf(onDeviceRow->entries(), QStringLiteral("U"))->onDevice());

        // The same toggle now unmarks. The file and the marks are gone without a frame in between;
        // the row on home again follows a little later.
        panel->toggleKeep();
        QVERIFY(!QFileInfo::exists(u->CachedAudioPath()));
        QVERIFY(marks(row).isEmpty() && marks(grid->entries()).isEmpty());
        QVERIFY(shownIds(grid).isEmpty());
        f.run(0.1);
        QVERIFY(!onDeviceRow->isVisible());
        panel->back();

        // A session left V's file (its music is kept with a background track of its name).
        Meditation *v = DataManager::Instance->GetMeditation(QStringLiteral("V"));
        // Written straight to the directory, so no signal tells the screens. Marks can appear only
        // where a panel looks again.
        QVERIFY(f.tp.dataDir.writeBytes(v->CachedAudioPath(), body));
        // The Music tab is the one showing, so hiding and showing the canvas makes the grid look
        // again. Home does so when its tab is tapped below.
        nav->Hide();
        nav->Show();
        QCOMPARE(marks(grid->entries()), QStringList{QStringLiteral("V")});
        QCOMPARE(shownIds(grid), QStringList{QStringLiteral("V")});
        nav->tapHome();
        f.run(0.1);
        QCOMPARE(marks(row), QStringList{QStringLiteral("V")});
        QVERIFY(onDeviceRow->isVisible());
        QCOMPARE(ids(onDeviceRow->entries()), QStringList{QStringLiteral("V")});
    }

    void anEmptyHomeSaysSo()
    {
        ScreensFixture f;
        // The test fills in nothing, so the flow starts online on a catalogue whose sections are
        // all empty.
        f.startToNavigation();
        f.run(0.5);
        QVERIFY(f.screens->navigation()->homePanel()->isEmpty());
        QVERIFY(!f.screens->navigation()->homePanel()->emptyText().isEmpty());
    }

    // A grid or the tiles with nothing to show say why, instead of a title over nothing.
    void emptyListsSayWhy_data()
    {
        // An empty "shown" means the list is expected to have entries and therefore no line of
        // text.
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("open"); // music, music:<filter index>, large, tiles
        QTest::addColumn<QString>("shown");
        const QString offline =
            QStringLiteral("None of these sessions are on this device yet. They will appear when you are connected.");
        QTest::addRow("music, offline, nothing on the device") << false << "music" << offline;
        QTest::addRow("a large category, offline") << false << "large" << offline;
        QTest::addRow("the tiles, offline")
            << false << "tiles"
            << "Nothing to explore on this device yet. The categories will appear when you are connected.";
        QTest::addRow("no favourites")
            << true << "music:1"
            << "No favourites here yet. Tap the heart while a session plays to keep it here.";
        QTest::addRow("nothing on the device")
            << true << "music:2"
            << "Nothing on this device yet. Keep a session from its page to find it here.";
        // Index 5 is QUIET, the group the test adds: three fixed filters take 0 to 2, SLEEP is 3,
        // NATURE 4.
        QTest::addRow("an empty music group") << true << "music:5"
                                              << "Nothing in this group yet.";
        QTest::addRow("music with entries") << true << "music" << QString();
        QTest::addRow("back to all") << true << "music:0" << QString();
    }
    void emptyListsSayWhy()
    {
        QFETCH(bool, online);
        QFETCH(QString, open);
        QFETCH(QString, shown);
        ScreensFixture f;
        browsingCatalogue(f);
        // Added after browsingCatalogue, which replaces the whole section, and before the start
        // that reads it. No meditation belongs to this group.
        f.catalogue["MusicCategories"].push_back({{"id", "QUIET"}});
        f.startCatalogue(online);
        // A stored profile without favourites, so the favourites filter has an account to ask and
        // finds nothing in it.
        f.startAccount({});
        f.startToNavigation();
        NavigationCanvas *nav = f.screens->navigation();
        MeditationsByCategoryPanel *grid = nav->categoryPanel();
        // The tiles have a text of their own, so this case is checked and left here; the others
        // all end at the grid.
        if (open == QLatin1String("tiles")) {
            nav->tapMeditate();
            f.run(0.5);
            QCOMPARE(nav->largeCategoriesPanel()->emptyText(), shown);
            return;
        }
        if (open == QLatin1String("large")) {
            nav->tapMeditate();
            nav->SelectLargeCategory(DataManager::Instance->GetLargeCategories().front());
        } else {
            nav->tapMusic();
            // "music:5" gives section 1, "5", and taps that filter. Plain "music" has no colon
            // part and leaves the list as it opens.
            if (open.startsWith(QLatin1String("music:")))
                grid->filters()->childrenOf<MusicCategoryEntry>()[open.section(QLatin1Char(':'), 1).toInt()]->tap();
        }
        f.run(0.5);
        QCOMPARE(grid->emptyText(), shown);
        // Ties the two together: there is a text exactly when the grid shows no entry, so a text
        // over a filled grid fails too.
        QCOMPARE(grid->shownEntries()->count() == 0, !shown.isEmpty());
    }

    // With no catalogue yet the Music tab has no stray back button: no label, no filters,
    // and the line says why; the tiles say so too.
    void noCatalogueYet()
    {
        ScreensFixture f;
        f.startCatalogue(false);
        f.startToNavigation();
        NavigationCanvas *nav = f.screens->navigation();
        // Meditate is tapped first so that the tiles have been opened once and their text can be
        // checked at the end.
        nav->tapMeditate();
        nav->tapMusic();
        f.run(0.5);
        MeditationsByCategoryPanel *grid = nav->categoryPanel();
        QVERIFY(grid->isVisible());
        // The back button is hidden through its opacity, so that is what gets compared here and in
        // the other tests.
        QCOMPARE(grid->backButton()->opacity(), 0.0);
        QVERIFY(!grid->filterSelector()->isVisible());
        QVERIFY(grid->categoryLabel().isEmpty());
        QVERIFY(!grid->emptyText().isEmpty());
        QVERIFY(!nav->largeCategoriesPanel()->emptyText().isEmpty());
    }

    // The tabs: colours, the Music list initialised once, the returns of LastScreen.
    void tabs()
    {
        ScreensFixture f;
        browsingCatalogue(f);
        f.startToNavigation();
        NavigationCanvas *nav = f.screens->navigation();
        const QColor grey = QColor::fromRgbF(NavigationCanvas::GREY_COLOR, NavigationCanvas::GREY_COLOR,
                                             NavigationCanvas::GREY_COLOR, 1);
        QVERIFY(nav->homeButton()->isActive());
        QCOMPARE(nav->musicButton()->normalColor(), grey);
        QCOMPARE(nav->homeButton()->labelColor(), QColor(Qt::white));

        nav->tapMusic();
        MeditationsByCategoryPanel *grid = nav->categoryPanel();
        // The Music tab lists the meditations of the MUSIC category, here in catalogue order.
        QCOMPARE(ids(grid->entries()), QStringList({QStringLiteral("RAIN"), QStringLiteral("WAVES")}));
        QVERIFY(grid->filterSelector()->isVisible());
        QCOMPARE(grid->backButton()->opacity(), 0.0);
        // Index 3 is SLEEP, the first group after the three fixed filters, and RAIN is its one
        // member. The next tap would bring WAVES back if it set the list up afresh.
        grid->filters()->childrenOf<MusicCategoryEntry>()[3]->tap();
        nav->tapMusic(); // a second tap only redraws the tabs: the filter stays
        QCOMPARE(shownIds(grid), QStringList({QStringLiteral("RAIN")}));
        QVERIFY(nav->musicButton()->isActive() && !nav->homeButton()->isActive());

        // Hidden and shown again (after a session): the music list comes back as it was.
        nav->Hide();
        // Showing again returns to the Music tab with its filter, so the state has to outlive
        // being hidden.
        nav->Show();
        QVERIFY(grid->isVisible());
        QCOMPARE(shownIds(grid), QStringList({QStringLiteral("RAIN")}));

        nav->tapMeditate();
        QVERIFY(nav->largeCategoriesPanel()->isVisible());
        QCOMPARE(nav->largeCategoriesPanel()->tiles()->count(), 2);
        // A second tap on the open tab must change nothing: Duzuzuda is the value LastScreen has
        // for this tab.
        nav->tapMeditate();
        QCOMPARE(nav->LastScreen, NavigationScreen::Duzuzuda);

        nav->tapAccount();
        QVERIFY(nav->accountPanel()->isVisible());
        // The account tab is not returned to. Home shows instead, while LastScreen still says
        // Account, so LastScreen alone does not tell which panel is visible.
        nav->Hide();
        nav->Show();
        QVERIFY(nav->homePanel()->isVisible());
        QVERIFY(nav->homeButton()->isActive());
        QCOMPARE(nav->LastScreen, NavigationScreen::Account);
        // Coming back this way does not ask home to scroll to its start, unlike a tap on the home
        // tab from another tab.
        QVERIFY(!nav->homePanel()->ResetScrolling);
    }

    // A large category from a tile, back to the tiles, then a return: the category opens again.
    void largeCategoryReturns()
    {
        ScreensFixture f;
        browsingCatalogue(f);
        f.startToNavigation();
        NavigationCanvas *nav = f.screens->navigation();
        nav->tapMeditate();
        // Tile 1 is SLEEPY, whose only meditation is B1.
        auto *tile = nav->largeCategoriesPanel()->tiles()->childrenOf<LargeCategoryEntry>()[1];
        tile->tap();
        MeditationsByCategoryPanel *grid = nav->categoryPanel();
        // The same grid serves the Music tab and the large categories. For a category it has the
        // spacer, the back button and a label in place of the filters.
        QVERIFY(grid->isVisible() && grid->spacerVisible() && !grid->filterSelector()->isVisible());
        QCOMPARE(grid->backButton()->opacity(), 1.0);
        QCOMPARE(grid->categoryLabel(), QStringLiteral("[CAT_LARGE_SLEEPY]"));
        QCOMPARE(ids(grid->entries()), QStringList({QStringLiteral("B1")}));
        // Back shows the tiles but does not forget the category, as the hide and show below prove.
        grid->back();
        QVERIFY(nav->largeCategoriesPanel()->isVisible());
        nav->Hide();
        nav->Show();
        QVERIFY(grid->isVisible());
        QCOMPARE(grid->categoryLabel(), QStringLiteral("[CAT_LARGE_SLEEPY]"));
    }

    // The flag is lowered by hand so that raising it can be seen. A tap on the tab already open
    // leaves it alone; a tap from another tab raises it.
    void homeTapWhileShownKeepsTheScroll()
    {
        ScreensFixture f;
        f.startToNavigation();
        NavigationCanvas *nav = f.screens->navigation();
        nav->homePanel()->ResetScrolling = false;
        nav->tapHome();
        QVERIFY(!nav->homePanel()->ResetScrolling);
        nav->tapMeditate();
        nav->tapHome();
        QVERIFY(nav->homePanel()->ResetScrolling);
    }

    // The two narrower rows follow one pattern: (400 - 15) / 2 = 192.5 and (375 - 15) / 2 = 180,
    // with a height 50 above the width. At 415 the cell has the sizes of the class constants.
    void layoutFix_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("cellWidth");
        QTest::addColumn<double>("cellHeight");
        QTest::newRow("400 wide") << 400.0 << 192.5 << 242.5;
        QTest::newRow("phone") << 375.0 << 180.0 << 230.0;
        QTest::newRow("415 wide") << 415.0 << MeditationsByCategoryPanel::CELL_WIDTH
                                  << MeditationsByCategoryPanel::CELL_HEIGHT;
    }
    void layoutFix()
    {
        QFETCH(double, width);
        QFETCH(double, cellWidth);
        QFETCH(double, cellHeight);
        ScreensFixture f;
        browsingCatalogue(f);
        f.startToNavigation();
        MeditationsByCategoryPanel *grid = f.screens->navigation()->categoryPanel();
        // Set while the grid is still hidden; the cell sizes are read one frame after the Music
        // tab has opened it.
        grid->setContainerWidth(width);
        f.screens->navigation()->tapMusic();
        f.frame();
        QCOMPARE(grid->cellWidth(), cellWidth);
        QCOMPARE(grid->cellHeight(), cellHeight);
    }

    void musicFilters()
    {
        ScreensFixture f;
        browsingCatalogue(f);
        f.startCatalogue();
        f.startAccount({QStringLiteral("WAVES")});
        f.startToNavigation();
        NavigationCanvas *nav = f.screens->navigation();
        nav->tapMusic();
        MeditationsByCategoryPanel *grid = nav->categoryPanel();
        const auto buttons = grid->filters()->childrenOf<MusicCategoryEntry>();
        // Three fixed filters and the two groups of the catalogue, SLEEP and NATURE.
        QCOMPARE(buttons.size(), 5);
        // The list opens on "all", so that button alone starts out highlighted.
        QVERIFY(buttons[0]->AllCategory() && buttons[0]->selectedFont() && buttons[0]->highlight());
        QVERIFY(buttons[1]->FavoritesCategory() && !buttons[1]->highlight());
        QVERIFY(buttons[2]->OnDeviceCategory() && !buttons[2]->highlight());
        QCOMPARE(buttons[3]->text(), QStringLiteral("[CAT_MUSIC_SLEEP]"));

        buttons[3]->tap();
        QCOMPARE(shownIds(grid), QStringList({QStringLiteral("RAIN")}));
        // Choosing a filter also takes the highlight and the selected font away from the one
        // before, so a single button looks chosen.
        QVERIFY(buttons[3]->highlight() && !buttons[0]->highlight() && !buttons[0]->selectedFont());
        // WAVES comes from the stored profile, and so is found although it belongs to another
        // group than the filter chosen before.
        buttons[1]->tap();
        QCOMPARE(shownIds(grid), QStringList({QStringLiteral("WAVES")}));
        buttons[0]->tap();
        QCOMPARE(shownIds(grid), QStringList({QStringLiteral("RAIN"), QStringLiteral("WAVES")}));
        QCOMPARE(grid->selectedFilter(), buttons[0]);
    }

    // The limit is 28 * 86400 = 2419200 seconds and belongs to the badge's time: that age still
    // has it, one second more does not.
    void badge_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("badge");
        QTest::newRow("27 days") << qint64(27 * 86400) << true;
        QTest::newRow("exactly 28 days") << qint64(28 * 86400) << true;
        QTest::newRow("28 days and a second") << qint64(28 * 86400 + 1) << false;
        QTest::newRow("29 days") << qint64(29 * 86400) << false;
    }
    void badge()
    {
        QFETCH(qint64, age);
        QFETCH(bool, badge);
        ScreensFixture f;
        f.catalogue["Meditations"] = json::array({ScreensFixture::meditation("M", {"A"}, 20)});
        // Replaces the time that meditation() took from the clock. The screens compare with the
        // fixture's fixed now(), so only an age counted from it is exact; a clock tick in between
        // would upset the case one second past the limit.
        f.catalogue["Meditations"][0]["addedTimestamp"] = f.now() - age;
        f.startCatalogue();
        f.startScreens();
        ObjectListModel list(&f.tp.loop);
        // The entry is made by hand and put into a list of its own, so no panel has to be opened
        // for it.
        auto *entry = new MeditationEntry(f.screens->services(), *f.data);
        list.append(entry);
        entry->Initialize(*DataManager::Instance->GetMeditation(QStringLiteral("M")), false);
        QCOMPARE(entry->newBadge(), badge);
        QCOMPARE(entry->timeAmount(), QStringLiteral("20 mins"));
        QVERIFY(entry->timeAreaVisible());
        QCOMPARE(entry->title(), QStringLiteral("[MED_NAME_M]"));
    }

    // The picture loads while a corner is on screen, is freed when none is, and loads again;
    // the strip is the 16 x 4 shrink of the bottom-left 800 x 200 block.
    void lazyPicture()
    {
        ScreensFixture f;
        f.catalogue["Meditations"] = json::array({ScreensFixture::meditation("M", {"A"})});
        // Red fills x 0 to 799 and y 440 to 639, the rest is blue. A strip cut from another place
        // would pick up blue.
        f.pictureFor = [](const QString &) {
            QImage image(1024, 640, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::blue);
            for (int y = 440; y < 640; ++y)
                for (int x = 0; x < 800; ++x)
                    image.setPixelColor(x, y, Qt::red);
            return Texture::owned(image);
        };
        f.startCatalogue();
        f.startScreens();
        ObjectListModel list(&f.tp.loop);
        auto *entry = new MeditationEntry(f.screens->services(), *f.data);
        list.append(entry);
        entry->Initialize(*DataManager::Instance->GetMeditation(QStringLiteral("M")), false);
        // Initialising alone must not ask for a picture; the first report of being on screen does.
        QVERIFY(entry->image()->isEmpty());
        QCOMPARE(f.fetched.size(), 0);

        entry->watch()->report(kOnScreen, kScreen);
        f.run(0.2);
        QCOMPARE(f.fetched.size(), 1);
        QCOMPARE(entry->image()->size(), QSize(1024, 640));
        // The block shrinks by 50 both ways: 800 / 50 = 16 and 200 / 50 = 4. Pixel (8, 2) stands
        // for the source area from (400, 540), deep inside the red.
        QCOMPARE(entry->bottomImage()->size(), QSize(16, 4));
        QCOMPARE(entry->bottomImage()->image()->pixelColor(8, 2), QColor(Qt::red));
        QCOMPARE(entry->fadeInCanvas()->opacity(), 1.0);

        // No frame runs before the next check: the pictures are freed and the fade is set back
        // within the report itself.
        entry->watch()->report(kOffScreen, kScreen);
        QVERIFY(entry->image()->isEmpty() && entry->bottomImage()->isEmpty());
        QCOMPARE(entry->fadeInCanvas()->opacity(), 0.0);
        entry->watch()->report(kOnScreen, kScreen);
        f.run(0.2);
        // The second fetch shows that the picture was really let go of and not just hidden.
        QCOMPARE(f.fetched.size(), 2);
        QCOMPARE(entry->fadeInCanvas()->opacity(), 1.0);
        QCOMPARE(f.tp.loop.holds(), 0);
    }

    // A delegate lets go of its watch while the entry is being destroyed (the entry's
    // destroyed signal clears the delegate's binding, and the probe reports once more):
    // the dying entry neither looks at it nor starts a picture.
    void aDyingEntryIgnoresItsWatch()
    {
        ScreensFixture f;
        f.catalogue["Meditations"] = json::array({ScreensFixture::meditation("M", {"A"})});
        f.startCatalogue();
        f.startScreens();
        // Not put into a list, because the test deletes this entry itself.
        auto *entry = new MeditationEntry(f.screens->services(), *f.data);
        entry->Initialize(*DataManager::Instance->GetMeditation(QStringLiteral("M")), false);
        OnScreenWatch *watch = entry->watch();
        // Starts off screen, so that the report during destruction is a change to on screen and
        // would be a reason to load.
        watch->report(kOffScreen, kScreen);
        // Qt emits destroyed from the QObject destructor, when the entry's own part is already
        // gone but its child objects are not. With the watch as context the connection also ends
        // with the watch, so the lambda cannot run on a dead one.
        connect(entry, &QObject::destroyed, watch, [watch] { watch->report(kOnScreen, kScreen); });
        delete entry;
        // Gives a picture that was wrongly started time to show up in fetched.
        f.run(0.2);
        QCOMPARE(f.fetched.size(), 0);
    }

    // A picture too small for the strip is tried three times in all, keeps its picture and
    // never fades in; a placeholder (also too small) stays in place off screen and is not
    // fetched again.
    void aSmallPictureIsTriedThreeTimes()
    {
        ScreensFixture f;
        f.catalogue["Meditations"] = json::array({ScreensFixture::meditation("M", {"A"})});
        // Half the 800 x 200 block in each direction, so the strip cannot be cut from it.
        QImage small(400, 100, QImage::Format_ARGB32_Premultiplied);
        small.fill(Qt::green);
        f.pictureFor = [&](const QString &) { return Texture::owned(small); };
        f.startCatalogue();
        f.startScreens();
        ObjectListModel list(&f.tp.loop);
        auto *entry = new MeditationEntry(f.screens->services(), *f.data);
        list.append(entry);
        QSignalSpy failed(entry, &MeditationEntry::pictureFailed);
        entry->Initialize(*DataManager::Instance->GetMeditation(QStringLiteral("M")), false);
        entry->watch()->report(kOnScreen, kScreen);
        f.run(0.5);
        // Three requests but one failure signal: it comes for the entry as a whole and not for
        // each try.
        QCOMPARE(f.fetched.size(), 3);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(entry->image()->size(), small.size());
        QCOMPARE(entry->fadeInCanvas()->opacity(), 0.0);
    }

    // Placeholders are treated unlike the owned picture in lazyPicture, which is freed off screen
    // and fetched again on return.
    void aPlaceholderStaysAndIsNotFetchedAgain()
    {
        ScreensFixture g;
        g.catalogue["Meditations"] = json::array({ScreensFixture::meditation("M", {"A"})});
        g.startCatalogue();
        g.startScreens();
        // Set after startScreens because the texture belongs to the screens. The lambda asks for
        // it at each fetch, so nothing is read before they exist.
        g.pictureFor = [&](const QString &) { return Texture::shared(g.screens->NoImageTexture()); };
        ObjectListModel list2(&g.tp.loop);
        auto *other = new MeditationEntry(g.screens->services(), *g.data);
        list2.append(other);
        other->Initialize(*DataManager::Instance->GetMeditation(QStringLiteral("M")), false);
        other->watch()->report(kOnScreen, kScreen);
        g.run(0.5);
        QVERIFY(other->image()->isPlaceholder());
        // Leaves the screen and comes back at once. If the placeholder were freed here, the fetch
        // count at the end would rise above 3.
        other->watch()->report(kOffScreen, kScreen);
        other->watch()->report(kOnScreen, kScreen);
        g.run(0.5);
        QVERIFY(other->image()->isPlaceholder());
        QCOMPARE(g.fetched.size(), 3); // the three runs of the first stay; no new fetch
    }

    // Zero minutes with a music category gives the range in place of a fixed length, and SLEEP
    // among the categories changes the last word.
    void descriptionTexts_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QStringList>("music");
        QTest::addColumn<QString>("line");
        QTest::newRow("guided") << 20 << QStringList() << QStringLiteral("20 MIN - MEDITATION");
        QTest::newRow("music") << 0 << QStringList({QStringLiteral("RELAX")}) << QStringLiteral("5 - 120 MIN - MUSIC");
        QTest::newRow("sleep music") << 0 << QStringList({QStringLiteral("SLEEP")})
                                     << QStringLiteral("5 - 120 MIN - SLEEP MUSIC");
    }
    void descriptionTexts()
    {
        QFETCH(int, minutes);
        QFETCH(QStringList, music);
        QFETCH(QString, line);
        // MinutesText needs nothing but the meditation, so this test makes no fixture and no
        // panel.
        Meditation m;
        m.id = QStringLiteral("M");
        m.minutes = minutes;
        m.musicCategories = music;
        QCOMPARE(DescriptionPanel::MinutesText(m), line);
    }

    // The banner: a 10 x 8 backdrop, the 1200 x 191 strip shrunk to 30 x 6, three 0.5 s fades;
    // hidden, every picture is freed. A banner too small for the strip stops after the backdrop.
    void descriptionPictures()
    {
        ScreensFixture f;
        f.catalogue["Meditations"] =
            json::array({ScreensFixture::meditation("M", {"A"}), ScreensFixture::meditation("SMALL", {"A"})});
        f.pictureFor = [](const QString &url) {
            // The lower-cased file name puts "small" into the address of SMALL. Its 800 x 150 is
            // less than the 1200 x 191 strip in both directions, while 1440 x 229 holds it.
            QImage image(url.contains(QStringLiteral("small")) ? QSize(800, 150) : QSize(1440, 229),
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::darkCyan);
            return Texture::owned(image);
        };
        f.startToNavigation();
        NavigationCanvas *nav = f.screens->navigation();
        DescriptionPanel *panel = nav->descriptionPanel();
        f.screens->ShowMeditationDescription(QStringLiteral("M"));
        // The description takes the place of the panels and the tab buttons; back() below has to
        // bring the panels back.
        QVERIFY(panel->isVisible() && !nav->mainPanels()->isVisible() && !nav->buttonPanel()->isVisible());
        QCOMPARE(panel->playText(), QStringLiteral("PLAY"));
        QCOMPARE(panel->title(), QStringLiteral("[MED_NAME_M]"));
        QCOMPARE(panel->description(), QStringLiteral("[MED_DESC_M]"));
        // One frame is enough for all three pictures to be in place. What takes time after that is
        // the fading.
        f.frame();
        QCOMPARE(panel->bottomImage()->size(), QSize(10, 8));
        QCOMPARE(panel->blurImage()->size(), QSize(30, 6));
        QCOMPARE(panel->bannerImage()->size(), QSize(1440, 229));
        f.run(0.25);
        // About halfway through a 0.5 s fade. The bounds are wide because the frame before has
        // already moved it on a little.
        QVERIFY(panel->blurGroup()->opacity() > 0.3 && panel->blurGroup()->opacity() < 0.7);
        f.run(0.3);
        // Some 0.55 s have passed and all three are at full strength, so the fades overlap; one
        // after another they would need 1.5 s.
        QCOMPARE(panel->blurGroup()->opacity(), 1.0);
        QCOMPARE(panel->bottomGroup()->opacity(), 1.0);
        QCOMPARE(panel->bannerImage()->alpha(), 1.0);

        panel->back();
        QVERIFY(!panel->isVisible() && nav->mainPanels()->isVisible());
        QVERIFY(panel->bannerImage()->isEmpty() && panel->blurImage()->isEmpty() && panel->bottomImage()->isEmpty());

        f.screens->ShowMeditationDescription(QStringLiteral("SMALL"));
        // Longer than a fade needs, so an opacity of 0 below means the fade never began.
        f.run(1);
        QCOMPARE(panel->bottomImage()->size(), QSize(10, 8));
        QVERIFY(panel->bannerImage()->isEmpty());
        QCOMPARE(panel->blurGroup()->opacity(), 0.0);
    }

    // The description's keep toggle: marking downloads the audio with progress, the mark is
    // the catalogue's offline list; a download that cannot happen says so and leaves it unmarked;
    // unmarking deletes the file.
    void descriptionKeepsAMeditationOnTheDevice_data()
    {
        // The category decides the outcome: the server flag is off in both cases, and music can
        // still be downloaded while the guided session cannot.
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<bool>("downloads");
        QTest::addRow("music (address from the catalogue)") << QStringList{QStringLiteral("MUSIC")} << true;
        QTest::addRow("guided, server unreachable") << QStringList{QStringLiteral("A")} << false;
    }
    void descriptionKeepsAMeditationOnTheDevice()
    {
        QFETCH(QStringList, categories);
        QFETCH(bool, downloads);
        ScreensFixture f;
        OfflineDownloads offline(f.tp.platform());
        f.offline = &offline;
        f.catalogue["Meditations"] = json::array({ScreensFixture::meditation("U", categories)});
        const QByteArray body(100 * 1024, 'm');
        // The whole file takes four virtual seconds, which leaves room to catch the download
        // halfway. It is the one audio address scripted here.
        f.tp.http.on("GET", QStringLiteral("https://content.test/quietfern-audio/backgrounds/u.mp3"),
                     FakeReply{.body = body, .bytesPerSecond = body.size() / 4.0});
        f.startCatalogue(false);
        f.startToNavigation();
        DescriptionPanel *panel = f.screens->navigation()->descriptionPanel();
        Meditation *m = DataManager::Instance->GetMeditation(QStringLiteral("U"));
        f.screens->ShowMeditationDescription(m->id);
        QVERIFY(panel->keepAvailable());
        // Nothing is marked and nothing is there: being kept and being on the device are two
        // states, and the steps below move them one at a time.
        QVERIFY(!panel->kept() && !panel->onDevice());
        QCOMPARE(panel->keepText(), QStringLiteral("Keep on this device"));
        // Made after the first checks, so it counts just the changes caused by the toggle.
        QSignalSpy changed(panel, &DescriptionPanel::keepChanged);

        panel->toggleKeep();
        QVERIFY(changed.count() > 0);
        const QString path = m->CachedAudioPath();
        if (!downloads) {
            // The failure ends the download by itself. The mark is taken back and the list is
            // empty again, so the toggle can be tried once more.
            QVERIFY(f.tp.loop.advanceUntil([&] { return !panel->keepDownloading(); }, 30));
            QVERIFY(panel->keepFailed() && !panel->kept());
            QCOMPARE(panel->keepText(), QStringLiteral("Could not download. Try again"));
            QVERIFY(DataManager::Instance->DownloadInfo().DownloadList.isEmpty());
            return;
        }
        // The mark is set at once, long before the file is complete.
        QVERIFY(panel->kept() && panel->keepDownloading());
        QVERIFY(f.tp.loop.advanceUntil([&] { return panel->keepProgress() >= 0.5; }, 30));
        QVERIFY(panel->keepText().startsWith(QStringLiteral("Downloading ")));
        QVERIFY(f.tp.loop.advanceUntil(
            [&] {
                QCoreApplication::processEvents();
                return panel->onDevice();
            },
            30));
        QCOMPARE(panel->keepText(), QStringLiteral("On this device"));
        QCOMPARE(DataManager::Instance->DownloadInfo().DownloadList, QStringList{QStringLiteral("U")});
        // The list must also have reached its stored file. The quotes are part of the search, so a
        // U inside another word does not count.
        QVERIFY(f.tp.dataDir.readText(QStringLiteral("downloadinfo.json"))
                    .value_or(QString())
                    .contains(QStringLiteral("\"U\"")));
        // Compares the content as well, so a shortened file would fail.
        QCOMPARE(f.tp.dataDir.readBytes(path).value_or(QByteArray()), body);

        // After this the mark, the file and the list entry must all be gone, without a frame in
        // between.
        panel->toggleKeep();
        QVERIFY(!panel->kept() && !panel->onDevice());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(DataManager::Instance->DownloadInfo().DownloadList.isEmpty());
    }

    // With six new sessions the first four in catalogue order are listed, N0 to N3. They are all
    // equally old, so age does not decide.
    void newSessionsListsAtMostFour_data()
    {
        QTest::addColumn<int>("fresh");
        QTest::addColumn<int>("listed");
        QTest::newRow("six new") << 6 << 4;
        QTest::newRow("one new") << 1 << 1;
    }
    void newSessionsListsAtMostFour()
    {
        QFETCH(int, fresh);
        QFETCH(int, listed);
        ScreensFixture f;
        json meditations = json::array();
        // One day old, well inside the 28 days of the badge, so all of them count as new.
        for (int i = 0; i < fresh; ++i)
            meditations.push_back(ScreensFixture::meditation(QStringLiteral("N%1").arg(i), {"A"}, 5, 86400));
        f.catalogue["Meditations"] = meditations;
        f.startToNavigation();
        // The screen opens by itself at the end of the start; there is no tap for it.
        NewSessionsCanvas *screen = f.screens->newSessions();
        QVERIFY(screen);
        QStringList expected;
        for (int i = 0; i < listed; ++i)
            expected << QStringLiteral("N%1").arg(i);
        QCOMPARE(ids(screen->entries()), expected);
        QVERIFY(screen->emptyText().isEmpty());
        // Tapping an entry closes the screen and opens the description.
        screen->entries()->childrenOf<MeditationEntry>()[0]->tap();
        // newSessions() is null once the screen has closed, which is why its list and text are
        // checked before the tap.
        QCOMPARE(f.screens->newSessions(), nullptr);
        QVERIFY(f.screens->navigation()->descriptionPanel()->isVisible());
    }

    // Offline, new sessions whose files are not on the device leave; the screen says why.
    void newSessionsNoneOnTheDevice()
    {
        ScreensFixture f;
        f.catalogue["Meditations"] = json::array({ScreensFixture::meditation(QStringLiteral("N0"), {"A"}, 5, 86400)});
        // Started here so that startToNavigation keeps this offline catalogue and does not start
        // its own online one.
        f.startCatalogue(false);
        f.startToNavigation();
        NewSessionsCanvas *screen = f.screens->newSessions();
        QVERIFY(screen);
        // The screen does open, with its entry; the entry finds no files and leaves during these
        // frames, and then the text takes over.
        f.run(0.5);
        QCOMPARE(screen->entries()->count(), 0);
        QCOMPARE(
            screen->emptyText(),
            QStringLiteral("The new sessions are not on this device yet. They will be here when you are connected."));
    }
};

// Runs on a plain QCoreApplication: the pictures are QImage, which needs no window system. The moc
// file is included below because the Q_OBJECT class is declared in this source and not in a
// header.
QTEST_GUILESS_MAIN(TestBrowsing)
#include "tst_browsing.moc"
