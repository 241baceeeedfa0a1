/*
 * Walks the running app through its screens by calling the screen objects directly, and saves a
 * PNG of the window at each stop. firstStart, secondStart and offlineStart are the ways in; each
 * needs UserInterfaceManager::Instance to exist and returns 0 only if no failure was counted.
 * waitFor and settle run nested event loops, so loading, replies and animations go on in the
 * middle of a step, and screens can appear or vanish meanwhile. m_failures gathers what went
 * wrong, so a step that times out need not end the walk.
 */
#include "TourSteps.h"

#include "catalogue/DataManager.h"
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
#include "flow/UserInterfaceManager.h"
#include "ui/ObjectListModel.h"
#include "ui/Picture.h"
#include "media/SynchronizedMultiAudio.h"
#include "session/BackgroundMusicEntry.h"
#include "session/CongratulationsCanvas.h"
#include "session/MeditationCanvas.h"

#include <QDir>
#include <algorithm>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QQuickItem>
#include <QTimer>
#include <cstdio>

namespace dz::tour {

namespace {
// The first item of that object name in the visual tree below `from`.
QQuickItem *itemNamed(QQuickItem *from, const QString &name)
{
    // Searches depth first, starting with the item itself, so a match inside an earlier child wins
    // over a later sibling. The result is null when nothing has the name.
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    return nullptr;
}
} // namespace

// The window is only borrowed and has to outlive the tour. The directory string is moved into the
// member, so the body must read m_out and not the emptied parameter.
Tour::Tour(QQuickWindow *window, QString outDir) : m_window(window), m_out(std::move(outDir))
{
    // Missing parent folders are made too. If the folder cannot be made, shoot finds out when its
    // save fails, and counts it there.
    QDir().mkpath(m_out);
}

// Tests the condition first, so one that already holds costs no time. Otherwise it is tested again
// about every 20 ms until the limit: 10 seconds means giving up once more than 10000 ms have
// passed. Giving up counts one failure, so callers need not count it again.
bool Tour::waitFor(const std::function<bool()> &ready, double seconds, const char *what)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > seconds * 1000) {
            std::fprintf(stderr, "screenshots: gave up waiting for %s\n", what);
            ++m_failures;
            return false;
        }
        // A nested loop and not a sleep: the walk runs on the GUI thread, and blocking it would
        // hold up the very work being waited for.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Lets the app run for a fixed time, for changes that offer no state to test. Half a second
// becomes a 500 ms timer.
void Tour::settle(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

bool Tour::shoot(const QString &name)
{
    // The short pause lets the latest change reach the scene before the window is grabbed.
    settle(0.15);
    const QImage frame = m_window->grabWindow();
    const QString path = QDir(m_out).filePath(name + QStringLiteral(".png"));
    if (frame.isNull() || !frame.save(path)) {
        std::fprintf(stderr, "screenshots: could not write %s\n", qPrintable(path));
        ++m_failures;
        return false;
    }
    std::fprintf(stderr, "screenshots: %s\n", qPrintable(path));
    return true;
}

// Every entry and tile with a corner on screen has faded its picture in (or is
// still showing nothing because its picture failed).
bool Tour::picturesShown()
{
    // Looks through the navigation and new-sessions screens, whichever exist, at any depth. With
    // no entries there yet the answer is true, which is why callers settle before they wait on
    // this.
    bool settled = true;
    const auto check = [&](QObject *root) {
        for (auto *entry : root->findChildren<MeditationEntry *>())
            if (entry->isVisible() && entry->watch() && entry->LoadingImage())
                settled = false;
    };
    if (auto *nav = UserInterfaceManager::Instance->navigation())
        check(nav);
    if (auto *fresh = UserInterfaceManager::Instance->newSessions())
        check(fresh);
    return settled;
}

int Tour::firstStart()
{
    auto *ui = UserInterfaceManager::Instance;
    // The splash is taken after a fixed delay, because the next wait ends only once the splash is
    // gone.
    settle(0.4);
    shoot(QStringLiteral("01-splash"));

    if (waitFor([&] { return ui->welcome() && !ui->splash(); }, 20, "the welcome screen")) {
        shoot(QStringLiteral("02-welcome"));
        accountWelcome();
        // The wait below also requires the welcome screen to be gone, so it is closed even when
        // its panels could not be pictured.
        ui->CloseWelcomeScreen();
    }

    // Everything further down uses the navigation screen without a check, so the walk ends here if
    // it never shows.
    if (!waitFor([&] { return ui->navigation() && ui->navigation()->isVisible() && !ui->welcome(); }, 20,
                 "the navigation screen"))
        return 1;
    NavigationCanvas *nav = ui->navigation();
    SelectMeditationPanel *home = nav->homePanel();
    waitFor([&] { return home->FavoritesCategory() != nullptr; }, 10, "the home rows");
    settle(1.2);
    waitFor([&] { return picturesShown(); }, 10, "the home pictures");
    settle(0.5);
    shoot(QStringLiteral("03-home"));

    nav->tapMeditate();
    settle(1.2);
    shoot(QStringLiteral("04-tiles"));

    auto tiles = nav->largeCategoriesPanel()->tiles()->childrenOf<LargeCategoryEntry>();
    if (!tiles.isEmpty() && tiles.first()->category()) {
        tiles.first()->tap();
        settle(1.2);
        waitFor([&] { return picturesShown(); }, 10, "the category pictures");
        settle(0.4);
        shoot(QStringLiteral("05-category"));
    } else {
        std::fprintf(stderr, "screenshots: no large category to open\n");
        ++m_failures;
    }

    nav->tapMusic();
    settle(1.2);
    waitFor([&] { return picturesShown(); }, 10, "the music pictures");
    settle(0.4);
    shoot(QStringLiteral("06-music"));

    // Filters without a category are passed over and the first with one is kept: for none, A, B it
    // takes A.
    MusicCategoryEntry *musicFilter = nullptr;
    for (auto *filter : nav->categoryPanel()->filters()->childrenOf<MusicCategoryEntry>())
        if (!musicFilter && filter->category())
            musicFilter = filter;
    if (musicFilter) {
        musicFilter->tap();
        settle(1.2);
        shoot(QStringLiteral("07-music-filter"));
    } else {
        std::fprintf(stderr, "screenshots: the music grid has no filters\n");
        ++m_failures;
    }

    nav->tapHome();
    settle(0.6);
    // The first entry with a meditation wins, in row order, so empty rows do no harm. The pointer
    // is used again by playSessions at the end of the walk and must stay valid until then.
    const Meditation *first = nullptr;
    for (auto *row : home->rows()->childrenOf<CategoryEntry>())
        for (auto *entry : row->entries()->childrenOf<MeditationEntry>())
            if (!first && entry->meditation())
                first = entry->meditation();
    if (first) {
        ui->ShowMeditationDescription(first->id);
        waitFor([&] { return nav->descriptionPanel()->blurGroup()->opacity() >= 1.0; }, 10, "the description");
        settle(0.3);
        shoot(QStringLiteral("08-description"));
        // Kept on the device: the toggle shows the download, then the file there. It stays kept,
        // for the start with no server at the end of the walk.
        DescriptionPanel *panel = nav->descriptionPanel();
        panel->toggleKeep();
        if (waitFor([&] { return panel->onDevice(); }, 30, "the kept meditation's download")) {
            settle(0.3);
            shoot(QStringLiteral("08b-description-kept"));
        }
        nav->CloseDescription();
        // Home's last row lists it, with the mark on its entries.
        if (QQuickItem *list = itemNamed(m_window->contentItem(), QStringLiteral("homeList"))) {
            waitFor([&] { return home->OnDeviceCategory() && home->OnDeviceCategory()->isVisible(); }, 10,
                    "the on-device row");
            // Its last row in view: the list scrolled to its end.
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            // Gives the list time to create its last rows, since the height read next may still
            // change while they are built.
            settle(0.3);
            // The scroll position that puts the end of the content, margin included, at the bottom
            // edge: a content height of 2000, origin 0, view height 800 and margin 50 give 1250.
            // Taking the larger of this and the current position keeps a list shorter than the
            // view, where the sum is negative, from being pushed off its top.
            const double end = list->property("contentHeight").toDouble() + list->property("originY").toDouble() -
                list->height() + list->property("bottomMargin").toDouble();
            list->setProperty("contentY", std::max(end, list->property("contentY").toDouble()));
            settle(0.8);
            waitFor([&] { return picturesShown(); }, 10, "the on-device pictures");
            settle(0.3);
            shoot(QStringLiteral("08c-home-on-device"));
            QMetaObject::invokeMethod(list, "positionViewAtBeginning");
            settle(0.5);
        }
    } else {
        std::fprintf(stderr, "screenshots: no meditation to describe\n");
        ++m_failures;
    }

    // The overlay is shown with no load behind it, so it must be hidden by hand before the account
    // tab is walked.
    ui->ShowLoadingScreen();
    settle(0.5);
    shoot(QStringLiteral("09-loading"));
    ui->HideLoadingScreen();
    accountTab();

    playSessions(first);
    return m_failures == 0 ? 0 : 1;
}

// The player opened on a meditation and playing, or null.
MeditationCanvas *Tour::openPlayer(const Meditation &meditation)
{
    // Being visible is not enough: the wait also asks for sound to be playing, so the pictures
    // show a running session. The player is looked up afresh at each test, as it may not exist
    // yet. On null the failure has already been counted by waitFor.
    auto *ui = UserInterfaceManager::Instance;
    ui->PlayMeditation(meditation.id);
    const auto player = [ui] { return qobject_cast<MeditationCanvas *>(ui->player()); };
    if (!waitFor([&] { return player() && player()->isVisible() && player()->MultiAudio().Playing(); }, 30,
                 "the player to play"))
        return nullptr;
    settle(0.5);
    return player();
}

// A guided session with its music list open, an unguided one with its length strip, and the
// completion screen as it opens and after its animations.
void Tour::playSessions(const Meditation *guided)
{
    auto *ui = UserInterfaceManager::Instance;
    if (!guided) {
        ++m_failures;
        return;
    }
    if (MeditationCanvas *player = openPlayer(*guided)) {
        player->OpenSettings();
        waitFor(
            [&] {
                // One entry without its picture keeps the wait going; an empty list passes at
                // once.
                for (auto *entry : player->BackgroundEntries())
                    if (!entry->HasImage())
                        return false;
                return true;
            },
            10, "the music pictures");
        settle(0.8);
        shoot(QStringLiteral("20-player-guided-music"));
        player->CloseSettings();
        settle(0.5);
        shoot(QStringLiteral("21-player-guided"));
        player->CloseButton();
        // The old player has to be gone before the next session opens, or openPlayer could take it
        // for the new one.
        waitFor([&] { return !ui->player(); }, 10, "the player to close");
    }

    const Meditation *unguided = nullptr;
    // Bound by reference because the address is kept after the loop; a copy would leave the
    // pointer dangling.
    for (Meditation &m : DataManager::Instance->GetMeditations())
        if (!unguided && m.IsUnguided())
            unguided = &m;
    if (!unguided) {
        std::fprintf(stderr, "screenshots: no unguided piece\n");
        ++m_failures;
        return;
    }
    MeditationCanvas *player = openPlayer(*unguided);
    if (!player)
        return;
    player->OpenSettings();
    settle(0.8);
    shoot(QStringLiteral("22-player-unguided-length"));
    player->CloseSettings();
    settle(0.4);
    // To the end at once: the completion screen opens.
    player->MultiAudio().UpdateElapsedTime(player->MultiAudio().ClipLength());
    const auto done = [ui] { return qobject_cast<CongratulationsCanvas *>(ui->congratulations()); };
    // Moving the elapsed time to the clip's full length ends the session without playing it
    // through. The player must also have closed, so that it is not in the picture.
    if (!waitFor([&] { return done() && done()->isVisible() && !ui->player(); }, 20, "the completion screen"))
        return;
    settle(0.6);
    shoot(QStringLiteral("23-completion"));
    waitFor([&] { return done()->AnimationsDone(); }, 20, "the completion animations");
    settle(1.0);
    shoot(QStringLiteral("24-completion-counted"));
    done()->CloseButton();
    // The progress view is visited only after the completion screen has closed, and so after a
    // session has been finished in this run.
    if (waitFor([&] { return !ui->congratulations(); }, 10, "the completion screen to close"))
        accountProgress();
}

// Takes a single picture. If the new-sessions screen never opens, the failure counted by waitFor
// makes the result 1.
int Tour::secondStart()
{
    auto *ui = UserInterfaceManager::Instance;
    if (waitFor([&] { return ui->newSessions() && !ui->splash(); }, 20, "the new-sessions screen")) {
        settle(1.0);
        waitFor([&] { return picturesShown(); }, 10, "the new pictures");
        settle(0.4);
        shoot(QStringLiteral("10-new-sessions"));
    }
    return m_failures == 0 ? 0 : 1;
}

int Tour::offlineStart()
{
    auto *ui = UserInterfaceManager::Instance;
    // A non-empty connection text shows that the app has noticed the server is out of reach;
    // pictures taken sooner could lack the line.
    if (!waitFor([&] { return ui->navigation() && !ui->splash() && !ui->connectionText().isEmpty(); }, 30,
                 "the connection line"))
        return 1;
    ui->CloseNewSessionsCanvas();
    NavigationCanvas *nav = ui->navigation();
    nav->tapHome();
    settle(1.5);
    shoot(QStringLiteral("30-offline-home"));
    nav->tapMusic();
    settle(1.0);
    shoot(QStringLiteral("31-offline-music"));
    nav->tapMeditate();
    settle(1.0);
    shoot(QStringLiteral("32-offline-tiles"));

    // A guided session whose voice is not kept on the device.
    const Meditation *guided = nullptr;
    // Each match replaces the one before, so the last one is used, unlike the first-match loops
    // above. Kept sessions are left out because they could play without the server, and the
    // failure awaited below would not come.
    for (Meditation &m : DataManager::Instance->GetMeditations())
        if (!m.IsUnguided() && !DataManager::Instance->ShouldCacheMeditation(m.id))
            guided = &m;
    if (!guided)
        return 1;
    ui->PlayMeditation(guided->id);
    const auto player = [ui] { return qobject_cast<MeditationCanvas *>(ui->player()); };
    // openPlayer does not fit here, as it waits for playback. This waits for the load to fail,
    // with a longer limit of 40 seconds for the attempt to run out.
    if (waitFor([&] { return player() && player()->isVisible() && player()->LoadFailed(); }, 40,
                "the session that could not load")) {
        settle(0.8);
        shoot(QStringLiteral("33-offline-player"));
    }
    return m_failures == 0 ? 0 : 1;
}

} // namespace dz::tour
