#include "ScreensFixture.h"
#include "screens/CategoryEntry.h"
#include "catalogue/model/Meditation.h"
#include "screens/DescriptionPanel.h"
#include "screens/LargeCategoryPanel.h"
#include "screens/MeditationEntry.h"
#include "screens/MeditationsByCategoryPanel.h"
#include "screens/NavigationCanvas.h"
#include "screens/NewSessionsCanvas.h"
#include "screens/SelectMeditationPanel.h"
#include "ui/ObjectListModel.h"
#include "ui/OnScreenWatch.h"
#include "ui/Picture.h"
#include "protocol/client/ServerConnection.h"

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include "WindowDriver.h"

#include <QTest>

#include "flow/QmlModules.h"

using namespace dz;
using nlohmann::json;

namespace {
constexpr int UI_WAIT_MS = 5000;
}

// The real screen design on the real back ends, used through the window with the mouse
// and the keyboard: what back-end tests cannot prove are the bindings.
class TestScreensWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreensFixture> f;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    WindowDriver driver;
    QQuickItem *item(const char *name) const { return driver.item(QString::fromLatin1(name)); }
    // What a screen reader does with its default action: the press of the item's accessible action.
    static void accessiblePress(QQuickItem *target)
    {
        QVERIFY(target);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(target);
        QVERIFY(iface && iface->actionInterface());
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    // Lets the frame clock and the window catch up with each other.
    void settle(double seconds = 0.2)
    {
        for (int i = 0; i < int(seconds * 60); ++i) {
            f->frame();
            QCoreApplication::processEvents();
        }
    }
    void resizeTo(QSize size)
    {
        window->resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), size, UI_WAIT_MS);
        settle();
    }
    static QRectF inWindow(const QQuickItem *it) { return it->mapRectToScene(QRectF(0, 0, it->width(), it->height())); }
    // The shown delegates of a view with that object name.
    QList<QQuickItem *> shownIn(const char *view, const char *delegateName) const
    {
        QList<QQuickItem *> found;
        auto *flick = item(view);
        auto *content = flick ? flick->property("contentItem").value<QQuickItem *>() : nullptr;
        if (!content)
            return found;
        const auto walk = [&](auto &&self, QQuickItem *parent) -> void {
            for (QQuickItem *child : parent->childItems()) {
                if (!child->isVisible())
                    continue;
                if (child->objectName() == QLatin1String(delegateName))
                    found.append(child);
                else
                    self(self, child);
            }
        };
        walk(walk, content);
        return found;
    }

private slots:
    void init()
    {
        f = std::make_unique<ScreensFixture>();
        json meditations = json::array();
        for (int i = 0; i < 40; ++i) {
            meditations.push_back(ScreensFixture::meditation(
                QStringLiteral("M%1").arg(i), {"A", "MUSIC", QStringLiteral("H%1").arg(i % 6)}, i % 3 ? 10 : 0));
        }
        meditations[1]["largeCategory"] = "CALM";
        f->catalogue["Meditations"] = meditations;
        f->catalogue["LargeCategories"] = json::array({{{"id", "CALM"}, {"order", 1}, {"fileName", "calm.jpg"}}});
        json categories = json::array({{{"id", "A"}, {"order", 1}, {"showOnHome", true}},
                                       {{"id", "MUSIC"}, {"order", 2}, {"showOnHome", false}}});
        // Enough rows that the home list scrolls.
        for (int i = 0; i < 6; ++i)
            categories.push_back(
                {{"id", QStringLiteral("H%1").arg(i).toStdString()}, {"order", 3 + i}, {"showOnHome", true}});
        f->catalogue["Categories"] = categories;
        json large = json::array();
        for (int i = 0; i < 6; ++i)
            large.push_back({{"id", QStringLiteral("L%1").arg(i).toStdString()}, {"order", i}, {"fileName", "l.jpg"}});
        f->catalogue["LargeCategories"] = large;
        f->catalogue["MusicCategories"] = json::array(
            {{{"id", "SLEEP"}}, {{"id", "NATURE"}}, {{"id", "RAIN"}}, {{"id", "FOREST"}}, {{"id", "WAVES"}}});
        f->catalogue["Localization"] = json::array({{{"id", "MED_NAME_M0"}, {"english", "First light"}}});
        f->startToNavigation();
        openWindow();
    }
    void openWindow()
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = driver.openMainWindow(*engine);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        settle(0.5);
    }
    void cleanup()
    {
        engine.reset();
        f.reset();
        window = nullptr;
    }

    void tappingATabShowsItsPanel()
    {
        NavigationCanvas *nav = f->screens->navigation();
        QVERIFY(driver.click(item("musicTab")));
        QTRY_VERIFY_WITH_TIMEOUT(nav->categoryPanel()->isVisible(), UI_WAIT_MS);
        QVERIFY(nav->musicButton()->isActive());
        QCOMPARE(nav->LastScreen, NavigationScreen::Music);
        QQuickItem *grid = item("categoryGrid");
        QVERIFY(grid && grid->isVisible());
        QVERIFY(driver.click(item("homeTab")));
        QTRY_VERIFY_WITH_TIMEOUT(nav->homePanel()->isVisible(), UI_WAIT_MS);
    }

    // On screen, an entry's picture is loaded; scrolled away it is freed; the grid holds
    // pictures only for what is on screen.
    void scrollingTheGridLoadsAndFreesPictures()
    {
        NavigationCanvas *nav = f->screens->navigation();
        QVERIFY(driver.click(item("musicTab")));
        settle();
        auto entries = nav->categoryPanel()->entries()->childrenOf<MeditationEntry>();
        QCOMPARE(entries.size(), 40);
        QTRY_VERIFY_WITH_TIMEOUT(!entries.first()->image()->isEmpty(), UI_WAIT_MS);
        QVERIFY(entries.last()->image()->isEmpty());
        const auto loaded = [&] {
            int n = 0;
            for (auto *e : entries)
                n += e->image()->isEmpty() ? 0 : 1;
            return n;
        };
        QVERIFY(loaded() < 20);

        auto *grid = item("categoryGrid");
        for (int i = 0; i < 12; ++i) {
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(200, 700));
            for (int y = 700; y >= 200; y -= 50)
                QTest::mouseMove(window, QPoint(200, y), 5);
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
            settle(0.1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(grid->property("atYEnd").toBool(), UI_WAIT_MS);
        settle();
        QTRY_VERIFY_WITH_TIMEOUT(!entries.last()->image()->isEmpty(), UI_WAIT_MS);
        QVERIFY(entries.first()->image()->isEmpty());
        QVERIFY(loaded() < 20);
    }

    // Home scrolled down by a drag, as a user does; the rows are built by then.
    QQuickItem *scrolledHome()
    {
        NavigationCanvas *nav = f->screens->navigation();
        // Seven categories, the favourites and what is on the device.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(nav->homePanel()->rows()->count(), 9, UI_WAIT_MS); }();
        settle(0.5);
        QQuickItem *list = item("homeList");
        if (!list)
            return nullptr;
        const int x = int(window->width() / 2);
        driver.drag(QPoint(x, int(window->height() * 0.7)), QPoint(x, int(window->height() * 0.2)));
        // The flick that follows the drag runs on the window's own clock.
        const auto still = [&] {
            settle(0.05);
            return !list->property("moving").toBool();
        };
        [&] { QTRY_VERIFY_WITH_TIMEOUT(still(), UI_WAIT_MS); }();
        if (list->property("contentY").toDouble() <= list->property("originY").toDouble() + 100)
            return nullptr;
        return list;
    }

    // Back from a description (by Escape or by its Back button) and back from a session:
    // home is where the user left it.
    void homeKeepsItsPlaceOnReturn_data()
    {
        QTest::addColumn<QString>("away");
        QTest::addRow("description, Escape") << "escape";
        QTest::addRow("description, Back") << "back";
        QTest::addRow("session") << "session";
    }
    void homeKeepsItsPlaceOnReturn()
    {
        QFETCH(QString, away);
        NavigationCanvas *nav = f->screens->navigation();
        QQuickItem *list = scrolledHome();
        QVERIFY2(list, "the home list did not scroll");
        const double place = list->property("contentY").toDouble();

        auto *entry = nav->homePanel()
                          ->rows()
                          ->childrenOf<CategoryEntry>()
                          .value(3)
                          ->entries()
                          ->childrenOf<MeditationEntry>()
                          .value(0);
        QVERIFY(entry);
        f->screens->ShowMeditationDescription(entry->meditationId());
        QTRY_VERIFY_WITH_TIMEOUT(item("descriptionPlay")->hasActiveFocus(), UI_WAIT_MS);
        settle(1.0);
        if (away == QLatin1String("escape")) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else if (away == QLatin1String("back")) {
            QVERIFY(driver.click(QStringLiteral("descriptionBack")));
        } else {
            QTest::keyClick(window, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(f->screens->player() && f->screens->player()->isVisible(), UI_WAIT_MS);
            settle();
            QVERIFY(!nav->isVisible());
            f->screens->CloseMeditation();
        }
        QTRY_VERIFY_WITH_TIMEOUT(nav->homePanel()->isVisible() && !nav->descriptionPanel()->isVisible(), UI_WAIT_MS);
        settle(0.5);
        QVERIFY(list->isVisible());
        QCOMPARE(list->property("contentY").toDouble(), place);
    }

    // A request the server does not answer brings the quiet line above every screen; it goes
    // once the server answers again, and the screens have the whole window back.
    void theConnectionLineComesAndGoes()
    {
        QVERIFY(!driver.shown(QStringLiteral("connectionLine")));
        QQuickItem *stack = item("screenStack");
        QVERIFY(stack);
        QCOMPARE(stack->y(), 0.0);
        f->tp.http.on(QStringLiteral("GET"), QStringLiteral("/profile"), FakeReply{.transportError = true});
        f->tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), FakeReply{}); // after one more refusal
        dz::HttpRequest request;
        request.url = QUrl(f->tp.config.serverUrl + QStringLiteral("/profile"));
        auto sent = f->connection->send(std::move(request));
        QTRY_VERIFY_WITH_TIMEOUT((settle(0.05), sent.isReady()), UI_WAIT_MS);
        settle();
        QVERIFY(driver.shown(QStringLiteral("connectionLine")));
        QCOMPARE(UserInterfaceManager::Instance->connectionText(),
                 QStringLiteral("The server is not answering. Trying again shortly."));
        QVERIFY(stack->y() > 0);
        QVERIFY(item("tabBar")->isVisible());

        settle(ServerConnection::RECHECK_SECONDS + 2);
        QTRY_VERIFY_WITH_TIMEOUT((settle(0.05), !driver.shown(QStringLiteral("connectionLine"))), UI_WAIT_MS);
        QVERIFY(UserInterfaceManager::Instance->connectionText().isEmpty());
        QCOMPARE(stack->y(), 0.0);
    }

    // Tap an entry: the description opens (the tab bar goes); Escape goes back.
    void openingADescriptionAndGoingBack()
    {
        NavigationCanvas *nav = f->screens->navigation();
        settle(0.5);
        auto *row = nav->homePanel()->rows()->childrenOf<CategoryEntry>().value(0);
        QVERIFY(row);
        auto *first = row->entries()->childrenOf<MeditationEntry>().value(0);
        QVERIFY(first && first->watch()->hasReport());
        const QRectF where = first->watch()->rect();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, where.center().toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(nav->descriptionPanel()->isVisible(), UI_WAIT_MS);
        QCOMPARE(nav->descriptionPanel()->title(), QStringLiteral("First light"));
        QVERIFY(!item("tabBar")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(item("descriptionPlay")->hasActiveFocus(), UI_WAIT_MS);

        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!nav->descriptionPanel()->isVisible(), UI_WAIT_MS);
        QVERIFY(item("tabBar")->isVisible());
    }

    // A screen reader's press on a tab opens its panel, on a button does what a tap does;
    // the tabs say which is selected.
    void theAccessiblePressWorksAsATap()
    {
        NavigationCanvas *nav = f->screens->navigation();
        QQuickItem *music = item("musicTab");
        QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(music);
        QVERIFY(tab);
        QCOMPARE(tab->text(QAccessible::Name), QStringLiteral("Music"));
        accessiblePress(music);
        QTRY_VERIFY_WITH_TIMEOUT(nav->categoryPanel()->isVisible(), UI_WAIT_MS);
        QVERIFY(nav->musicButton()->isActive());
        QVERIFY(tab->state().selected);
        QVERIFY(!QAccessible::queryAccessibleInterface(item("homeTab"))->state().selected);
        accessiblePress(item("homeTab"));
        QTRY_VERIFY_WITH_TIMEOUT(nav->homePanel()->isVisible(), UI_WAIT_MS);

        f->screens->ShowMeditationDescription(QStringLiteral("M1"));
        QTRY_VERIFY_WITH_TIMEOUT(item("descriptionPlay")->isVisible(), UI_WAIT_MS);
        settle(1.0);
        accessiblePress(item("descriptionPlay"));
        QTRY_VERIFY_WITH_TIMEOUT(f->screens->player() && f->screens->player()->isVisible(), UI_WAIT_MS);
    }

    // A returning user's new-sessions screen has the keys as it opens: Escape closes it, and the
    // home list then has them; a second time, Tab and the arrows reach a new session and Return
    // opens its description.
    void theNewSessionsScreenHasTheKeysAsItOpens()
    {
        for (const bool escape : {true, false}) {
            cleanup();
            f = std::make_unique<ScreensFixture>();
            f->catalogue["Meditations"] =
                json::array({ScreensFixture::meditation(QStringLiteral("N0"), {"A"}, 5, 86400),
                             ScreensFixture::meditation(QStringLiteral("N1"), {"A"}, 5, 86400)});
            f->catalogue["Categories"] = json::array({{{"id", "A"}, {"order", 1}, {"showOnHome", true}}});
            f->startToNavigation();
            QVERIFY(f->screens->newSessions());
            openWindow();
            QTRY_COMPARE_WITH_TIMEOUT(window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString(),
                                      QStringLiteral("newSessionsClose"), UI_WAIT_MS);
            NavigationCanvas *nav = f->screens->navigation();
            if (escape) {
                QTest::keyClick(window, Qt::Key_Escape);
                QTRY_VERIFY_WITH_TIMEOUT(!f->screens->newSessions() && nav->isVisible(), UI_WAIT_MS);
                settle();
                // The home list has the keys: Return opens the meditation they are on.
                QTRY_VERIFY_WITH_TIMEOUT(window->activeFocusItem() && window->activeFocusItem()->isVisible() &&
                                             window->activeFocusItem()->property("entry").isValid(),
                                         UI_WAIT_MS);
                QTest::keyClick(window, Qt::Key_Return);
                QTRY_VERIFY_WITH_TIMEOUT(nav->descriptionPanel()->isVisible(), UI_WAIT_MS);
            } else {
                QTest::keyClick(window, Qt::Key_Tab);
                QTest::keyClick(window, Qt::Key_Right);
                QTest::keyClick(window, Qt::Key_Return);
                QTRY_VERIFY_WITH_TIMEOUT(!f->screens->newSessions() && nav->descriptionPanel()->isVisible(),
                                         UI_WAIT_MS);
                QVERIFY(nav->descriptionPanel()->meditation());
                QCOMPARE(nav->descriptionPanel()->meditation()->TrackId(), QStringLiteral("N1"));
            }
        }
    }

    // Right moves along a row's meditations and Down to the next row; the one the keys are on
    // is always in view, however far the row has to scroll.
    void theKeysKeepTheFocusedMeditationInView()
    {
        NavigationCanvas *nav = f->screens->navigation();
        QTRY_COMPARE_WITH_TIMEOUT(nav->homePanel()->rows()->count(), 9, UI_WAIT_MS);
        settle(0.5);
        QQuickItem *list = item("homeList");
        QVERIFY(list);
        const auto inView = [&] {
            QQuickItem *focused = window->activeFocusItem();
            if (!focused || !focused->property("entry").isValid())
                return false;
            const QRectF where = focused->mapRectToItem(list, QRectF(0, 0, focused->width(), focused->height()));
            return where.top() >= -1 && where.bottom() <= list->height() + 1 && where.left() >= -1 &&
                where.right() <= list->width() + 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(inView(), UI_WAIT_MS);
        QQuickItem *first = window->activeFocusItem();
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(window, Qt::Key_Right);
            // The row glides there on the window's own clock.
            QTRY_VERIFY2_WITH_TIMEOUT(inView(), qPrintable(QStringLiteral("meditation %1").arg(i + 1)), UI_WAIT_MS);
        }
        QVERIFY(window->activeFocusItem() != first);
        QTest::keyClick(window, Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(inView(), UI_WAIT_MS);
        QTest::keyClick(window, Qt::Key_Up);
        QTRY_VERIFY_WITH_TIMEOUT(inView(), UI_WAIT_MS);
    }

    // Escape leaves a category's grid for all categories, as its back button does.
    void escapeLeavesACategory()
    {
        NavigationCanvas *nav = f->screens->navigation();
        QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(nav->largeCategoriesPanel()->isVisible(), UI_WAIT_MS);
        settle(0.5);
        QQuickItem *tile = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tile = window->activeFocusItem()) && tile->property("backend").isValid(), UI_WAIT_MS);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(nav->categoryPanel()->isVisible(), UI_WAIT_MS);
        settle(0.5);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(nav->largeCategoriesPanel()->isVisible() && !nav->categoryPanel()->isVisible(),
                                 UI_WAIT_MS);
    }

    // Enter on the focused Play button starts the session (the stand-in player here).
    void playFromTheKeyboard()
    {
        NavigationCanvas *nav = f->screens->navigation();
        f->screens->ShowMeditationDescription(QStringLiteral("M1"));
        QTRY_VERIFY_WITH_TIMEOUT(item("descriptionPlay")->hasActiveFocus(), UI_WAIT_MS);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(f->screens->player() && f->screens->player()->isVisible(), UI_WAIT_MS);
        QVERIFY(!nav->isVisible());
    }

    // A wide window: the tabs keep a tab's width in the middle of the bar, the tiles go side by
    // side at about a phone's width each, the grid's columns sit in the middle, and Play keeps
    // a button's width.
    void aWideWindowKeepsNaturalWidths_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addRow("1280x800") << QSize(1280, 800);
        QTest::addRow("1920x1080") << QSize(1920, 1080);
    }
    void aWideWindowKeepsNaturalWidths()
    {
        QFETCH(QSize, size);
        NavigationCanvas *nav = f->screens->navigation();
        resizeTo(size);
        const QRectF homeTab = inWindow(item("homeTab")), accountTab = inWindow(item("accountTab"));
        QVERIFY2(homeTab.width() <= 160, qPrintable(QString::number(homeTab.width())));
        QVERIFY(qAbs(homeTab.left() - (size.width() - accountTab.right())) <= 1);

        QVERIFY(driver.click(item("meditateTab")));
        QTRY_VERIFY_WITH_TIMEOUT(nav->largeCategoriesPanel()->isVisible(), UI_WAIT_MS);
        settle();
        const auto tiles = shownIn("tilesList", "largeCategoryTile");
        QVERIFY(tiles.size() >= 3);
        for (QQuickItem *tile : tiles) {
            QVERIFY2(tile->width() <= 720, qPrintable(QString::number(tile->width())));
            QVERIFY(inWindow(tile).right() <= size.width());
        }
        QCOMPARE(inWindow(tiles[1]).top(), inWindow(tiles[0]).top());

        QVERIFY(driver.click(item("musicTab")));
        QTRY_VERIFY_WITH_TIMEOUT(nav->categoryPanel()->isVisible(), UI_WAIT_MS);
        settle();
        const QRectF grid = inWindow(item("categoryGrid"));
        QVERIFY(grid.width() >= 5 * nav->categoryPanel()->cellWidth());
        QVERIFY(qAbs(grid.left() - (size.width() - grid.right())) <= 16);

        f->screens->ShowMeditationDescription(QStringLiteral("M1"));
        QTRY_VERIFY_WITH_TIMEOUT(item("descriptionPlay")->isVisible(), UI_WAIT_MS);
        settle(1.0);
        const QRectF play = inWindow(item("descriptionPlay"));
        QVERIFY2(play.width() <= 480, qPrintable(QString::number(play.width())));
        QVERIFY(qAbs(play.center().x() - size.width() / 2.0) <= 1);
    }

    // Home's first row at each size: a phone keeps its 164-px cards; a wide window grows them
    // (to no more than reads well) until whole cards and a part of the next one fill the width,
    // so the row uses the window and still shows that it goes on. The row is as tall as its cards.
    void homeRowsFillTheWindowWidth_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("phone");
        QTest::addRow("360x640") << QSize(360, 640) << true;
        QTest::addRow("1280x800") << QSize(1280, 800) << false;
        QTest::addRow("1920x1080") << QSize(1920, 1080) << false;
    }
    void homeRowsFillTheWindowWidth()
    {
        QFETCH(QSize, size);
        QFETCH(bool, phone);
        resizeTo(size);
        QTRY_COMPARE_WITH_TIMEOUT(f->screens->navigation()->homePanel()->rows()->count(), 9, UI_WAIT_MS);
        settle(0.5);
        QQuickItem *list = item("homeList");
        QVERIFY(list);
        QList<QQuickItem *> cards;
        const auto walk = [&](auto &&self, QQuickItem *parent) -> void {
            for (QQuickItem *child : parent->childItems()) {
                if (!child->isVisible())
                    continue;
                if (child->objectName().startsWith(QLatin1String("entry-")))
                    cards.append(child);
                else
                    self(self, child);
            }
        };
        walk(walk, list);
        QVERIFY(!cards.isEmpty());
        qreal firstRow = inWindow(cards.first()).top();
        for (QQuickItem *card : cards)
            firstRow = std::min(firstRow, inWindow(card).top());
        cards.removeIf([&](QQuickItem *c) { return qAbs(inWindow(c).top() - firstRow) > 0.5; });
        std::sort(cards.begin(), cards.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
        QVERIFY(cards.size() >= 2);

        const qreal width = cards.first()->width();
        QCOMPARE(inWindow(cards.first()).left(), 20.0);
        QQuickItem *rowView = cards.first()->parentItem()->parentItem();
        QVERIFY(rowView->height() >= cards.first()->height());
        if (phone) {
            QCOMPARE(width, 164.0);
            return;
        }
        QVERIFY2(width > 164 && width <= 300, qPrintable(QString::number(width)));
        const auto cut = std::find_if(cards.begin(), cards.end(), [&](QQuickItem *c) {
            return inWindow(c).left() < size.width() && inWindow(c).right() > size.width();
        });
        QVERIFY(cut != cards.end());
        const qreal shown = size.width() - inWindow(*cut).left();
        QVERIFY2(shown >= width / 4 && shown <= width / 2, qPrintable(QString::number(shown)));
    }

    // The description's banner is enlarged no more than the window's width needs: a 1440 x 229 one
    // on a 1280-wide window or a phone is drawn at its own pixels, at the top of its area; where the
    // window is wider than the banner, or the banner has pixels to spare, it fills the area.
    void theBannerIsNotEnlarged_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRectF>("drawn");
        QTest::addRow("phone, 1440") << QSize(360, 640) << QSize(1440, 229) << QRectF(0, 0, 360, 229);
        QTest::addRow("1280, 1440") << QSize(1280, 800) << QSize(1440, 229) << QRectF(0, 0, 1280, 229);
        QTest::addRow("1280, 1280") << QSize(1280, 800) << QSize(1280, 200) << QRectF(0, 0, 1280, 200);
        QTest::addRow("1920, 1440") << QSize(1920, 1080) << QSize(1440, 229) << QRectF(0, 0, 1920, 290);
        QTest::addRow("1920, 2880") << QSize(1920, 1080) << QSize(2880, 458) << QRectF(0, 0, 1920, 290);
    }
    void theBannerIsNotEnlarged()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, picture);
        QFETCH(QRectF, drawn);
        const auto sized = f->pictureFor;
        f->pictureFor = [=](const QString &url) {
            if (!url.contains(QLatin1String("banner")))
                return sized(url);
            QImage image(picture, QImage::Format_RGB32);
            image.fill(QColor(90, 120, 160));
            return dz::Texture::owned(image);
        };
        resizeTo(size);
        DescriptionPanel *description = f->screens->navigation()->descriptionPanel();
        f->screens->ShowMeditationDescription(QStringLiteral("M1"));
        const auto shown = [&] {
            settle(0.05);
            return description->bannerImage()->size() == picture;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), UI_WAIT_MS);
        settle();
        QQuickItem *banner = item("descriptionBanner");
        QVERIFY(banner);
        QCOMPARE(inWindow(banner), drawn);
    }

    // A small window: the music grid's title lies inside its panel, after a session too, and
    // every filter can be reached on the bar.
    void aSmallWindowShowsTheMusicHeadingWhole()
    {
        NavigationCanvas *nav = f->screens->navigation();
        resizeTo(QSize(360, 640));
        QVERIFY(driver.click(item("musicTab")));
        QTRY_VERIFY_WITH_TIMEOUT(nav->categoryPanel()->isVisible(), UI_WAIT_MS);
        settle();
        const auto headingInside = [&] {
            QQuickItem *title = driver.shown(QStringLiteral("gridTitle"));
            QQuickItem *panel = driver.shown(QStringLiteral("categoryPanel"));
            return title && panel && inWindow(panel).contains(inWindow(title));
        };
        QVERIFY(headingInside());

        f->screens->ShowMeditationDescription(QStringLiteral("M1"));
        QTRY_VERIFY_WITH_TIMEOUT(item("descriptionPlay")->hasActiveFocus(), UI_WAIT_MS);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(f->screens->player() && f->screens->player()->isVisible(), UI_WAIT_MS);
        // The session ends without its completion screen: straight back to the music.
        f->screens->EndMeditation(false, QStringLiteral("M1"), false);
        QTRY_VERIFY_WITH_TIMEOUT(nav->isVisible() && nav->categoryPanel()->isVisible(), UI_WAIT_MS);
        settle(0.5);
        QVERIFY(headingInside());

        // The bar runs to the window's edges, where its filters scroll out; scrolled to its end,
        // the last one shows whole.
        QQuickItem *bar = driver.shown(QStringLiteral("filterBar"));
        QVERIFY(bar);
        QCOMPARE(inWindow(bar).left(), 0.0);
        QCOMPARE(inWindow(bar).right(), 360.0);
        const int barY = int(inWindow(bar).center().y());
        for (int i = 0; i < 4; ++i) {
            driver.drag(QPoint(340, barY), QPoint(20, barY));
            settle(0.5);
        }
        QTRY_VERIFY_WITH_TIMEOUT(bar->property("atXEnd").toBool(), UI_WAIT_MS);
        QList<QQuickItem *> chips = shownIn("filterBar", "filterButton");
        QVERIFY(!chips.isEmpty());
        std::sort(chips.begin(), chips.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
        QVERIFY(inWindow(chips.last()).right() <= 360 - 15);
    }
};

QTEST_MAIN(TestScreensWindow)
#include "tst_screens_window.moc"
