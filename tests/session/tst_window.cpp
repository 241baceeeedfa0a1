#include "SessionTestSupport.h"
#include "WindowDriver.h"

#include "catalogue/CatalogueKeptAudioFiles.h"
#include "flow/AccountScreens.h"
#include "flow/SessionScreens.h"
#include "media/BufferedAudio.h"
#include "media/SynchronizedMultiAudio.h"
#include "screens/NavigationCanvas.h"
#include "flow/UserInterfaceManager.h"
#include "session/CongratulationsCanvas.h"
#include "session/MeditationCanvas.h"

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>
#include <optional>

#include "flow/QmlModules.h"

using dz::UserInterfaceManager;

// The real window: a description opened, Play pressed, a short guided session played to its
// end in virtual time, the completion screen shown and closed, and back on the list.
class TestSessionWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<UserInterfaceManager> ui;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    WindowDriver driver;

    dz::MeditationCanvas *player() const { return qobject_cast<dz::MeditationCanvas *>(ui->player()); }
    // With `accountTab`, the navigation's Account tab is the real one over the fixture's account.
    void startToNavigation(double sessionSeconds = 20.0, bool accountTab = false)
    {
        f = std::make_unique<SessionFixture>(sessionSeconds);
        f->tp->settings.setInt(UserInterfaceManager::TERMS_ACCEPTED, 1);
        dz::ScreenServices services;
        services.frames = &f->tp->loop;
        services.settings = &f->tp->settings;
        services.analytics = &f->analytics;
        services.fetchImage = f->fetchImage;
        services.tasks = &f->tp->tasks;
        services.nowUtc = [this] { return f->wallClock().toSecsSinceEpoch(); };
        const dz::Platform platform = f->platform();
        dz::ScreenTemplates templates;
        dz::addSessionScreenTemplates(templates, platform);
        if (accountTab)
            dz::addAccountScreenTemplates(templates, platform);
        ui = std::make_unique<UserInterfaceManager>(services, templates);
        QVERIFY(QCoro::waitFor(ui->Initialize()));
        ui->LoadScreens();
        QVERIFY(f->runUntil([&] { return ui->navigation() && ui->navigation()->isVisible() && !ui->splash(); }));

        engine = std::make_unique<QQmlApplicationEngine>();
        window = driver.openMainWindow(*engine);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        f->keepDecodingFor([this] {
            QList<dz::AudioClip *> clips;
            if (auto *p = player())
                for (dz::BufferedAudio *slot : p->MultiAudio().Audios())
                    if (!slot->ClipWWW())
                        clips.append(slot->Clip());
            return clips;
        });
    }
    void playFromTheDescription()
    {
        ui->ShowMeditationDescription(QStringLiteral("G"));
        QVERIFY(f->runUntil([&] { return (driver.shown(QStringLiteral("descriptionPlay")) != nullptr); }));
        f->advance(1.0); // the description has faded in
        QVERIFY(driver.click(QStringLiteral("descriptionPlay")));
        QVERIFY(f->runUntil([&] { return player() && player()->isVisible() && player()->MultiAudio().Playing(); }));
        QVERIFY(f->runUntil([&] { return (driver.shown(QStringLiteral("playerPlayPause")) != nullptr); }));
    }

private slots:
    // The controls in the app's own style.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
    void cleanup()
    {
        if (f)
            f->tp->beforeRender = {};
        engine.reset();
        window = nullptr;
        ui.reset();
        f.reset();
    }

    void aSessionFromDescriptionToCompletionAndBack()
    {
        startToNavigation();
        playFromTheDescription();
        // The player's own controls drive it: pause and play again with the keyboard.
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(!player()->MultiAudio().UserPlaying());
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(player()->MultiAudio().UserPlaying());

        QVERIFY(f->runUntil([&] { return ui->congratulations() && ui->congratulations()->isVisible(); }));
        QVERIFY(!ui->player());
        QVERIFY(f->runUntil([&] { return (driver.shown(QStringLiteral("congratulationsClose")) != nullptr); }));
        auto *done = qobject_cast<dz::CongratulationsCanvas *>(ui->congratulations());
        QVERIFY(done);
        QCOMPARE(done->MeditationTitle(), QStringLiteral("Quiet Shore"));
        QCOMPARE(f->account->Achievements().NewSessions, 1);
        QVERIFY(f->runUntil([&] { return done->AnimationsDone(); }));
        QCOMPARE(done->DayStreaks(), QStringLiteral("1"));

        QVERIFY(driver.click(QStringLiteral("congratulationsClose")));
        QVERIFY(f->runUntil([&] { return !ui->congratulations(); }));
        QVERIFY(ui->navigation()->isVisible());
        QVERIFY(!ui->player());
        // Back on the list the description was opened from.
        QVERIFY(f->runUntil([&] { return !(driver.shown(QStringLiteral("descriptionPlay")) != nullptr); }));
    }

    // A session whose voice the gone server could not give: the screen says so under its
    // title with a Retry, and its round button offers play, not pause; either, pressed once the
    // server is back, plays the session and the line goes.
    void retryOnTheScreenLoadsASessionThatCouldNotLoad_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addRow("Retry") << "playerRetry";
        QTest::addRow("Play") << "playerPlayPause";
    }
    void retryOnTheScreenLoadsASessionThatCouldNotLoad()
    {
        QFETCH(QString, press);
        startToNavigation();
        ui->PlayMeditation(QStringLiteral("AWAY"));
        QVERIFY(f->runUntil([&] { return player() && player()->LoadFailed(); }));
        QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("playerLoadFailure")) != nullptr; }));
        QCOMPARE(driver.textOf(QStringLiteral("playerLoadFailureText")), player()->LoadFailedText());
        QCOMPARE(driver.textOf(QStringLiteral("playerElapsed")), QStringLiteral("00:00"));
        const auto spoken = [this](const char *name) {
            QQuickItem *item = driver.item(QString::fromLatin1(name));
            return item ? QAccessible::queryAccessibleInterface(item)->text(QAccessible::Name) : QString();
        };
        QCOMPARE(spoken("playerPlayPause"), QStringLiteral("Play"));
        QVERIFY(driver.shown(QStringLiteral("playerRetry")));
        player()->Pressed(); // the controls up, should the load have taken longer than their fade
        f->advance(0.1);
        QVERIFY(driver.click(press));
        QVERIFY(f->runUntil([&] { return player()->MultiAudio().Playing(); }));
        QVERIFY(!player()->LoadFailed());
        QCOMPARE(spoken("playerPlayPause"), QStringLiteral("Pause"));
        QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("playerLoadFailure")) == nullptr; }));
    }

    // The progress view of the Account tab counts the session just finished: the figures the
    // completion screen ended on, and today marked on the month's calendar with its minutes.
    void theProgressViewCountsAFinishedSession()
    {
        startToNavigation(20.0, true);
        QVERIFY(driver.click(QStringLiteral("accountTab")));
        QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("progressButton")) != nullptr; }));
        QVERIFY(driver.click(QStringLiteral("progressButton")));
        QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("accountProgress")) != nullptr; }));
        QQuickItem *sessions = driver.shown(QStringLiteral("progress_sessions"));
        QVERIFY(sessions);
        QCOMPARE(QAccessible::queryAccessibleInterface(sessions)->text(QAccessible::Name),
                 QStringLiteral("Sessions: 0"));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("progressButton")) != nullptr; }));
        QVERIFY(driver.click(QStringLiteral("homeTab")));

        playFromTheDescription();
        QVERIFY(f->runUntil([&] { return (driver.shown(QStringLiteral("congratulationsClose")) != nullptr); }));
        QVERIFY(driver.click(QStringLiteral("congratulationsClose")));
        QVERIFY(f->runUntil([&] { return !ui->congratulations(); }));

        QVERIFY(driver.click(QStringLiteral("accountTab")));
        QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("progressButton")) != nullptr; }));
        QVERIFY(driver.click(QStringLiteral("progressButton")));
        QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("accountProgress")) != nullptr; }));
        const dz::Achievements &a = f->account->Achievements();
        const auto spoken = [&](const char *name) {
            QQuickItem *item = driver.shown(QString::fromLatin1(name));
            return item ? QAccessible::queryAccessibleInterface(item)->text(QAccessible::Name) : QString();
        };
        QCOMPARE(spoken("progress_sessions"), QStringLiteral("Sessions: 1"));
        QCOMPARE(spoken("progress_dayStreak"), QStringLiteral("Day streak: %1 day").arg(a.NewDayStreak));
        QCOMPARE(spoken("progress_mindfulMinutes"), QStringLiteral("Mindful minutes: %1").arg(a.NewMindfulMinutes));
        const QDate today = f->wallClock().toUTC().date();
        const QString day = spoken(QStringLiteral("day%1").arg(today.day()).toLatin1().constData());
        QVERIFY2(day.contains(QLatin1String("today: meditated")), qPrintable(day));
        QCOMPARE(f->account->History().Sessions().size(), 1);
        QCOMPARE(f->account->History().Sessions().first().meditationName, QStringLiteral("Quiet Shore"));

        // Left and Right page through the months, never past this one; Escape goes back.
        const QString thisMonth = driver.textOf(QStringLiteral("monthTitle"));
        QTest::keyClick(window, Qt::Key_Left);
        QVERIFY(f->runUntil([&] { return driver.textOf(QStringLiteral("monthTitle")) != thisMonth; }));
        QVERIFY(driver.textOf(QStringLiteral("monthSummary")).startsWith(QLatin1String("No sessions")));
        QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Right);
        QVERIFY(f->runUntil([&] { return driver.textOf(QStringLiteral("monthTitle")) == thisMonth; }));
        QCOMPARE(driver.textOf(QStringLiteral("monthSummary")), QStringLiteral("0 mindful minutes on 1 day"));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("progressButton")) != nullptr; }));
    }

    // Space plays or pauses and the arrows skip whatever the Tab key has focused; only Escape
    // (or Close pressed on purpose) ends the session.
    void theKeysBelongToThePlayerWhateverHasFocus_data()
    {
        QTest::addColumn<int>("tabs");
        for (int tabs : {0, 1, 2, 3, 4, 5, 6, 7})
            QTest::addRow("%d tabs", tabs) << tabs;
    }
    void theKeysBelongToThePlayerWhateverHasFocus()
    {
        QFETCH(int, tabs);
        startToNavigation(120.0);
        playFromTheDescription();
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        const QString focused = window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY2(ui->player(), qPrintable(focused));
        QVERIFY2(!player()->MultiAudio().UserPlaying(), qPrintable(focused));
        const float at = player()->MultiAudio().CurrentTime();
        QTest::keyClick(window, Qt::Key_Right);
        QVERIFY2(player()->MultiAudio().CurrentTime() > at + 10, qPrintable(focused));
        QTest::keyClick(window, Qt::Key_Left);
        QVERIFY2(player()->MultiAudio().CurrentTime() < at + 5, qPrintable(focused));
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY2(player()->MultiAudio().UserPlaying(), qPrintable(focused));
        QVERIFY(!ui->congratulations());
        QCOMPARE(f->account->Achievements().NewSessions, 0);

        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(f->runUntil([&] { return !ui->player(); }));
    }

    // Moving the pointer over the window brings faded controls back, as a touch does.
    void movingThePointerBringsTheControlsBack()
    {
        startToNavigation(120.0);
        playFromTheDescription();
        // Paused, the session waits however long the fade takes.
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(!player()->MultiAudio().UserPlaying());
        QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
        QVERIFY(f->runUntil([&] { return !player() || player()->ControlsOpacity() == 0.0; }));
        QVERIFY(player());
        QTest::mouseMove(window, QPoint(window->width() / 3, window->height() / 3));
        QVERIFY(f->runUntil([&] { return !player() || player()->ControlsOpacity() == 1.0; }, 1.0));
        QVERIFY(player());
    }

    // A pointer left resting over the window is no touch: the controls fade with every frame
    // of the fade drawn, as in the app, where Qt hands the still pointer to the items again
    // on each frame in which something under it changed.
    void aRestingPointerLetsTheControlsFade()
    {
        startToNavigation(120.0);
        playFromTheDescription();
        QTest::keyClick(window, Qt::Key_Space); // paused: only the fade changes the screen
        QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
        f->advance(player()->FadeOutSeconds() - 0.5);
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        const double end = f->tp->loop.realtime() + 0.5 + player()->FadeOutSpeed() + 1.0;
        while (player() && player()->ControlsOpacity() > 0.0 && f->tp->loop.realtime() < end) {
            f->tp->loop.step();
            drawn.clear();
            window->update();
            QVERIFY(drawn.wait(20000));
        }
        QVERIFY(player());
        QCOMPARE(player()->ControlsOpacity(), 0.0);
    }

    // At a phone's, a laptop's and a large screen's size and the smallest window, with the
    // settings panel closed and open, for a session that plays and one that could not load:
    // the name (and the text where it fits) never lies under the top buttons, the load-failure
    // line, the slider and buttons that rise over the panel, or the panel; those never lie over
    // the top buttons or under the panel. The name stays on the screen but on the smallest
    // window with the panel open.
    void nothingOnThePlayerOverlaps_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("loads");
        // The smallest window the app allows has no room for the name over the open panel.
        QTest::addColumn<bool>("smallest");
        for (const QSize size : {QSize(360, 640), QSize(1280, 800), QSize(1920, 1080), QSize(320, 520)})
            for (const bool loads : {true, false})
                QTest::addRow("%dx%d, %s", size.width(), size.height(), loads ? "playing" : "could not load")
                    << size << loads << (size == QSize(320, 520));
    }
    void nothingOnThePlayerOverlaps()
    {
        QFETCH(QSize, size);
        QFETCH(bool, loads);
        QFETCH(bool, smallest);
        startToNavigation(120.0);
        window->resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), size, 5000);
        if (loads) {
            playFromTheDescription();
        } else {
            ui->PlayMeditation(QStringLiteral("AWAY"));
            QVERIFY(f->runUntil([&] { return player() && player()->LoadFailed(); }));
            QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("playerLoadFailure")) != nullptr; }));
        }
        QQuickItem *panel = driver.item(QStringLiteral("playerSettingsPanel"));
        QVERIFY(panel);
        const auto inWindow = [](const QQuickItem *it) {
            return it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
        };
        // Where an item draws: a control's handle and track may reach beyond its own rectangle.
        const auto shownRect = [&](const char *name) -> std::optional<QRectF> {
            QQuickItem *it = driver.shown(QString::fromLatin1(name));
            if (!it)
                return std::nullopt;
            QRectF drawn = inWindow(it);
            for (const char *part : {"handle", "background"})
                if (auto *partItem = it->property(part).value<QQuickItem *>(); partItem && partItem->isVisible())
                    drawn |= inWindow(partItem);
            return drawn;
        };
        const auto at = [](const QRectF &r) {
            return QStringLiteral("(%1, %2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        // What is wrong with the screen as it is drawn now; empty when nothing is.
        const auto problem = [&](bool open) -> QString {
            const QString when = QStringLiteral("%1, panel %2").arg(QTest::currentDataTag(), open ? "open" : "closed");
            using Placed = QList<std::pair<QString, QRectF>>;
            Placed texts, top, transport;
            if (const auto title = shownRect("playerTitle"))
                texts.append({QStringLiteral("the name"), *title});
            else if (!(smallest && open))
                return when + ": no name";
            if (const auto text = shownRect("playerDescription"))
                texts.append({QStringLiteral("the text"), *text});
            else if (!open && !smallest)
                return when + ": no text";
            for (const char *name : {"playerClose", "playerFavorite", "playerDownload"}) {
                const auto r = shownRect(name);
                if (!r)
                    return when + ": no " + name;
                top.append({QString::fromLatin1(name), *r});
            }
            for (const char *name : {"playerSlider", "playerElapsed", "playerRemaining", "playerRewind",
                                     "playerPlayPause", "playerForward"}) {
                const auto r = shownRect(name);
                if (!r)
                    return when + ": no " + name;
                transport.append({QString::fromLatin1(name), *r});
            }
            Placed others = top + transport;
            if (const auto failure = shownRect("playerLoadFailure"))
                others.append({QStringLiteral("the load-failure line"), *failure});
            else if (!loads && !open)
                return when + ": no load-failure line";
            const QRectF screen(QPointF(0, 0), QSizeF(size));
            const QRectF panelRect = inWindow(panel);
            if (open)
                others.append({QStringLiteral("the panel"), panelRect.intersected(screen)});
            const auto under = [&](const auto &name, const QRectF &r, const auto &other, const QRectF &o) {
                return QStringLiteral("%1: %2 %3 under %4 %5").arg(when, name, at(r), other, at(o));
            };
            for (const auto &[name, r] : texts) {
                if (!screen.contains(r))
                    return when + ": " + name + " off the screen " + at(r);
                for (const auto &[other, o] : others)
                    if (r.intersects(o))
                        return under(name, r, other, o);
            }
            for (const auto &[name, r] : transport) {
                if (!screen.contains(r))
                    return when + ": " + name + " off the screen " + at(r);
                for (const auto &[other, o] : top)
                    if (r.intersects(o))
                        return under(name, r, other, o);
                if (open && r.intersects(panelRect))
                    return under(name, r, QStringLiteral("the panel"), panelRect);
            }
            return {};
        };
        const auto check = [&](bool open) {
            player()->Pressed(); // the controls up
            f->advance(0.1);
            // The texts' fades end in a fraction of a second.
            QString why;
            QTRY_VERIFY2_WITH_TIMEOUT((why = problem(open)).isEmpty(), qPrintable(why), 5000);
        };
        QObject *raising = window->findChild<QObject *>(QStringLiteral("Show Settings"));
        QVERIFY(raising);
        check(false);
        if (QTest::currentTestFailed())
            return;
        player()->OpenSettings();
        QTRY_VERIFY_WITH_TIMEOUT(
            !raising->property("running").toBool() && qAbs(panel->y() - raising->property("to").toReal()) < 0.5, 5000);
        check(true);
        if (QTest::currentTestFailed())
            return;
        player()->CloseSettings();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 5000);
        check(false);
    }

    // A screen reader's press on a player button acts once, as a tap does.
    void theAccessiblePressActsOnce()
    {
        startToNavigation(120.0);
        playFromTheDescription();
        const auto press = [this](const QString &name) {
            QQuickItem *target = driver.item(name);
            QAccessibleInterface *iface = target ? QAccessible::queryAccessibleInterface(target) : nullptr;
            QVERIFY2(iface && iface->actionInterface(), qPrintable(name));
            iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        };
        const bool favorite = player()->property("favorite").toBool();
        press(QStringLiteral("playerFavorite"));
        QCOMPARE(player()->property("favorite").toBool(), !favorite);
        press(QStringLiteral("playerPlayPause"));
        QVERIFY(!player()->MultiAudio().UserPlaying());
        press(QStringLiteral("playerPlayPause"));
        QVERIFY(player()->MultiAudio().UserPlaying());
        press(QStringLiteral("playerClose"));
        QVERIFY(f->runUntil([&] { return !ui->player(); }));
    }

    void aHiddenWindowDoesNotStopTheSession()
    {
        startToNavigation();
        playFromTheDescription();
        window->showMinimized();
        window->hide();
        const double started = f->tp->loop.realtime();
        QVERIFY(f->runUntil([&] { return ui->congratulations() != nullptr; }));
        // It ended on its own, half a second early, and counted.
        QVERIFY(f->tp->loop.realtime() - started < 20.0);
        QCOMPARE(f->account->Achievements().NewSessions, 1);
    }
};

QTEST_MAIN(TestSessionWindow)
#include "tst_window.moc"
