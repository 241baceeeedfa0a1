/*
 * Drives MeditationCanvas through whole sessions on the fixture's frame loop and compares its
 * labels, controls, signals, analytics events and account counters with worked-out values. A test
 * calls open(), which builds the canvas, loads its background and initialises it; startPlaying()
 * then runs frames until the audio plays, and f->advance() moves time on. The EndMeditation signal
 * is caught in ending, which is how a test knows that a session is over. The fixture outlives
 * single tests, so account totals, request counts and recorded events carry over until open() or a
 * test replaces it. The canvas holds pointers into the fixture and has to go first.
 */
#include "SessionTestSupport.h"
#include "media/DownloadTrackButton.h"

#include "session/BackgroundMusicEntry.h"
#include "session/DurationSelector.h"
#include "session/MeditationCanvas.h"
#include "session/ScrollingBackground.h"

#include "catalogue/model/Background.h"
#include "catalogue/model/Meditation.h"
#include "media/BufferedAudio.h"
#include "media/SynchronizedMultiAudio.h"
#include "audio/AudioClip.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

using dz::MeditationCanvas;

namespace {
// The arguments of the latest EndMeditation signal. The meditation is kept as its id, so the
// result can be read without the pointer the signal carried. open() fills it by position, so the
// field order has to match that initialiser.
struct Ending {
    bool reviewEligible = false;
    QString id;
    bool showAchievements = false;
};
} // namespace

// Tests run in declaration order on a shared fixture, so one that reads a total such as
// NewSessions directly depends on what ran before it. Others take a reading first and compare the
// difference.
class TestPlayer : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    // Declared after f so that it is destroyed before it: the canvas is built on raw pointers to
    // the fixture's data and account.
    std::unique_ptr<MeditationCanvas> canvas;
    // Empty means that no session has ended since init(); a later signal overwrites an earlier
    // one.
    std::optional<Ending> ending;

    // A fresh player screen, as the screen manager makes it: background first, then shown and initialised.
    void open(const QString &id, double voiceSeconds = 20.0)
    {
        // The fixture is rebuilt only when the voice length differs. After a 40 s test, the next
        // open() with the default 20 s builds a new one, with new counters; two 20 s tests in a
        // row share theirs.
        if (!f || f->voiceSeconds != voiceSeconds) {
            f.reset(); // the managers of a new fixture would replace these at once
            f = std::make_unique<SessionFixture>(voiceSeconds);
        }
        // canvas has to be empty here. The new object is constructed before the unique_ptr lets go
        // of its old one, and constructing a MeditationCanvas already deletes the previous
        // instance, so an old pointer still held would be deleted twice. That is why a test that
        // opens a second screen resets canvas first.
        canvas = std::make_unique<MeditationCanvas>(f->platform(), f->data.get(), f->account.get(), f->fetchImage);
        // Minutes on the screen are counted from this clock, so they follow f->advance() and not
        // the time the test really takes.
        canvas->setClock([this] { return f->wallClock(); });
        connect(canvas.get(), &MeditationCanvas::EndMeditation, this,
                [this](bool review, dz::Meditation *m, bool show) {
                    ending = Ending{review, m->id, show};
                });
        // The callback looks canvas up on each call instead of capturing the pointer, because a
        // test may reset or release it midway; it then gives an empty list. A slot that still has
        // its ClipWWW is left out.
        f->keepDecodingFor([this] {
            QList<dz::AudioClip *> clips;
            if (canvas)
                for (dz::BufferedAudio *slot : canvas->MultiAudio().Audios())
                    if (!slot->ClipWWW())
                        clips.append(slot->Clip());
            return clips;
        });
        dz::Meditation *meditation = f->meditation(id);
        QVERIFY(meditation);
        // The lambda captures nothing and takes its pointers as parameters, which are copied into
        // the coroutine frame and so do not depend on the lambda object. It returns true merely to
        // have a value: has_value() below then tells that the load ran to its end.
        auto loaded = runTask(f->tp->loop, [](MeditationCanvas *c, dz::Meditation *m) -> QCoro::Task<bool> {
            co_await c->LoadBackground(*m);
            co_return true;
        }(canvas.get(), meditation));
        QVERIFY(loaded.has_value());
        // Comes after the background has loaded, so the first frames of the session already have
        // their picture to pan.
        canvas->Initialize(meditation, f->background(meditation->defaultBackgroundAudio));
    }
    // Waits for the player's actual Playing state, which comes some frames after opening; times
    // measured from here leave out the loading.
    void startPlaying()
    {
        QVERIFY(f->runUntil([&] { return canvas->MultiAudio().Playing(); }));
    }
    // The reference belongs to the current canvas, so take it anew after a reset.
    dz::SynchronizedMultiAudio &player() { return canvas->MultiAudio(); }
    // Searches from the newest event back, because events of earlier tests on the same fixture are
    // still in the list. Gives an empty map when no event has that name.
    QVariantMap lastEvent(const QString &name) const
    {
        for (auto it = f->analytics.events.crbegin(); it != f->analytics.events.crend(); ++it)
            if (it->name == name)
                return it->parameters;
        return {};
    }

private slots:
    // Qt Test runs this before each data row too, so a row cannot pass on the ending of the row
    // before.
    void init() { ending.reset(); }
    // The canvas goes while the fixture it points into still exists. The fixture itself stays for
    // the next test, and may be null here if no test has opened a screen yet, as with the time
    // texts.
    void cleanup()
    {
        canvas.reset();
        if (f)
            f->tp->beforeRender = {};
    }
    void cleanupTestCase() { f.reset(); }

    // Fractions are cut off, not rounded (59.999 gives 00:59), and there is no hours field: 7200 s
    // is 120 minutes.
    void timeTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "00:00";
        QTest::newRow("under a second") << 0.99 << "00:00";
        QTest::newRow("75 s") << 75.0 << "01:15";
        QTest::newRow("just under a minute") << 59.999 << "00:59";
        QTest::newRow("two hours") << 7200.0 << "120:00";
        QTest::newRow("negative shows zero") << -3.0 << "00:00";
    }
    void timeTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(MeditationCanvas::FormatTime(seconds), text);
    }

    void guidedSessionEndsHalfASecondEarlyAndCounts()
    {
        open(QStringLiteral("G"));
        QCOMPARE(canvas->Title(), QStringLiteral("Quiet Shore"));
        QCOMPARE(canvas->Description(),
                 QStringLiteral("Ten breaths by the water. Sit where you can hear the waves, let each breath come and "
                                "go on its own, and count them gently until the tenth carries you back to the shore."));
        QVERIFY(canvas->ShowingPause());
        QVERIFY(canvas->BackgroundMusicPanelVisible() && !canvas->DurationSelectorVisible());
        // Slot 0 of the player is the voice and slot 1 the background music; other tests rely on
        // the same order.
        QCOMPARE(player().Audios()[1]->Track()->TrackId(), QStringLiteral("B2"));
        startPlaying();
        const double started = f->tp->loop.realtime();
        const double length = player().ClipLength();
        QVERIFY(std::abs(length - 20.0) < 0.05);
        // The second label counts down: 20 - 1.5 leaves 18.5 s, cut to 00:18, while the elapsed
        // 1.5 s is cut to 00:01.
        f->advance(1.5);
        QCOMPARE(canvas->ElapsedTimeText(), QStringLiteral("00:01"));
        QCOMPARE(canvas->DurationTimeText(), QStringLiteral("00:18"));
        double endedAt = 0;
        // Notes the time inside the signal, so that the measurement does not depend on when
        // runUntil() returns. With a 20 s voice the expected value is 19.5 s after the start.
        connect(canvas.get(), &MeditationCanvas::EndMeditation, this, [&] { endedAt = f->tp->loop.realtime(); });
        QVERIFY(f->runUntil([&] { return ending.has_value(); }));
        // It ends within a frame of half a second before the voice's end.
        QVERIFY2(std::abs(endedAt - started - (length - 0.5)) <= 1.0 / 60.0 + 1e-4,
                 qPrintable(QString::number(endedAt - started)));
        QVERIFY(ending->showAchievements && ending->reviewEligible);
        QCOMPARE(ending->id, QStringLiteral("G"));
        QCOMPARE(canvas->PercentageComplete(), 1.0);
        QVERIFY(!canvas->ShowingPause());
        QVERIFY(!player().Playing() && !player().UserPlaying());
        const QVariantMap event = lastEvent(QStringLiteral("EndMeditation"));
        QCOMPARE(event.value(QStringLiteral("id")).toString(), QStringLiteral("G"));
        QCOMPARE(event.value(QStringLiteral("progress")).toFloat(), 1.0f);
        // An absolute count, right only because this is the first test to open a screen and the
        // account is still new. A session test placed before it on the same fixture would raise
        // the number.
        QCOMPARE(f->account->Achievements().NewSessions, 1);
    }

    void fastForwardInTheLastFifteenSecondsEnds()
    {
        open(QStringLiteral("G"));
        startPlaying();
        f->advance(6.0);
        QVERIFY(!ending);
        canvas->FastForward(); // 6 + 15 lies past the 20 s voice
        // Two frames are enough for the canvas to see the new position and end. Progress is
        // capped: 21 s of a 20 s voice still reads 1.0.
        f->advance(2.0 / 60.0);
        QVERIFY(ending.has_value());
        QVERIFY(ending->showAchievements);
        QCOMPARE(canvas->PercentageComplete(), 1.0);
    }

    void rewindAtTheStartOfAnUnguidedSessionDelaysItsEnd()
    {
        open(QStringLiteral("U"));
        QVERIFY(canvas->DurationSelectorVisible() && !canvas->BackgroundMusicPanelVisible());
        QCOMPARE(canvas->GetDurationSelector().Index(), 3);
        QCOMPARE(player().ClipLength(), 1800.0f);
        QVERIFY(canvas->BackgroundEntries().isEmpty());
        startPlaying();
        const double start = f->tp->loop.realtime();
        f->advance(5.0);
        // A rewind takes the full 15 s even near the start: 5 - 15 = -10. After 9 s more the
        // position is about -1, and both labels treat it as zero, so the remaining time shows
        // 30:00 and not 30:01. Another 2 s bring it to about 1.
        canvas->Rewind();
        f->advance(9.0); // 10 s below zero: the text waits at 00:00
        QCOMPARE(canvas->ElapsedTimeText(), QStringLiteral("00:00"));
        QCOMPARE(canvas->DurationTimeText(), QStringLiteral("30:00"));
        f->advance(2.0);
        QCOMPARE(canvas->ElapsedTimeText(), QStringLiteral("00:01"));
        // The session now ends 15 s later than it would have: 10 s more than a rewind to the start.
        dz::DurationSelector &selector = canvas->GetDurationSelector();
        // The drag picks the 300 s length, so the end is due at 300 - 0.5 + 15 = 314.5 s after the
        // start instead of 1814.5 s.
        selector.BeginDrag();
        selector.SetContainerX(-30.0);
        selector.EndDrag();
        QVERIFY(f->runUntil([&] { return ending.has_value(); }));
        const double endedAfter = f->tp->loop.realtime() - start;
        QVERIFY2(std::abs(endedAfter - (300.0 - 0.5 + 15.0)) < 2.0 / 60.0, qPrintable(QString::number(endedAfter)));
    }

    // Minutes are rounded to the nearest, with exact halves going to the even number: 2.5 gives 2,
    // 3.5 gives 4, and 151 s, just over 2.5 minutes, gives 3. Rounding halves up would fail the
    // first row.
    void closeCountsWallClockMinutes_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("minutes");
        QTest::newRow("2 min 30 s, half to even") << 150.0 << qint64(2);
        QTest::newRow("3 min 30 s, half to even") << 210.0 << qint64(4);
        QTest::newRow("2 min 31 s") << 151.0 << qint64(3);
    }
    void closeCountsWallClockMinutes()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, minutes);
        open(QStringLiteral("U"));
        startPlaying();
        canvas->PlayPause(); // pauses count too: it is time on the screen
        // The rows share one account, so the minutes are compared as a difference.
        const qint64 before = f->account->Achievements().NewMindfulMinutes;
        // Loading and starting have already used some screen time. Taking it off brings the total
        // to the row's exact seconds; without that, 150 s would slip past the half minute and
        // round to 3.
        const double opened = double(canvas->StartTime().msecsTo(f->wallClock())) / 1000.0;
        f->advance(seconds - opened);
        canvas->CloseButton();
        QVERIFY(ending.has_value());
        QVERIFY(!ending->showAchievements);
        QCOMPARE(f->account->Achievements().NewMindfulMinutes - before, minutes);
        // A second close of the same screen counts nothing more.
        const int sessions = f->account->Achievements().NewSessions;
        canvas->CloseButton();
        QCOMPARE(f->account->Achievements().NewSessions, sessions);
    }

    // The limit itself does not count: exactly 90 % gives no prompt.
    void ratingPromptOnlyAboveNinetyPercent_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("prompt");
        QTest::newRow("95 %") << 0.95 << true;
        QTest::newRow("90 %") << 0.90 << false;
    }
    void ratingPromptOnlyAboveNinetyPercent()
    {
        QFETCH(double, progress);
        QFETCH(bool, prompt);
        open(QStringLiteral("G"), 40.0);
        startPlaying();
        // Paused, moved to the exact point, then shown for one frame while playing.
        canvas->PlayPause();
        // At 95 % of a 40 s voice this is 38 s, still short of the automatic end at 39.5 s, so it
        // is CloseButton() that ends the session.
        const float at = float(progress) * player().ClipLength();
        player().UpdateElapsedTime(at);
        canvas->PlayPause();
        QVERIFY(player().Playing());
        // One frame lets the canvas take over the new position. The tolerance below is 1e-6 of 40
        // s, far less than a frame of 1/60 s, so this frame has to be drawn at the very point that
        // was set.
        f->tp->loop.step();
        QVERIFY(std::abs(canvas->PercentageComplete() - progress) < 1e-6);
        canvas->CloseButton();
        QVERIFY(ending.has_value());
        QCOMPARE(ending->reviewEligible, prompt);
        QCOMPARE(lastEvent(QStringLiteral("EndMeditation")).value(QStringLiteral("progress")).toFloat(),
                 float(canvas->PercentageComplete()));
    }

    void controlsFadeAfterFiveSecondsOverTwo()
    {
        open(QStringLiteral("U"));
        startPlaying();
        canvas->Pressed();
        f->tp->loop.step();
        const double touched = canvas->LastTouchTime();
        // Advances to exactly five seconds after the touch, whatever the frames above have used.
        // From there opacity falls evenly over two seconds: one second in it is 0.5, and at 2.5 s
        // it has stopped at 0.
        f->advance(touched + 5.0 - f->tp->loop.realtime());
        QCOMPARE(canvas->ControlsOpacity(), 1.0);
        f->advance(1.0);
        QVERIFY(std::abs(canvas->ControlsOpacity() - 0.5) < 1e-6);
        f->advance(1.5);
        QCOMPARE(canvas->ControlsOpacity(), 0.0);
        // A key counts as a touch; a pointer held down keeps them up.
        canvas->KeyPressed(Qt::Key_A);
        f->tp->loop.step();
        QCOMPARE(canvas->ControlsOpacity(), 1.0);
        canvas->SetTouching(true);
        f->advance(30.0);
        QCOMPARE(canvas->ControlsOpacity(), 1.0);
        canvas->SetTouching(false);
        // The five seconds count from the release, not from the key press 30 s earlier, so 6 s
        // later the fade is half done. Being one frame off changes opacity by 1/120, about 0.008,
        // which the 0.01 tolerance allows.
        f->advance(6.0);
        QVERIFY(std::abs(canvas->ControlsOpacity() - 0.5) < 0.01);
    }

    // In real time the frame loop sleeps between what the player shows: playing, until the next
    // second of the labels; while the controls fade, every frame; paused, nothing is due.
    void frameLoopSleepsBetweenWhatThePlayerShows()
    {
        open(QStringLiteral("NOBG"), 60.0);
        canvas->GetScrollingBackground().Hide(); // the pan's own alarms are tested with it
        dz::FrameLoop &loop = f->tp->loop;
        startPlaying();
        // Waits until the voice slot has let go of its ClipWWW, so that the alarms read below
        // belong to steady playing.
        QVERIFY(f->runUntil([&] { return !player().Audios()[0]->ClipWWW(); }));
        f->advance(8.0); // past the controls' fade
        QCOMPARE(canvas->ControlsOpacity(), 0.0);
        QCOMPARE(loop.holds(), 0);
        std::optional<double> due = loop.nextAlarm();
        // The next label change is at most a second away; the extra 0.01 s is slack. An alarm at
        // or before the present would keep the loop from sleeping.
        QVERIFY(due && *due > loop.realtime() && *due <= loop.realtime() + 1.01);
        // Both labels are joined, so a change in either one shows.
        const QString texts = canvas->ElapsedTimeText() + canvas->DurationTimeText();
        // The test device moves its clock after each frame: the labels turn a frame later.
        loop.step(*due - loop.realtime());
        loop.step();
        QVERIFY(canvas->ElapsedTimeText() + canvas->DurationTimeText() != texts);

        // A touch asks for a frame at once; the fade holds the loop only while it runs.
        canvas->Pressed();
        due = loop.nextAlarm();
        QVERIFY(due && *due <= loop.realtime());
        loop.step();
        QCOMPARE(canvas->ControlsOpacity(), 1.0);
        // Within the five seconds before the fade the controls stand still, so full opacity needs
        // no hold on the loop.
        QCOMPARE(loop.holds(), 0);
        // 5.5 s after the touch the fade is half a second in, at about 0.75 opacity. Two seconds
        // more pass its end at 7 s, and the hold has to be released again.
        f->advance(5.5);
        QVERIFY(loop.holds() > 0 && canvas->ControlsOpacity() < 1.0);
        f->advance(2.0);
        QCOMPARE(canvas->ControlsOpacity(), 0.0);
        QCOMPARE(loop.holds(), 0);

        canvas->PlayPause();
        loop.step();
        QCOMPARE(loop.holds(), 0);
        // No alarm at all, not just a later one: paused and faded out, the player has nothing left
        // to change by itself.
        QVERIFY(!loop.nextAlarm());
        // Playing again wakes the labels.
        canvas->PlayPause();
        QVERIFY(f->runUntil([&] { return player().Playing(); }));
        loop.step();
        QVERIFY(loop.nextAlarm() && *loop.nextAlarm() <= loop.realtime() + 1.01);
    }

    void openSettingsKeepTheControls_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("show");
        QTest::addColumn<QString>("hide");
        QTest::newRow("guided: the music list") << "G"
                                                << "Show Settings"
                                                << "Hide Settings";
        QTest::newRow("unguided: the duration strip") << "U"
                                                      << "Show Small Settings"
                                                      << "Hide Small Settings";
    }
    // An open panel suspends the fade, and closing it starts the five seconds anew: at 4.9 s the
    // controls are still full, at 6.1 s the fade is under way. The animation signal has to come
    // once for opening and once for closing, with names that depend on the kind of session.
    void openSettingsKeepTheControls()
    {
        QFETCH(QString, id);
        QFETCH(QString, show);
        QFETCH(QString, hide);
        open(id);
        QSignalSpy triggers(canvas.get(), &MeditationCanvas::settingsAnimation);
        canvas->OpenSettings();
        QVERIFY(canvas->ShowingSettings());
        f->advance(60.0);
        QCOMPARE(canvas->ControlsOpacity(), 1.0);
        canvas->CloseSettings();
        QVERIFY(!canvas->ShowingSettings());
        f->advance(4.9);
        QCOMPARE(canvas->ControlsOpacity(), 1.0);
        f->advance(1.2);
        QVERIFY(canvas->ControlsOpacity() < 1.0);
        QCOMPARE(triggers.size(), 2);
        QCOMPARE(triggers[0][0].toString(), show);
        QCOMPARE(triggers[1][0].toString(), hide);
    }

    void shorterLengthAfterTenMinutesEndsAtOnce()
    {
        open(QStringLiteral("U"));
        startPlaying();
        f->advance(600.0);
        QVERIFY(!ending);
        dz::DurationSelector &selector = canvas->GetDurationSelector();
        selector.BeginDrag();
        selector.SetContainerX(-20.0);
        selector.EndDrag();
        // Releasing the drag lets the strip glide to a length, so the value is read once it has
        // come to rest.
        QVERIFY(f->runUntil([&] { return !selector.Gliding(); }));
        QCOMPARE(selector.Value(), 300.0f);
        // The session is 600 s in and its length is now 300 s, so the next frame finds it past its
        // end. Progress is reported as 1.0, not 2.0.
        f->tp->loop.step();
        QVERIFY(ending.has_value());
        QVERIFY(ending->showAchievements && ending->reviewEligible);
        QCOMPARE(lastEvent(QStringLiteral("EndMeditation")).value(QStringLiteral("progress")).toFloat(), 1.0f);
    }

    void noVoiceShowsZeroAndClosesWithNoProgress()
    {
        open(QStringLiteral("MUTE"));
        // Both conditions are needed: nothing is pending before the request goes out either, and a
        // counted request may still be waiting for its answer.
        QVERIFY(f->runUntil([&] {
            return f->tp->http.count(QStringLiteral("/meditation-url/MUTE")) > 0 && f->tp->http.pending() == 0;
        }));
        f->advance(3.0);
        QCOMPARE(player().ClipLength(), 0.0f);
        QCOMPARE(canvas->ElapsedTimeText(), QStringLiteral("00:00"));
        QCOMPARE(canvas->DurationTimeText(), QStringLiteral("00:00"));
        // With a length of zero the position has no fraction to show, so the slider has to read 0.
        // Nor may the half-second rule end the session, although position 0 already lies past 0 -
        // 0.5.
        QCOMPARE(canvas->SliderValue(), 0.0);
        QVERIFY(!ending);
        QVERIFY(canvas->LoadFailed());
        canvas->CloseButton();
        QVERIFY(ending.has_value());
        QVERIFY(!ending->showAchievements && !ending->reviewEligible);
        QCOMPARE(lastEvent(QStringLiteral("EndMeditation")).value(QStringLiteral("progress")).toFloat(), 0.0f);
    }

    // The server is gone when the session opens: the screen says so and nothing plays; Retry
    // loads it once the server is back, and the session plays as any other.
    void retryLoadsASessionThatCouldNotLoad()
    {
        open(QStringLiteral("AWAY"));
        // Attached before the failure is reported, so it sees two changes in this test: failed,
        // then cleared by Retry(). The later presses add none.
        QSignalSpy failures(canvas.get(), &MeditationCanvas::loadFailedChanged);
        QVERIFY(f->runUntil([&] { return canvas->LoadFailed(); }));
        f->advance(3.0);
        QCOMPARE(player().ClipLength(), 0.0f);
        QCOMPARE(canvas->ElapsedTimeText(), QStringLiteral("00:00"));
        QVERIFY(!player().Playing());
        QVERIFY(!canvas->LoadFailedText().isEmpty());

        canvas->Retry();
        QVERIFY(!canvas->LoadFailed());
        canvas->Retry(); // a second press while it loads starts nothing more
        startPlaying();
        QVERIFY(!canvas->LoadFailed());
        // One request from opening and one from the first Retry(); the press made during loading
        // would show up as a third.
        QCOMPARE(f->tp->http.count(QStringLiteral("/meditation-url/AWAY")), 2);
        QCOMPARE(failures.count(), 2);
        QCOMPARE(player().ClipLength(), float(f->voiceSeconds));
        QVERIFY(player().Audios()[1]->VolumeContainerVisible());
        f->advance(2.0);
        QVERIFY(canvas->SliderValue() > 0.0);
        canvas->Retry(); // loaded: nothing to do
        QCOMPARE(f->tp->http.count(QStringLiteral("/meditation-url/AWAY")), 2);
    }

    // A session that could not load plays nothing, so its round button offers play, never
    // pause; play (the button, Space) loads it again instead of pausing or unpausing a session
    // that has nothing to play. A server that refuses again leaves play on the button.
    void playOnASessionThatCouldNotLoadLoadsItAgain_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("withSpace");
        QTest::addColumn<bool>("playsThen");
        QTest::addRow("server back, the button") << "AWAY" << false << true;
        QTest::addRow("server back, Space") << "AWAY" << true << true;
        QTest::addRow("voice refused, the button") << "MUTE" << false << false;
        QTest::addRow("voice refused, Space") << "MUTE" << true << false;
    }
    void playOnASessionThatCouldNotLoadLoadsItAgain()
    {
        QFETCH(QString, id);
        QFETCH(bool, withSpace);
        QFETCH(bool, playsThen);
        f.reset(); // the server's answers afresh: gone the first time, back the next
        open(id);
        const QString route = QStringLiteral("/meditation-url/") + id;
        QVERIFY(canvas->ShowingPause()); // on its way to play while it loads
        QVERIFY(f->runUntil([&] { return canvas->LoadFailed(); }));
        f->advance(3.0);
        QVERIFY(!player().Playing());
        QVERIFY(!canvas->ShowingPause());
        QCOMPARE(canvas->PlayPauseText(), QString(QChar(0xf04b)));
        // Still one request after three more seconds: the canvas does not try again until the user
        // asks.
        QCOMPARE(f->tp->http.count(route), 1);

        QSignalSpy shown(canvas.get(), &MeditationCanvas::playPauseChanged);
        const auto pressPlay = [&] {
            if (withSpace)
                QVERIFY(canvas->KeyPressed(Qt::Key_Space));
            else
                canvas->PlayPause();
        };
        // One press has to clear the failure, show pause and send the second request. Treated as a
        // plain pause or resume, it would send none.
        pressPlay();
        QVERIFY(!canvas->LoadFailed());
        QVERIFY(canvas->ShowingPause());
        QCOMPARE(canvas->PlayPauseText(), QString(QChar(0xf04c)));
        QVERIFY(f->runUntil([&] { return f->tp->http.count(route) == 2; }));
        if (playsThen) {
            startPlaying();
            QVERIFY(canvas->ShowingPause() && player().UserPlaying());
            f->advance(2.0);
            QVERIFY(canvas->SliderValue() > 0.0);
            // Loaded, the button is play and pause again.
            pressPlay();
            QVERIFY(!canvas->ShowingPause() && !player().UserPlaying());
            // Once loaded, the same press pauses and leaves the request count at 2.
            QCOMPARE(f->tp->http.count(route), 2);
        } else {
            QVERIFY(f->runUntil([&] { return canvas->LoadFailed(); }));
            QVERIFY(!canvas->ShowingPause());
            f->advance(3.0);
            QVERIFY(!player().Playing() && !canvas->ShowingPause());
        }
        QVERIFY(shown.count() >= 1);
        QVERIFY(!ending);
    }

    void missingDefaultMusicPlaysTheVoiceAlone()
    {
        open(QStringLiteral("NOBG"));
        startPlaying();
        QVERIFY(!player().Audios()[1]->VolumeContainerVisible());
        QCOMPARE(canvas->BackgroundEntries().size(), 3);
        for (dz::BackgroundMusicEntry *entry : canvas->BackgroundEntries())
            QVERIFY(!entry->Selected());
        // The user can still pick music from the list.
        canvas->BackgroundEntries()[2]->Press();
        // Slot 1 may have no track until the picked music arrives, so Track() is tested before the
        // wait ends and its id is read.
        QVERIFY(f->runUntil([&] { return player().Audios()[1]->Track() && player().Playing(); }));
        QCOMPARE(player().Audios()[1]->Track()->TrackId(), QStringLiteral("B3"));
        QVERIFY(canvas->BackgroundEntries()[2]->Selected());
    }

    void musicListInCatalogueOrderWithTheSelectedFirst()
    {
        open(QStringLiteral("G"));
        // Each entry is written as its id plus a star if selected, so one comparison covers both
        // order and selection. B2 is the default music and leads; B1 and B3 follow in catalogue
        // order.
        QStringList order;
        for (dz::BackgroundMusicEntry *entry : canvas->BackgroundEntries())
            order << entry->BackgroundId() + QLatin1Char(entry->Selected() ? '*' : ' ');
        QCOMPARE(order, (QStringList{"B2*", "B1 ", "B3 "}));
        QCOMPARE(canvas->BackgroundEntries()[1]->Title(), QStringLiteral("Warm Pad"));
        startPlaying();
        // Pressing an entry moves the selection but not the entries: B1 is still found at index 1
        // afterwards.
        canvas->BackgroundEntries()[1]->Press();
        QVERIFY(canvas->BackgroundEntries()[1]->Selected() && !canvas->BackgroundEntries()[0]->Selected());
        QVERIFY(f->runUntil(
            [&] { return player().Audios()[1]->Track()->TrackId() == QStringLiteral("B1") && player().Playing(); }));
        QVERIFY(f->runUntil([&] { return canvas->BackgroundEntries()[1]->HasImage(); }));
    }

    void pausedTextsStandStillAndPlayResumes()
    {
        open(QStringLiteral("G"));
        startPlaying();
        f->advance(3.0);
        QVERIFY(canvas->KeyPressed(Qt::Key_Space));
        QVERIFY(!canvas->ShowingPause() && !player().UserPlaying());
        const QString shown = canvas->ElapsedTimeText();
        f->advance(10.0);
        QCOMPARE(canvas->ElapsedTimeText(), shown);
        QVERIFY(canvas->KeyPressed(Qt::Key_Space));
        QVERIFY(canvas->ShowingPause());
        QVERIFY(f->runUntil([&] { return player().Playing(); }));
        // The arrow keys move the position at once, with no frame in between, so exact differences
        // can be checked. From about 3 s, 15 s forward is about 18 s, short of the end at 19.5 s.
        const float at = player().CurrentTime();
        QVERIFY(canvas->KeyPressed(Qt::Key_Right));
        QVERIFY(std::abs(player().CurrentTime() - (at + 15.0f)) < 0.01f);
        QVERIFY(canvas->KeyPressed(Qt::Key_Left));
        QVERIFY(std::abs(player().CurrentTime() - at) < 0.01f);
        canvas->OpenSettings();
        QVERIFY(canvas->KeyPressed(Qt::Key_Escape)); // the open panel closes first
        QVERIFY(!canvas->ShowingSettings() && !ending);
        // With no panel left open, the same key now closes the session, and as an early close it
        // shows no achievements.
        QVERIFY(canvas->KeyPressed(Qt::Key_Escape));
        QVERIFY(ending.has_value() && !ending->showAchievements);
    }

    // A long pause, the controls faded meanwhile, then a seek while still paused: the drag
    // shows where it goes, a key press brings the controls back, and once playing again the
    // labels turn and the session ends half a second before the voice, from where it was put.
    void seekWhilePausedThenPlayToTheEnd_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("guided") << "G";
        QTest::newRow("unguided") << "U";
    }
    void seekWhilePausedThenPlayToTheEnd()
    {
        QFETCH(QString, id);
        open(id);
        startPlaying();
        f->advance(2.0);
        canvas->PlayPause();
        QVERIFY(!player().UserPlaying());
        // Longer than the 7 s the controls take to vanish, so the drag below happens with them
        // hidden.
        f->advance(20.0);
        QCOMPARE(canvas->ControlsOpacity(), 0.0);
        const QString paused = canvas->ElapsedTimeText();
        const double length = player().ClipLength();

        canvas->StartEditElapsedTime();
        // Half the length is 00:10 for the 20 s voice and 15:00 for the 30-minute session.
        canvas->SetSliderValue(0.5);
        f->advance(0.5);
        QCOMPARE(canvas->ElapsedTimeText(), MeditationCanvas::FormatTime(length * 0.5));
        QVERIFY(canvas->ElapsedTimeText() != paused);
        canvas->EndEditElapsedTime();
        // Ending the drag keeps the pause: the position has moved, but playing has to wait for the
        // user.
        f->advance(5.0);
        QVERIFY(!player().Playing());
        QVERIFY(std::abs(player().CurrentTime() - length * 0.5) < 0.1);

        canvas->KeyPressed(Qt::Key_A); // any key counts as a touch
        f->tp->loop.step();
        QCOMPARE(canvas->ControlsOpacity(), 1.0);
        f->advance(10.0);
        QCOMPARE(canvas->ControlsOpacity(), 0.0);

        canvas->PlayPause();
        QVERIFY(f->runUntil([&] { return player().Playing(); }));
        const double resumed = f->tp->loop.realtime();
        const double from = player().CurrentTime();
        QVERIFY(std::abs(from - length * 0.5) < 0.1);
        f->advance(1.5);
        QCOMPARE(canvas->ElapsedTimeText(), MeditationCanvas::FormatTime(player().CurrentTime()));
        QVERIFY(canvas->ElapsedTimeText() != MeditationCanvas::FormatTime(length * 0.5));
        double endedAt = 0;
        connect(canvas.get(), &MeditationCanvas::EndMeditation, this, [&] { endedAt = f->tp->loop.realtime(); });
        QVERIFY(f->runUntil([&] { return ending.has_value(); }));
        // The end is reckoned from where playing resumed: about 20 - 10 - 0.5 = 9.5 s for the
        // guided session and 899.5 s for the unguided one. The time spent paused must not count.
        QVERIFY2(std::abs(endedAt - resumed - (length - from - 0.5)) <= 0.1,
                 qPrintable(QString::number(endedAt - resumed)));
        QCOMPARE(canvas->PercentageComplete(), 1.0);
    }

    void favouriteToggleMarksAndSubmits()
    {
        open(QStringLiteral("G"));
        QVERIFY(f->account->Favorites().has_value());
        QVERIFY(!canvas->Favorite());
        // Cleared first, so that the flag checked below can only come from the toggle.
        f->account->setFavoritesDirty(false);
        canvas->ToggleFavorite();
        QVERIFY(canvas->Favorite());
        QVERIFY(f->account->Favorites()->favoriteMeditations->contains(QStringLiteral("G")));
        QVERIFY(f->account->FavoritesDirty());
        canvas->ToggleFavorite();
        QVERIFY(!canvas->Favorite());
        QVERIFY(!f->account->Favorites()->favoriteMeditations->contains(QStringLiteral("G")));
        // A screen opened on a favourite shows it as one.
        f->account->Favorites()->favoriteMeditations->append(QStringLiteral("G"));
        // Reset before opening again, as open() needs. The fixture stays, so the new screen reads
        // the favourite from the same account.
        canvas.reset();
        open(QStringLiteral("G"));
        QVERIFY(canvas->Favorite());
    }

    // The voice slot's keep toggle: its icon follows the mark, its check mark shows once the
    // file is on the device; a press flips the mark in the offline list, and the file stays
    // after the session only when marked.
    void voiceDownloadButtonKeepsTheVoice()
    {
        open(QStringLiteral("G"));
        dz::DownloadTrackButton *button = canvas->GetDownloadTrackButton();
        QVERIFY(button);
        QVERIFY(!button->UsesDownloadFont() && !button->DownloadedCheckMarkVisible());
        startPlaying();
        dz::Meditation *m = f->meditation(QStringLiteral("G"));
        // Qt's events are pumped on each check, so work queued there gets its turn while the frame
        // loop runs.
        QVERIFY(f->runUntil([&] {
            QCoreApplication::processEvents();
            return QFileInfo::exists(m->CachedAudioPath());
        }));
        // The file is already on the device, so marking it shows the check mark at once.
        button->Press();
        QVERIFY(button->UsesDownloadFont() && button->DownloadedCheckMarkVisible());
        QVERIFY(f->data->DownloadInfo().DownloadList.contains(QStringLiteral("G")));
        // Destroying the canvas ends the session, which is when an unmarked voice file is removed;
        // the mark is what keeps this one.
        canvas.reset();
        QVERIFY(QFileInfo::exists(m->CachedAudioPath()));
        // Opened again: marked and on the device; unmarked, the file goes with the session.
        open(QStringLiteral("G"));
        button = canvas->GetDownloadTrackButton();
        QVERIFY(button->UsesDownloadFont() && button->DownloadedCheckMarkVisible());
        button->Press();
        QVERIFY(!button->UsesDownloadFont() && !button->DownloadedCheckMarkVisible());
        QVERIFY(!f->data->DownloadInfo().DownloadList.contains(QStringLiteral("G")));
        canvas.reset();
        QVERIFY(!QFileInfo::exists(m->CachedAudioPath()));
    }

    void seekDragMovesTheSession()
    {
        open(QStringLiteral("G"));
        startPlaying();
        canvas->SetSliderValue(0.5); // outside a drag the player ignores it
        QVERIFY(player().CurrentTime() < 1.0f);
        canvas->StartEditElapsedTime();
        canvas->SetSliderValue(0.5);
        f->advance(0.5);
        QCOMPARE(canvas->ElapsedTimeText(), MeditationCanvas::FormatTime(player().ClipLength() * 0.5));
        canvas->EndEditElapsedTime();
        // The user never paused, so playing resumes by itself after the drag, unlike a drag made
        // during a pause.
        QVERIFY(f->runUntil([&] { return player().Playing(); }));
        QVERIFY(std::abs(player().CurrentTime() - player().ClipLength() * 0.5f) < 0.1f);
    }

    void backgroundPansInScrollTimeRegardlessOfPauses()
    {
        open(QStringLiteral("G"));
        dz::ScrollingBackground &back = canvas->GetScrollingBackground();
        QVERIFY(back.HasImage());
        QCOMPARE(back.AspectRatio(), 2.0);
        QVERIFY(back.Scrolling());
        const double start = f->tp->loop.realtime();
        canvas->PlayPause();
        f->advance(30.0);
        // The position falls from 1 to 0 in 60 s of loop time, so about 0.5 is expected here
        // although the session is paused. The tolerance of 0.02 is 1.2 s of panning.
        QVERIFY(std::abs(back.ScrollPosition() - (1.0 - (f->tp->loop.realtime() - start) / 60.0)) < 0.02);
        // About 61 s in, the pan has started over from the right. Had it turned round instead, it
        // would be near 0.02.
        f->advance(31.0);
        QVERIFY(back.ScrollPosition() > 0.95); // back at the right end
        canvas->OnHidden();
        QVERIFY(!back.HasImage() && !back.Scrolling() && !canvas->StepsRunning());
    }

    void newScreenReplacesTheOlder()
    {
        open(QStringLiteral("G"));
        QCOMPARE(MeditationCanvas::Instance, canvas.get());
        // Ownership is given up first, because the next constructor deletes the older canvas
        // itself. The QPointer turns null when that happens, which is how the deletion is seen.
        QPointer<MeditationCanvas> older = canvas.release();
        auto *newer = new MeditationCanvas(f->platform(), f->data.get(), f->account.get(), f->fetchImage);
        QVERIFY(older.isNull());
        QCOMPARE(MeditationCanvas::Instance, newer);
        // Deleting the current canvas has to clear Instance, or the next one constructed would
        // find a dangling pointer.
        delete newer;
        QCOMPARE(MeditationCanvas::Instance, nullptr);
    }
};

QTEST_MAIN(TestPlayer)
#include "tst_player.moc"
