#include "catalogue/model/Meditation.h"
#include "core/FrameLoop.h"
#include "session/ScrollingBackground.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace dz;

namespace {

// The offset the view shows: the pan's length times the position, in whole pixels.
double shownPixel(const ScrollingBackground &back)
{
    return std::floor(back.PanPixels() * back.ScrollPosition() + 0.5);
}

} // namespace

// The pan asks the frame loop for a frame only when the picture is due to move by a whole
// pixel, and that frame shows the picture one pixel further on.
class TestScrollingBackground : public QObject {
    Q_OBJECT

    std::unique_ptr<FrameLoop> loop;
    std::unique_ptr<ScrollingBackground> back;

    void start(double panPixels, double scrollTime)
    {
        loop = std::make_unique<FrameLoop>(FrameLoop::Mode::Manual);
        ImageFetcher fetch = [](QString, QString) -> QCoro::Task<Texture> {
            QImage picture(400, 100, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            co_return Texture::owned(std::move(picture));
        };
        back = std::make_unique<ScrollingBackground>(loop.get(), fetch);
        back->SetScrollTime(scrollTime);
        back->SetPanPixels(panPixels);
        QCoro::Task<> shown = back->Initialize(Meditation{});
        QVERIFY(shown.isReady());
        QVERIFY(back->Scrolling());
    }

private slots:
    void cleanup()
    {
        back.reset();
        loop.reset();
    }

    void framesComeExactlyWhenAPixelIsDue_data()
    {
        QTest::addColumn<double>("panPixels");
        QTest::addColumn<double>("scrollTime");
        QTest::addRow("phone picture, a minute") << 1298.0 << 60.0;
        QTest::addRow("short pan, ten seconds") << 37.2 << 10.0;
        QTest::addRow("wide picture, a minute") << 2000.0 << 60.0;
    }

    void framesComeExactlyWhenAPixelIsDue()
    {
        QFETCH(double, panPixels);
        QFETCH(double, scrollTime);
        start(panPixels, scrollTime);
        // Nothing holds the loop: with no other work the app sleeps between pixels.
        QCOMPARE(loop->holds(), 0);
        const double begin = loop->realtime();
        double shown = shownPixel(*back);
        QCOMPARE(shown, std::floor(panPixels + 0.5));
        int steps = 0;
        QSignalSpy moves(back.get(), &ScrollingBackground::scrollPositionChanged);
        while (shown > 0) {
            const std::optional<double> due = loop->nextAlarm();
            QVERIFY(due);
            QVERIFY(*due > loop->realtime());
            // A millisecond early the picture has not moved yet, so the alarm is not early
            // (unless it waits the shortest time between frames: the first half pixel) ...
            if (*due - loop->realtime() > ScrollingBackground::FRAME_SECONDS + 0.001) {
                loop->step(*due - 0.001 - loop->realtime());
                QCOMPARE(shownPixel(*back), shown);
            }
            // ... and the frame at the alarm shows the next pixel, so it is not late.
            loop->step(*due - loop->realtime());
            const double now = shownPixel(*back);
            QCOMPARE(now, shown - 1);
            shown = now;
            ++steps;
        }
        QCOMPARE(steps, int(std::floor(panPixels + 0.5)));
        // The frames in between did not tell the view anything.
        QCOMPARE(moves.count(), steps);
        QVERIFY(loop->realtime() - begin <= scrollTime);

        // At the left end the next frame it asks for is the jump back to the right end.
        const std::optional<double> wrap = loop->nextAlarm();
        QVERIFY(wrap);
        QVERIFY(*wrap >= begin + scrollTime);
        QVERIFY(*wrap < begin + scrollTime + ScrollingBackground::FRAME_SECONDS + 0.001);
        loop->step(*wrap - loop->realtime());
        loop->step(*loop->nextAlarm() - loop->realtime());
        // (a frame later, so a fast pan is a pixel on already)
        QVERIFY(shownPixel(*back) >= std::floor(panPixels + 0.5) - 1);
        QVERIFY(loop->nextAlarm());
        QCOMPARE(loop->holds(), 0);
    }

    void fastPanWakesAtMostAtTheFrameRate()
    {
        // 100 pixels a second: more than one a frame.
        start(2000, 20);
        double last = loop->realtime();
        for (int i = 0; i < 120; ++i) {
            const double due = *loop->nextAlarm();
            QVERIFY(due - last >= ScrollingBackground::FRAME_SECONDS - 1e-9);
            loop->step(due - loop->realtime());
            last = loop->realtime();
        }
        QVERIFY(std::abs(shownPixel(*back) - std::floor(2000 * (1 - last / 20) + 0.5)) < 1e-9);
    }

    void unknownLengthStepsEveryFrame()
    {
        start(0, 60);
        QCOMPARE(loop->holds(), 1);
        QVERIFY(!loop->nextAlarm());
        loop->advance(30);
        QVERIFY(std::abs(back->ScrollPosition() - 0.5) < 1e-6);
        // Learning the length moves the pan from every frame to pixel alarms, and back.
        back->SetPanPixels(600);
        QCOMPARE(loop->holds(), 0);
        QVERIFY(loop->nextAlarm());
        QVERIFY(std::abs(*loop->nextAlarm() - 30.05) < 0.001);
        back->SetPanPixels(0);
        QCOMPARE(loop->holds(), 1);
        QVERIFY(!loop->nextAlarm());
    }

    void newLengthOrTimeMovesTheAlarm()
    {
        start(600, 60);
        QVERIFY(std::abs(*loop->nextAlarm() - 0.05) < 0.001);
        back->SetScrollTime(120);
        QVERIFY(std::abs(*loop->nextAlarm() - 0.1) < 0.001);
        back->SetPanPixels(300);
        QVERIFY(std::abs(*loop->nextAlarm() - 0.2) < 0.001);
    }

    void hidingEndsTheAlarms()
    {
        start(600, 60);
        back->Hide();
        QVERIFY(!back->Scrolling());
        QVERIFY(!loop->nextAlarm());
        QCOMPARE(loop->holds(), 0);
        back->SetPanPixels(700);
        QVERIFY(!loop->nextAlarm());
    }
};

QTEST_GUILESS_MAIN(TestScrollingBackground)
#include "tst_scrolling_background.moc"
