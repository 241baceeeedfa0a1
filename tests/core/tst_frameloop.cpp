/*
 * Tests the frame clock and the coroutine helpers that wait on it. In manual mode a test moves
 * time with step() or advance() and can compare exact times; in real-time mode it can only check
 * that frames do not come early and that ticking stops once nothing needs it. The coroutines below
 * run at once up to their first wait, and a later frame resumes them. Several tests end a context
 * or the loop during a wait, which must destroy the sequence with its locals. The last group
 * combines timed operations through whenAll, withTimeout, fallback and retry.
 */
#include "core/Async.h"
#include "core/FrameLoop.h"
#include "core/Waits.h"

#include <QSignalSpy>
#include <memory>
#include <QTest>

using namespace dz;

namespace {
// Records what a step sequence did; its destructor tells us the frame was destroyed.
struct Probe {
    QStringList *log;
    explicit Probe(QStringList *l) : log(l) { }
    ~Probe() { log->append(QStringLiteral("destroyed")); }
};

// Passes through the four kinds of wait in turn and logs the frame or time at which each one
// resumed. The Probe is a local, so "destroyed" is logged both when the sequence runs to its end
// and when it is dropped during a wait.
Steps frameSequence(QObject *ctx, FrameLoop *loop, QStringList *log)
{
    Probe probe(log);
    log->append(QStringLiteral("start@%1").arg(loop->frameNumber()));
    co_await nextFrame(ctx, loop);
    log->append(QStringLiteral("next@%1").arg(loop->frameNumber()));
    co_await endOfFrame(ctx, loop);
    log->append(QStringLiteral("end@%1").arg(loop->frameNumber()));
    co_await waitSeconds(ctx, 1.0, loop);
    log->append(QStringLiteral("seconds@%1").arg(loop->realtime(), 0, 'f', 3));
    co_await waitUntil(
        ctx, [loop] { return loop->realtime() >= 2.5; }, loop);
    log->append(QStringLiteral("until@%1").arg(loop->realtime(), 0, 'f', 3));
}

// The wait begins with the call and not with the await, so several of these called in a row run
// side by side.
QCoro::Task<int> valueAfter(QObject *ctx, double seconds, int value)
{
    co_await waitSeconds(ctx, seconds, FrameLoop::current());
    co_return value;
}

// The co_await makes this a coroutine, so the exception is kept in the task and reaches whoever
// awaits it.
QCoro::Task<int> failAfter(QObject *ctx, double seconds)
{
    co_await waitSeconds(ctx, seconds, FrameLoop::current());
    throw std::runtime_error("boom");
}
} // namespace

class TestFrameLoop : public QObject {
    Q_OBJECT
private slots:
    void advanceIsExact()
    {
        FrameLoop loop(FrameLoop::Mode::Manual);
        QStringList order;
        connect(&loop, &FrameLoop::frame, this, [&] { order << "frame"; });
        connect(&loop, &FrameLoop::endOfFrame, this, [&] { order << "end"; });
        // One second is no multiple of 0.3, so the fourth frame is cut to 0.1 to land exactly on
        // 1.0. The delta checked below is that of this short frame.
        loop.advance(1.0, 0.3);
        QCOMPARE(loop.realtime(), 1.0);
        QCOMPARE(loop.frameNumber(), quint64(4)); // 0.3, 0.6, 0.9, 1.0
        QCOMPARE(order, (QStringList{"frame", "end", "frame", "end", "frame", "end", "frame", "end"}));
        QVERIFY(qAbs(loop.frameDelta() - 0.1) < 1e-9);
        // A long run does not drift.
        loop.advance(3600.0);
        QVERIFY(qAbs(loop.realtime() - 3601.0) < 1e-9);
    }

    void realTimeDriverTicksOnlyWhileHeld()
    {
        FrameLoop loop(FrameLoop::Mode::RealTime);
        loop.setIntervalMs(1);
        QVERIFY(!loop.isTicking());
        QSignalSpy frames(&loop, &FrameLoop::frame);
        {
            // Ticking lasts as long as this object, so the end of the block is what stops the
            // loop.
            FrameLoop::Hold hold(&loop);
            QVERIFY(loop.isTicking());
            QVERIFY(frames.wait(2000));
        }
        QVERIFY(!loop.isTicking());
        QVERIFY(loop.realtime() > 0.0);
    }

    void alarmsInVirtualTime()
    {
        FrameLoop loop(FrameLoop::Mode::Manual);
        QVERIFY(!loop.nextAlarm());
        auto alarm = std::make_unique<FrameLoop::Alarm>(&loop);
        FrameLoop::Alarm other(&loop);
        alarm->at(0.5);
        other.at(2.0);
        QCOMPARE(loop.nextAlarm(), std::optional<double>(0.5));
        // Setting it again replaces the time.
        alarm->at(1.0);
        QCOMPARE(loop.nextAlarm(), std::optional<double>(1.0));
        // Three frames of 0.33 end at 0.99, just short of the alarm. The step of 0.02 that follows
        // passes it at 1.01.
        loop.advance(0.99, 0.33);
        QVERIFY(alarm->pending());
        // The first frame at or after the time uses it up.
        loop.step(0.02);
        QVERIFY(!alarm->pending());
        QCOMPARE(loop.nextAlarm(), std::optional<double>(2.0));
        // An alarm that has been used up can be set again. This one is destroyed while pending,
        // which must withdraw its time from the loop.
        alarm->at(3.0);
        alarm.reset(); // gone with its owner
        other.cancel();
        QVERIFY(!loop.nextAlarm());
        // Alarms are not counted as holds.
        QCOMPARE(loop.holds(), 0);
    }

    void realTimeDriverSleepsUntilTheAlarm()
    {
        FrameLoop loop(FrameLoop::Mode::RealTime);
        FrameLoop::Alarm alarm(&loop);
        // Matched by index: dueTimes[i] is the time asked for frame i. The first is set before the
        // loop runs and the next two by the handler, which then stops asking.
        QList<double> frameTimes, dueTimes;
        // Each frame asks for the next one 30 ms on, three times.
        connect(&loop, &FrameLoop::frame, this, [&] {
            frameTimes << loop.realtime();
            if (dueTimes.size() < 3) {
                dueTimes << loop.realtime() + 0.03;
                alarm.at(dueTimes.last());
            }
        });
        dueTimes << loop.realtime() + 0.03;
        alarm.at(dueTimes.last());
        // A pending alarm alone does not make the loop tick; it sleeps until the time comes.
        QVERIFY(!loop.isTicking());
        QTRY_COMPARE_WITH_TIMEOUT(frameTimes.size(), 3, 5000);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(frameTimes[i] >= dueTimes[i], qPrintable(QStringLiteral("frame %1 came early").arg(i)));
        QVERIFY(!loop.isTicking());
        QVERIFY(!loop.nextAlarm());
    }

    // Alarms at one spacing from a fixed start, as a picture moving a pixel at a time sets
    // them (the spacing not a whole number of milliseconds): the running timer is kept for
    // them, yet no frame comes before its alarm, and each alarm brings one frame.
    void realTimeAlarmsAtOneSpacingComeNoSooner_data()
    {
        QTest::addColumn<double>("spacing");
        QTest::addRow("20.4 ms") << 0.0204;
        QTest::addRow("33.3 ms") << 0.0333;
        QTest::addRow("whole 25 ms") << 0.025;
    }
    void realTimeAlarmsAtOneSpacingComeNoSooner()
    {
        QFETCH(double, spacing);
        FrameLoop loop(FrameLoop::Mode::RealTime);
        FrameLoop::Alarm alarm(&loop);
        constexpr int count = 12;
        const double start = loop.realtime();
        QList<double> frameTimes;
        connect(&loop, &FrameLoop::frame, this, [&] {
            // Each due time is counted from the start and not from the last frame, so lateness
            // does not add up. After the first frame at 20.4 ms spacing the next is due at start +
            // 0.0408, however late that frame was.
            frameTimes << loop.realtime();
            // The twelfth frame sets no alarm, which leaves the loop with nothing pending for the
            // checks at the end.
            if (frameTimes.size() < count)
                alarm.at(start + spacing * double(frameTimes.size() + 1));
        });
        alarm.at(start + spacing);
        QTRY_COMPARE_WITH_TIMEOUT(frameTimes.size(), count, 10000);
        for (int i = 0; i < count; ++i)
            QVERIFY2(frameTimes[i] >= start + spacing * double(i + 1),
                     qPrintable(QStringLiteral("frame %1 came early").arg(i)));
        QVERIFY(!loop.nextAlarm());
        QVERIFY(!loop.isTicking());
    }

    void holdTicksOverAPendingAlarm()
    {
        FrameLoop loop(FrameLoop::Mode::RealTime);
        loop.setIntervalMs(1);
        FrameLoop::Alarm alarm(&loop);
        // An hour ahead, so it cannot come due during the test and the frames seen below must come
        // from the hold.
        alarm.at(loop.realtime() + 3600);
        QSignalSpy frames(&loop, &FrameLoop::frame);
        {
            FrameLoop::Hold hold(&loop);
            QVERIFY(loop.isTicking());
            QVERIFY(frames.wait(2000));
        }
        // Back to sleeping until the alarm, which the frames in between did not use up.
        QVERIFY(!loop.isTicking());
        QVERIFY(alarm.pending());
    }

    void switchingToVirtualTimeKeepsTheClock()
    {
        FrameLoop loop(FrameLoop::Mode::RealTime);
        loop.setIntervalMs(1);
        QSignalSpy frames(&loop, &FrameLoop::frame);
        {
            FrameLoop::Hold hold(&loop);
            QVERIFY(frames.wait(2000));
        }
        // The clock runs on without frames. Letting it move past the last real frame makes a delta
        // wrongly measured from that frame differ from the 0.25 expected below.
        QTRY_VERIFY(loop.realtime() > loop.frameDelta() + 0.005);
        loop.setMode(FrameLoop::Mode::Manual);
        const double at = loop.realtime();
        loop.step(0.25);
        QCOMPARE(loop.realtime(), at + 0.25);
        QCOMPARE(loop.frameDelta(), 0.25); // measured from the switch, not from the last real frame
        loop.setMode(FrameLoop::Mode::RealTime);
        // Going back to real time must not turn the clock back behind the virtual step.
        QVERIFY(loop.realtime() >= at + 0.25);
    }

    void realTimeWaitResumes()
    {
        FrameLoop loop(FrameLoop::Mode::RealTime);
        loop.setIntervalMs(1);
        QObject ctx;
        bool done = false;
        // The closure is a temporary that is gone after this statement, while the coroutine is
        // still waiting. Captures would dangle, so everything is passed as a parameter and copied
        // into the coroutine's frame.
        [](QObject *ctx, bool *done) -> Steps {
            co_await waitSeconds(ctx, 0.02, FrameLoop::current());
            *done = true;
        }(&ctx, &done);
        // The wait itself keeps the loop ticking; the test takes no hold.
        QVERIFY(loop.isTicking());
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QVERIFY(!loop.isTicking()); // nothing waits any more
    }

    void waitsResumeAtTheRightFrame()
    {
        FrameLoop loop(FrameLoop::Mode::Manual);
        QObject ctx;
        QStringList log;
        frameSequence(&ctx, &loop, &log);
        QCOMPARE(log, QStringList{"start@0"});
        // A single step raises both frame and endOfFrame, so two waits resume within frame 1. The
        // one-second wait then starts at 0.5.
        loop.step(0.5);
        QCOMPARE(log, (QStringList{"start@0", "next@1", "end@1"}));
        loop.advance(0.9, 0.1); // 1.4: the one-second wait started at 0.5
        QCOMPARE(log.size(), 3);
        loop.advance(0.1, 0.1);
        QCOMPARE(log.last(), QStringLiteral("seconds@1.500"));
        // The frames fall at 1.75, 2.0, 2.25 and 2.5. The predicate asks for 2.5 or more, so it
        // holds at the last of these.
        loop.advance(2.0, 0.25);
        QCOMPARE(log.at(4), QStringLiteral("until@2.500"));
        QCOMPARE(log.last(), QStringLiteral("destroyed"));
        QCOMPARE(loop.holds(), 0);
    }

    void deadContextNeverResumes_data()
    {
        QTest::addColumn<int>("killAfterFrames");
        QTest::newRow("waiting for the next frame") << 0;
        QTest::newRow("waiting for seconds") << 2;
        // The one-second wait starts in frame 1 and ends around frame 61. After 70 frames the
        // clock shows about 1.17, well short of the 2.5 the predicate wants.
        QTest::newRow("waiting for a predicate") << 70;
    }

    void deadContextNeverResumes()
    {
        QFETCH(int, killAfterFrames);
        FrameLoop loop(FrameLoop::Mode::Manual);
        auto *ctx = new QObject;
        QStringList log;
        frameSequence(ctx, &loop, &log);
        for (int i = 0; i < killAfterFrames; ++i)
            loop.step(1.0 / 60.0);
        const QStringList before = log;
        delete ctx; // the sequence is destroyed with its locals, never resumed
        QCOMPARE(log.last(), QStringLiteral("destroyed"));
        loop.advance(10.0);
        // The one extra entry is "destroyed"; more would mean that the sequence had gone on after
        // its context died.
        QCOMPARE(log.size(), before.size() + 1);
        QCOMPARE(loop.holds(), 0);
    }

    void contextGoneBeforeTheWait()
    {
        FrameLoop loop(FrameLoop::Mode::Manual);
        QStringList log;
        QPointer<QObject> ctx = new QObject;
        [](QPointer<QObject> ctx, QStringList *log) -> Steps {
            Probe probe(log);
            co_await nextFrame(ctx, FrameLoop::current());
            delete ctx.data(); // the owner dies while the sequence runs
            // The QPointer is null by now, so this wait starts without a context. The sequence
            // must end here, destroying its Probe, and never reach the line below.
            co_await nextFrame(ctx, FrameLoop::current());
            log->append("resumed");
        }(ctx, &log);
        loop.advance(1.0);
        QCOMPARE(log, QStringList{"destroyed"});
    }

    void loopGoneWhileWaiting()
    {
        auto *loop = new FrameLoop(FrameLoop::Mode::Manual);
        QObject ctx;
        QStringList log;
        frameSequence(&ctx, loop, &log);
        // The sequence keeps a plain pointer to the loop, so resuming it after this would use
        // freed memory. It has to be destroyed together with the loop.
        delete loop;
        QCOMPARE(log.last(), QStringLiteral("destroyed"));
    }

    void mergeCompletesWhenAllComplete()
    {
        FrameLoop loop(FrameLoop::Mode::Manual);
        QObject ctx;
        std::optional<std::vector<int>> result;
        [](QObject *ctx, std::optional<std::vector<int>> *out) -> QCoro::Task<> {
            // The operations finish in the order 3, 2, 1, but the results keep the order in which
            // they were added. The whole takes as long as the slowest, 2.0.
            std::vector<QCoro::Task<int>> ops;
            ops.push_back(valueAfter(ctx, 2.0, 1));
            ops.push_back(valueAfter(ctx, 0.5, 2));
            ops.push_back(valueAfter(ctx, 0.0, 3));
            *out = co_await whenAll(std::move(ops));
        }(&ctx, &result);
        loop.advance(1.9);
        QVERIFY(!result);
        loop.advance(0.2);
        QVERIFY(result);
        QCOMPARE(*result, (std::vector<int>{1, 2, 3}));
    }

    void mergeFailsAtTheFirstError()
    {
        FrameLoop loop(FrameLoop::Mode::Manual);
        QObject ctx;
        QString error;
        double failedAt = -1;
        [](QObject *ctx, FrameLoop *loop, QString *error, double *at) -> QCoro::Task<> {
            std::vector<QCoro::Task<int>> ops;
            ops.push_back(valueAfter(ctx, 5.0, 1));
            ops.push_back(failAfter(ctx, 1.0));
            ops.push_back(failAfter(ctx, 2.0));
            try {
                co_await whenAll(std::move(ops));
            } catch (const std::exception &e) {
                *error = QString::fromUtf8(e.what());
                *at = loop->realtime();
            }
        }(&ctx, &loop, &error, &failedAt);
        // Frames of 0.25 land exactly on 1.0, so the time can be compared directly. It shows that
        // the merge waits neither for the second failure at 2.0 nor for the value at 5.0.
        loop.advance(10.0, 0.25);
        QCOMPARE(error, QStringLiteral("boom"));
        QCOMPARE(failedAt, 1.0);
    }

    void emptyMergeCompletesAtOnce()
    {
        bool done = false;
        // There is no FrameLoop in this test, so the merge has to finish without waiting for a
        // frame.
        [](bool *done) -> QCoro::Task<> {
            auto r = co_await whenAll(std::vector<QCoro::Task<int>>{});
            *done = r.empty();
        }(&done);
        QVERIFY(done);
    }

    void timeLimit_data()
    {
        QTest::addColumn<double>("takes");
        QTest::addColumn<bool>("timesOut");
        QTest::addColumn<double>("endsAt");
        QTest::newRow("in time") << 2.0 << false << 2.0;
        QTest::newRow("too slow") << 5.0 << true << 3.0;
    }

    void timeLimit()
    {
        QFETCH(double, takes);
        QFETCH(bool, timesOut);
        QFETCH(double, endsAt);
        FrameLoop loop(FrameLoop::Mode::Manual);
        QObject ctx;
        // Stays empty if neither branch is reached, which tells a sequence that never ended from
        // one that was in time.
        std::optional<bool> timedOut;
        double at = -1;
        [](QObject *ctx, FrameLoop *loop, double takes, std::optional<bool> *out, double *at) -> QCoro::Task<> {
            try {
                co_await withTimeout(valueAfter(ctx, takes, 7), 3.0, loop);
                *out = false;
            } catch (const TimeoutError &) {
                *out = true;
            }
            *at = loop->realtime();
        }(&ctx, &loop, takes, &timedOut, &at);
        // Both possible ends, 2.0 for the value and 3.0 for the limit, are multiples of the 0.5
        // step and so are met exactly.
        loop.advance(10.0, 0.5);
        QVERIFY(timedOut);
        QCOMPARE(*timedOut, timesOut);
        QCOMPARE(at, endsAt);
    }

    void fallbackReplacesTheError()
    {
        FrameLoop loop(FrameLoop::Mode::Manual);
        QObject ctx;
        int value = 0;
        [](QObject *ctx, int *value) -> QCoro::Task<> {
            *value = co_await fallback<int>(failAfter(ctx, 1.0),
                                            [ctx](std::exception_ptr) { return valueAfter(ctx, 1.0, 42); });
        }(&ctx, &value);
        // The operation fails at about 1.0, and only then does the replacement start its own
        // second. At 1.5 it is still running, and by 2.5 it has delivered 42.
        loop.advance(1.5);
        QCOMPARE(value, 0);
        loop.advance(1.0);
        QCOMPARE(value, 42);
    }

    void retryStopsAtTheFirstSuccess_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("expectedAttempts");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("first attempt") << 0 << 1 << true;
        QTest::newRow("second attempt") << 1 << 2 << true;
        // Five failures are more than the three attempts allowed, so the third error is passed on
        // and there is no fourth attempt.
        QTest::newRow("gives up after three") << 5 << 3 << false;
    }

    void retryStopsAtTheFirstSuccess()
    {
        QFETCH(int, failures);
        QFETCH(int, expectedAttempts);
        QFETCH(bool, succeeds);
        FrameLoop loop(FrameLoop::Mode::Manual);
        QObject ctx;
        int attempts = 0;
        std::optional<bool> ok;
        [](QObject *ctx, int failures, int *attempts, std::optional<bool> *ok) -> QCoro::Task<> {
            try {
                // retry is given a function and not a task, because each attempt needs a fresh
                // operation. With failures at 1, the first call counts to 1 and fails; the second
                // counts to 2 and succeeds.
                co_await retry<int>(
                    [=]() { return ++*attempts <= failures ? failAfter(ctx, 3.0) : valueAfter(ctx, 3.0, 1); }, 3);
                *ok = true;
            } catch (...) {
                *ok = false;
            }
        }(&ctx, failures, &attempts, &ok);
        // Three attempts of 3 seconds one after another take about 9, so 20 leaves room for a
        // fourth to show up in the count.
        loop.advance(20.0, 0.5);
        QVERIFY(ok);
        QCOMPARE(*ok, succeeds);
        QCOMPARE(attempts, expectedAttempts);
    }
};

QTEST_GUILESS_MAIN(TestFrameLoop)
#include "tst_frameloop.moc"
