#include "ScreensFixture.h"
#include "platform/system/IAnalytics.h"
#include "screens/DescriptionPanel.h"
#include "screens/LoadingScreen.h"
#include "screens/NavigationCanvas.h"
#include "screens/NewSessionsCanvas.h"
#include "StandInScreens.h"
#include "ui/ObjectListModel.h"

#include <QPointer>
#include <QTest>

using namespace dz;
using nlohmann::json;

namespace {

// Keeps the events in call order, so a test can check both how many were logged and what each one
// carried.
struct RecordingAnalytics : IAnalytics {
    QList<QPair<QString, QVariantMap>> events;
    void LogEvent(const QString &name, const QVariantMap &parameters) override { events.append({name, parameters}); }
};

struct CountingReview : IStoreReview {
    int requests = 0;
    void RequestReview() override { ++requests; }
};

// A player whose background picture arrives when the test says so.
class SlowPlayer : public UiElement, public IPlayerScreen {
public:
    // Polled by LoadBackground; while it stays false the manager keeps the loading screen up.
    bool loaded = false;
    // Address of the meditation handed to Initialize, null until that call. Keeping the pointer
    // lets the test check that it is the very object held by the catalogue, not an equal copy.
    const Meditation *initialized = nullptr;
    const Background *background = nullptr;
    QCoro::Task<> LoadBackground(const Meditation &) override
    {
        // The lambda reads a member, so it must not run once the player is gone. That case does
        // occur: playAndEnd has its first player removed while loaded is still false.
        const auto ready = [this] { return loaded; };
        co_await waitUntil(this, ready, FrameLoop::current());
    }
    void Initialize(Meditation &meditation, Background *track) override
    {
        initialized = &meditation;
        background = track;
    }
};

} // namespace

class TestScreenFlow : public QObject {
    Q_OBJECT

    static void addMeditations(ScreensFixture &f, qint64 newestAgeSeconds)
    {
        // Both arrays are replaced whole, so a test that wants extra fields sets them after this
        // call; index 0 is OLD, index 1 is FRESH. The last argument of meditation() is an age in
        // seconds: OLD is always 90 days old, FRESH as old as the caller says.
        f.catalogue["Categories"] = json::array({{{"id", "A"}, {"order", 1}, {"showOnHome", true}}});
        f.catalogue["Meditations"] = json::array({ScreensFixture::meditation("OLD", {"A"}, 5, 90 * 86400),
                                                  ScreensFixture::meditation("FRESH", {"A"}, 5, newestAgeSeconds)});
    }

private slots:
    // Qt Test runs this after every test function and every data row. The fixture is a local of
    // the test and already destroyed by then, so a manager still registered here would leak into
    // the next test.
    void cleanup() { QCOMPARE(UserInterfaceManager::Instance, nullptr); }

    // The splash stays until 1.5 s after Initialize, however quick the start, then fades for 0.75 s.
    void splashTimings_data()
    {
        QTest::addColumn<double>("startup");
        QTest::addColumn<double>("fadeStarts");
        // Ready at 0.4 s, the splash still waits for its 1.5 s minimum. In the next row the start
        // takes 3.0 s, the minimum has long passed, and the fade begins at once.
        QTest::newRow("quick start") << 0.4 << 1.5;
        QTest::newRow("slow start") << 3.0 << 3.0;
    }
    void splashTimings()
    {
        QFETCH(double, startup);
        QFETCH(double, fadeStarts);
        ScreensFixture f;
        f.startCatalogue();
        UserInterfaceManager &ui = f.startScreens();
        QVERIFY(ui.splash() && ui.splash()->isVisible());
        QVERIFY(ui.loading() && !ui.loading()->isVisible());
        const double t0 = f.tp.loop.realtime();
        f.run(startup);
        ui.LoadScreens();
        f.tp.loop.advanceUntil([&] { return ui.splash()->opacity() < 1.0; }, 5);
        // The fade is noticed on the first frame with opacity below 1, hence the tolerance of 0.02
        // s instead of an exact match.
        QVERIFY(qAbs(f.tp.loop.realtime() - t0 - fadeStarts) < 0.02);
        f.tp.loop.advanceUntil([&] { return ui.splash() == nullptr; }, 5);
        // The splash is deleted when its fade ends: at 1.5 + 0.75 = 2.25 s for the quick start,
        // 3.75 s for the slow one.
        QVERIFY(qAbs(f.tp.loop.realtime() - t0 - fadeStarts - UserInterfaceManager::FADE_OUT_TIME) < 0.02);
    }

    void welcomeUntilTheTermsAreAccepted_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("welcome");
        // -1 stands for a missing key: the test writes the setting only for values from 0 up.
        QTest::newRow("never asked") << -1 << true;
        QTest::newRow("accepted") << 1 << false;
        // Only a stored 1 counts as accepted, so a check for any nonzero value would fail this
        // row.
        QTest::newRow("another value") << 2 << true;
    }
    void welcomeUntilTheTermsAreAccepted()
    {
        QFETCH(int, stored);
        QFETCH(bool, welcome);
        ScreensFixture f;
        if (stored >= 0)
            f.tp.settings.setInt(UserInterfaceManager::TERMS_ACCEPTED, stored);
        UserInterfaceManager &ui = f.startToNavigation(false);
        QCOMPARE(ui.welcome() != nullptr, welcome);
        QCOMPARE(ui.navigation() != nullptr, !welcome);
        QCOMPARE(ui.FirstTime, welcome);
        // LAST_START is written only when the main screens come.
        QCOMPARE(f.tp.settings.hasKey(UserInterfaceManager::LAST_START), !welcome);
    }

    void aReturningUserSeesTheNewSessions_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("shown");
        // The two rows put the age limit between 13 and 15 days without fixing the exact second.
        QTest::newRow("added 13 days ago") << qint64(13 * 86400) << true;
        QTest::newRow("added 15 days ago") << qint64(15 * 86400) << false;
    }
    void aReturningUserSeesTheNewSessions()
    {
        QFETCH(qint64, age);
        QFETCH(bool, shown);
        ScreensFixture f;
        addMeditations(f, age);
        UserInterfaceManager &ui = f.startToNavigation();
        QCOMPARE(ui.newSessions() != nullptr, shown);
        QCOMPARE(ui.navigation()->isVisible(), !shown);
        if (!shown)
            return;
        // Only FRESH is listed; OLD, at 90 days, is past the limit.
        QCOMPARE(ui.newSessions()->entries()->count(), 1);
        ui.newSessions()->close();
        QCOMPARE(ui.newSessions(), nullptr);
        QVERIFY(ui.navigation()->isVisible());
    }

    // A first-time user who closes the welcome screen gets the main screens and no
    // new-sessions screen, even with new meditations; the choice is stored.
    void firstTimeUserClosesTheWelcome()
    {
        ScreensFixture f;
        // One day old, so a returning user would be shown it; that makes the missing new-sessions
        // screen below a result of the first start, not of an empty list.
        addMeditations(f, 86400);
        UserInterfaceManager &ui = f.startToNavigation(false);
        QVERIFY(ui.welcome());
        ui.CloseWelcomeScreen();
        f.run(0.1);
        QCOMPARE(ui.welcome(), nullptr);
        QVERIFY(ui.navigation() && ui.navigation()->isVisible());
        QCOMPARE(ui.newSessions(), nullptr);
        QCOMPARE(f.tp.settings.getInt(UserInterfaceManager::TERMS_ACCEPTED), 1);
        QCOMPARE(f.tp.settings.getString(UserInterfaceManager::LAST_START), QString::number(f.now()));
    }

    void theScreensWaitForTheCatalogue()
    {
        ScreensFixture f;
        f.tp.settings.setInt(UserInterfaceManager::TERMS_ACCEPTED, 1);
        UserInterfaceManager &ui = f.startScreens();
        ui.LoadScreens();
        // Longer than the 2.25 s the splash needs, so the splash is gone while the navigation
        // still waits for the catalogue.
        f.run(5);
        QCOMPARE(ui.splash(), nullptr);
        QCOMPARE(ui.navigation(), nullptr);
        f.startCatalogue();
        f.run(0.1);
        QVERIFY(ui.navigation());
    }

    // PlayMeditation: analytics, the loading screen until the background is ready, the old
    // player removed before the new one is made; EndMeditation back to the navigation.
    void playAndEnd()
    {
        ScreensFixture f;
        addMeditations(f, 90 * 86400);
        // The value must equal an id in Backgrounds, because the player is later expected to
        // receive the Background with that id.
        f.catalogue["Meditations"][0]["defaultBackgroundAudio"] = "rain";
        f.catalogue["Backgrounds"] = json::array({{{"id", "rain"}, {"fileName", "rain"}}});
        RecordingAnalytics analytics;
        CountingReview review;
        // A QPointer turns null when its object is deleted, which is how the test sees that the
        // first player was removed.
        QList<QPointer<SlowPlayer>> players;
        ScreenTemplates templates;
        templates.player = [&](UserInterfaceManager &) {
            auto *p = new SlowPlayer;
            players.append(p);
            return p;
        };
        f.startCatalogue();
        f.tp.settings.setInt(UserInterfaceManager::TERMS_ACCEPTED, 1);
        // Built by hand instead of through startScreens(), because the services must carry this
        // test's own analytics and review objects.
        f.screens = std::make_unique<UserInterfaceManager>(
            [&] {
                ScreenServices s = f.services();
                s.analytics = &analytics;
                s.storeReview = &review;
                return s;
            }(),
            withStandIns(templates));
        QVERIFY(QCoro::waitFor(f.screens->Initialize()));
        UserInterfaceManager &ui = *f.screens;
        ui.LoadScreens();
        f.run(2.5);
        Meditation &m = *DataManager::Instance->GetMeditation(QStringLiteral("OLD"));

        // The description is opened first so that the check further down can show that playing
        // closes it.
        ui.navigation()->ShowDescription(m);
        ui.PlayMeditation(m.id);
        // The second call comes while the first player is still loading. It logs its own event and
        // makes a new player, so two events and two players are expected, with only the second
        // alive.
        ui.PlayMeditation(m.id);
        QCOMPARE(players.size(), 2);
        QVERIFY(players[0].isNull());
        QCOMPARE(analytics.events.size(), 2);
        QCOMPARE(analytics.events[0].first, QStringLiteral("StartMeditation"));
        QCOMPARE(analytics.events[0].second, QVariantMap({{QStringLiteral("id"), QStringLiteral("OLD")}}));
        QVERIFY(ui.loading()->isVisible());
        QVERIFY(!ui.player()->isVisible());

        players[1]->loaded = true;
        f.run(0.1);
        QVERIFY(!ui.loading()->isVisible());
        QVERIFY(ui.player()->isVisible());
        QVERIFY(!ui.navigation()->isVisible());
        QVERIFY(!ui.navigation()->descriptionPanel()->isVisible());
        QCOMPARE(players[1]->initialized, &m);
        QVERIFY(players[1]->background && players[1]->background->id == QStringLiteral("rain"));

        ui.EndMeditation(true, m.id, false);
        QCOMPARE(ui.player(), nullptr);
        QVERIFY(ui.navigation()->isVisible());
        QCOMPARE(review.requests, 1);
    }

    // The congratulations screen shows once it is ready; until then the player stays.
    void congratulationsAfterASession()
    {
        ScreensFixture f;
        addMeditations(f, 90 * 86400);
        UserInterfaceManager &ui = f.startToNavigation();
        Meditation &m = *DataManager::Instance->GetMeditation(QStringLiteral("OLD"));
        ui.PlayMeditation(m.id);
        f.run(0.1);
        QVERIFY(ui.player()->isVisible());
        ui.EndMeditation(false, m.id, true);
        f.run(0.1);
        QVERIFY(ui.congratulations() && ui.congratulations()->isVisible());
        QCOMPARE(ui.player(), nullptr);
        QVERIFY(static_cast<StandInCongratulations *>(ui.congratulations())->animating());
        ui.CloseCongratulationsScreen();
        QCOMPARE(ui.congratulations(), nullptr);
    }

    // A meditation the catalogue no longer knows: no player opens, and a session that ends on
    // one goes back to the navigation without a congratulations screen.
    void anUnknownMeditationIdOpensNothing()
    {
        ScreensFixture f;
        addMeditations(f, 90 * 86400);
        UserInterfaceManager &ui = f.startToNavigation();
        ui.PlayMeditation(QStringLiteral("GONE"));
        ui.ShowMeditationDescription(QStringLiteral("GONE"));
        f.run(0.1);
        QCOMPARE(ui.player(), nullptr);
        QVERIFY(!ui.navigation()->descriptionPanel()->isVisible());
        ui.PlayMeditation(QStringLiteral("OLD"));
        f.run(0.1);
        QVERIFY(ui.player()->isVisible());
        // OLD is playing, but the id passed is unknown; the player must still be removed, or the
        // user would be stuck on it.
        ui.EndMeditation(false, QStringLiteral("GONE"), true);
        f.run(0.1);
        QCOMPARE(ui.player(), nullptr);
        QCOMPARE(ui.congratulations(), nullptr);
        QVERIFY(ui.navigation()->isVisible());
    }

    // Two shows followed by one hide must leave the screen hidden; a show counter would still
    // stand at 1 and keep it up.
    void theLoadingScreenIsNotCounted()
    {
        ScreensFixture f;
        UserInterfaceManager &ui = f.startScreens();
        ui.ShowLoadingScreen();
        ui.ShowLoadingScreen();
        QVERIFY(ui.loading()->isVisible());
        QCOMPARE(f.tp.loop.holds() > 0, true);
        ui.HideLoadingScreen();
        QVERIFY(!ui.loading()->isVisible());
        // The holds are checked after 3 s of frames, so they need not drop to zero in the same
        // call that hides the screen.
        f.run(3);
        QCOMPARE(f.tp.loop.holds(), 0);
    }

    // A new reset link replaces the screen; closing it sends a welcome screen to its sign-in.
    void resetPasswordScreens()
    {
        ScreensFixture f;
        // Started with false so that the welcome screen is up, as the last check needs it to
        // receive the sign-in request.
        UserInterfaceManager &ui = f.startToNavigation(false);
        ui.ShowResetPasswordScreen(QStringLiteral("one"));
        QPointer<UiElement> first = ui.resetPassword();
        ui.ShowResetPasswordScreen(QStringLiteral("two"));
        QVERIFY(first.isNull());
        QCOMPARE(static_cast<StandInResetPassword *>(ui.resetPassword())->resetId(), QStringLiteral("two"));
        ui.CloseResetPasswordScreen();
        QCOMPARE(ui.resetPassword(), nullptr);
        QVERIFY(static_cast<StandInWelcome *>(ui.welcome())->showingLogin());
    }

    // Once the screens are up and nothing moves, the frame loop is not held.
    void anIdleFlowHoldsNoFrames()
    {
        ScreensFixture f;
        addMeditations(f, 90 * 86400);
        f.startToNavigation();
        f.run(2);
        QCOMPARE(f.tp.loop.holds(), 0);
    }
};

// Creates only a QCoreApplication, so nothing in these tests may need a window or other
// QGuiApplication services.
QTEST_GUILESS_MAIN(TestScreenFlow)
#include "tst_screen_flow.moc"
