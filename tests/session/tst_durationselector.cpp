/*
 * Checks how DurationSelector turns the x position of a strip into one of six durations set 100
 * units apart. Ending a drag starts a 0.2 s linear glide to the nearest multiple of 100, and its
 * arrival raises OnSelected once; index and value are read from the position. Each test steps its
 * own manual FrameLoop, so no time passes unless the test advances it.
 */
#include "session/DurationSelector.h"

#include "core/FrameLoop.h"

#include <QSignalSpy>
#include <QtTest>

using dz::DurationSelector;

class TestDurationSelector : public QObject {
    Q_OBJECT
private slots:
    // The target is the position divided by 100 and rounded, with ties going to the even number:
    // -320 gives -3.2, so -300 and index 3, while -2.5 goes to -2 and -3.5 to -4. The index is the
    // target without its sign, so +100 reads as index 1. The strip is not held at its ends: -560
    // glides on to -600, whose index 6 reads as 1800.
    void releaseGlidesToTheNearestValue_data()
    {
        QTest::addColumn<double>("released");
        QTest::addColumn<double>("end");
        QTest::addColumn<int>("index");
        QTest::addColumn<float>("value");
        QTest::newRow("-320") << -320.0 << -300.0 << 3 << 1800.0f;
        QTest::newRow("halfway -250 goes to the even -200") << -250.0 << -200.0 << 2 << 900.0f;
        QTest::newRow("halfway -350 goes to the even -400") << -350.0 << -400.0 << 4 << 3600.0f;
        QTest::newRow("first value") << -40.0 << 0.0 << 0 << 300.0f;
        QTest::newRow("last value") << -480.0 << -500.0 << 5 << 7200.0f;
        QTest::newRow("beyond the last") << -560.0 << -600.0 << 6 << 1800.0f;
        QTest::newRow("beyond the first, mirrored") << 100.0 << 100.0 << 1 << 600.0f;
    }
    void releaseGlidesToTheNearestValue()
    {
        QFETCH(double, released);
        QFETCH(double, end);
        QFETCH(int, index);
        QFETCH(float, value);
        // Declared before the selector, which keeps using it, so that it is destroyed after it.
        dz::FrameLoop loop(dz::FrameLoop::Mode::Manual);
        DurationSelector selector(&loop);
        QSignalSpy selected(&selector, &DurationSelector::OnSelected);
        selector.BeginDrag();
        selector.SetContainerX(released);
        selector.EndDrag();
        QVERIFY(selector.Gliding());
        QCOMPARE(selector.ContainerX(), released); // the glide starts where the drag ended
        loop.advance(0.1);
        // Linear: half way after half the 0.2 s.
        QVERIFY(std::abs(selector.ContainerX() - (released + (end - released) * 0.5)) < 1e-6);
        QCOMPARE(selected.size(), 0);
        // This completes the 0.2 s; one more step runs before the end position and the signal are
        // checked.
        loop.advance(0.1);
        loop.step();
        QCOMPARE(selector.ContainerX(), end);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected[0][0].value<DurationSelector *>(), &selector);
        QCOMPARE(selector.Index(), index);
        QCOMPARE(selector.Value(), value);
        // A further second shows that the finished glide does not raise the signal again.
        loop.advance(1.0);
        QCOMPARE(selected.size(), 1);
    }

    // The index follows from the position alone, with no drag or glide needed and the strip left
    // between two values: -570 gives -5.7, so 6, and +50 gives 0.5, so the even 0.
    void readingTheIndexBeforeAnyGlide_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("index");
        QTest::addColumn<float>("value");
        QTest::newRow("-250 halves to even") << -250.0 << 2 << 900.0f;
        QTest::newRow("-570 beyond the last") << -570.0 << 6 << 1800.0f;
        QTest::newRow("+100 mirrored") << 100.0 << 1 << 600.0f;
        QTest::newRow("+50 halves to even") << 50.0 << 0 << 300.0f;
    }
    void readingTheIndexBeforeAnyGlide()
    {
        QFETCH(double, x);
        QFETCH(int, index);
        QFETCH(float, value);
        dz::FrameLoop loop(dz::FrameLoop::Mode::Manual);
        DurationSelector selector(&loop);
        selector.SetContainerX(x);
        QCOMPARE(selector.Index(), index);
        QCOMPARE(selector.Value(), value);
    }

    void writingTheIndexMovesAtOnceAndRaisesNothing()
    {
        dz::FrameLoop loop(dz::FrameLoop::Mode::Manual);
        DurationSelector selector(&loop);
        QSignalSpy selected(&selector, &DurationSelector::OnSelected);
        selector.SetIndex(3);
        QCOMPARE(selector.ContainerX(), -300.0);
        QCOMPARE(selector.Value(), 1800.0f);
        loop.advance(1.0);
        QCOMPARE(selected.size(), 0);
        QVERIFY(!selector.Gliding());
    }

    void aNewDragTakesOverFromAGlide()
    {
        dz::FrameLoop loop(dz::FrameLoop::Mode::Manual);
        DurationSelector selector(&loop);
        QSignalSpy selected(&selector, &DurationSelector::OnSelected);
        // From -140 the glide heads for -100 and is half way when the new drag begins.
        selector.SetContainerX(-140.0);
        selector.EndDrag();
        loop.advance(0.1);
        selector.BeginDrag();
        selector.SetContainerX(-420.0);
        // Well past the moment the first glide would have ended and raised its signal.
        loop.advance(0.5);
        QCOMPARE(selector.ContainerX(), -420.0); // the old glide no longer moves the strip
        QCOMPARE(selected.size(), 0);
        selector.EndDrag();
        loop.advance(0.3);
        QCOMPARE(selector.ContainerX(), -400.0);
        // The one signal belongs to the second glide, from -420 to -400; the interrupted one never
        // raised its own.
        QCOMPARE(selected.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDurationSelector)
#include "tst_durationselector.moc"
