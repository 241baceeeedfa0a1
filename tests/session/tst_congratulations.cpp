/*
 * Drives CongratulationsCanvas on the fixture's virtual clock and checks its four statistics:
 * their texts, the order and times of their bounces, and how the minutes count up. One
 * SessionFixture serves the whole class, so the account's achievements carry over from test to
 * test and the slots depend on the order they are declared in. The screen and the two recorded
 * lists are fresh for each test. The animation tests record a session first, then call open(),
 * StartAnimations() and run frames until AnimationsDone().
 */
#include "SessionTestSupport.h"

#include "session/CongratulationsCanvas.h"

#include "catalogue/model/Meditation.h"

#include <QtTest>

using dz::CongratulationsCanvas;

class TestCongratulations : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<CongratulationsCanvas> screen;
    QList<QPair<QString, double>> bounces; // animator, virtual time
    QList<QPair<QString, double>> minutes; // minutes text as it changed, virtual time

    // Builds the screen for one meditation and runs frames until its Initialize has finished. The
    // recorders are connected before that, so changes made while it initializes are caught too.
    void open(const QString &id)
    {
        screen = std::make_unique<CongratulationsCanvas>(&f->tp->loop, f->data.get(), f->account.get(), f->fetchImage);
        connect(screen.get(), &CongratulationsCanvas::bounce, this, [this](const QString &animator) {
            bounces.append({animator, f->tp->loop.realtime()});
        });
        connect(screen.get(), &CongratulationsCanvas::textsChanged, this, [this] {
            // Stores a text only when it differs from the last one, so a signal that leaves the
            // minutes alone adds nothing and minutes[1] is the first value after the starting one.
            if (minutes.isEmpty() || minutes.last().first != screen->MindfulMinutes())
                minutes.append({screen->MindfulMinutes(), f->tp->loop.realtime()});
        });
        // The screen and the meditation go in as parameters, which a coroutine copies into its own
        // frame, so the task does not lean on the lambda object's lifetime. The returned true
        // gives the check below a value to look for.
        auto ready = runTask(f->tp->loop, [](CongratulationsCanvas *s, dz::Meditation *m) -> QCoro::Task<bool> {
            co_await s->Initialize(*m);
            co_return true;
        }(screen.get(), f->meditation(id)));
        QVERIFY(ready.has_value());
    }
    QStringList texts() const
    {
        return {screen->DayStreaks(), screen->LongestStreaks(), screen->TotalSessions(), screen->MindfulMinutes()};
    }

private slots:
    void initTestCase() { f = std::make_unique<SessionFixture>(); }
    void cleanupTestCase() { f.reset(); }
    void init()
    {
        bounces.clear();
        minutes.clear();
    }
    // The screen was handed raw pointers into the fixture, so it goes after each test while the
    // fixture is still alive.
    void cleanup() { screen.reset(); }

    // The rows sit on both sides of each boundary: 59 is still minutes only, 60 becomes hours.
    // Once a larger unit shows, the smaller ones stay even at zero: 1500 = 1440 + 60 gives "1d 1h
    // 0m". Days are the largest unit, so 525600 / 1440 reads as 365d.
    void minutesText_data()
    {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0m";
        QTest::newRow("45") << qint64(45) << "45m";
        QTest::newRow("59") << qint64(59) << "59m";
        QTest::newRow("60") << qint64(60) << "1h 0m";
        QTest::newRow("65") << qint64(65) << "1h 5m";
        QTest::newRow("1440") << qint64(1440) << "1d 0h 0m";
        QTest::newRow("1500") << qint64(1500) << "1d 1h 0m";
        QTest::newRow("a year") << qint64(525600) << "365d 0h 0m";
    }
    void minutesText()
    {
        QFETCH(qint64, minutes);
        QFETCH(QString, text);
        QCOMPARE(CongratulationsCanvas::CreateDayHourMinuteString(minutes), text);
    }

    // The plural starts at 2, so zero reads "0 day", which is also what the screen shows before
    // the first session.
    void longestStreakText_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "0 day";
        QTest::newRow("1") << 1 << "1 day";
        QTest::newRow("2") << 2 << "2 days";
        QTest::newRow("5") << 5 << "5 days";
    }
    void longestStreakText()
    {
        QFETCH(int, days);
        QFETCH(QString, text);
        QCOMPARE(CongratulationsCanvas::LongestStreakText(days), text);
    }

    // Runs before the test below changes the statistics: this is the first session ever.
    void firstSessionEverBouncesEachStatisticInTurn()
    {
        QCOMPARE(f->account->Achievements().NewSessions, 0);
        // Recorded before the screen opens: the screen then starts from the earlier values, all
        // zero here, and animates to the new ones.
        f->account->UpdateAchievements(12);
        open(QStringLiteral("G"));
        QCOMPARE(screen->MeditationTitle(), QStringLiteral("Quiet Shore"));
        QVERIFY(screen->HasImage()); // the placeholder at worst
        QCOMPARE(texts(), (QStringList{"0", "0 day", "0", "0m"}));
        const double start = f->tp->loop.realtime();
        screen->StartAnimations();
        // Just short of the first 3 s pause, so nothing may have bounced or changed yet.
        f->advance(2.9);
        QVERIFY(bounces.isEmpty());
        QCOMPARE(texts(), (QStringList{"0", "0 day", "0", "0m"}));
        QVERIFY(f->runUntil([&] { return screen->AnimationsDone(); }));
        QCOMPARE(texts(), (QStringList{"1", "1 day", "1", "12m"}));

        const QStringList order{CongratulationsCanvas::DayStreakAnimator, CongratulationsCanvas::LongestStreaksAnimator,
                                CongratulationsCanvas::TotalSessionsAnimator,
                                CongratulationsCanvas::MindfulMinutesAnimator};
        QCOMPARE(bounces.size(), 4);
        // The small extra absorbs rounding in the summed frame times.
        const double frame = 1.0 / 60.0 + 1e-6;
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(bounces[i].first, order[i]);
            // 3 s of first pause, then a second for each statistic before it.
            QVERIFY2(std::abs(bounces[i].second - start - (3.0 + i)) <= 2 * frame,
                     qPrintable(QString::number(bounces[i].second - start)));
        }
        // The minutes count up from 0.6 N + 0.4 L (7 of 12) to N within 0.4 s.
        QVERIFY(minutes.size() >= 3);
        QCOMPARE(minutes.first().first, QStringLiteral("0m"));
        // With N = 12 and L = 0 this is 0.6 * 12 + 0.4 * 0 = 7.2, shown as 7m.
        QCOMPARE(minutes[1].first, QStringLiteral("7m"));
        QCOMPARE(minutes.last().first, QStringLiteral("12m"));
        // Measured from the first counted value rather than from the bounce, with one frame of
        // slack.
        QVERIFY(minutes.last().second - minutes[1].second <= 0.4 + frame);
    }

    void aStatisticThatDidNotGrowKeepsItsText()
    {
        // A second session the same day: the day streak and the record stay at 1.
        f->account->UpdateAchievements(3);
        const dz::Achievements a = f->account->Achievements();
        // Equal last and new values are what make the screen leave the day streak out; the rest of
        // the test relies on it.
        QCOMPARE(a.LastDayStreak, a.NewDayStreak);
        open(QStringLiteral("U"));
        // The record only moves when the streak passes it, so it still shows its earlier value.
        QCOMPARE(texts(), (QStringList{"1", "0 day", "1", "12m"}));
        const double start = f->tp->loop.realtime();
        screen->StartAnimations();
        QVERIFY(f->runUntil([&] { return screen->AnimationsDone(); }));
        // The totals build on the test before: 1 + 1 sessions and 12 + 3 minutes.
        QCOMPARE(texts(), (QStringList{"1", "1 day", "2", "15m"}));
        // The day streak neither bounces nor costs time; the others follow in their order.
        const QStringList order{CongratulationsCanvas::LongestStreaksAnimator,
                                CongratulationsCanvas::TotalSessionsAnimator,
                                CongratulationsCanvas::MindfulMinutesAnimator};
        QCOMPARE(bounces.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(bounces[i].first, order[i]);
            // Here i counts bounces, not statistics: with the day streak skipped, the longest
            // streak moves up to 3 s and the others to 4 s and 5 s.
            QVERIFY(std::abs(bounces[i].second - start - (3.0 + i)) <= 2.0 / 60.0 + 1e-6);
        }
    }

    void closeButtonAndKeysAskToClose()
    {
        open(QStringLiteral("G"));
        QSignalSpy closing(screen.get(), &CongratulationsCanvas::closeRequested);
        screen->CloseButton();
        QVERIFY(screen->KeyPressed(Qt::Key_Escape));
        QVERIFY(!screen->KeyPressed(Qt::Key_A));
        // One request from the button and one from Escape; the unhandled key returns false and
        // adds none.
        QCOMPARE(closing.size(), 2);
    }
};

QTEST_MAIN(TestCongratulations)
#include "tst_congratulations.moc"
