/*
 * Exercises the UI helpers under Qt Test: fades, deferred removal from a list, corner visibility,
 * glyph codes, tweens, cropping and scaling of pictures, and the text scale. Time for the fades
 * comes from a manual frame loop that the tests advance by hand, so results do not depend on the
 * wall clock. Slots whose names end in _data fill a table, and Qt Test then runs the slot of the
 * same name once per row. The remaining tests build their own objects, call a helper and compare
 * the state it leaves behind.
 */
#include "core/FrameLoop.h"
#include "platform/system/InlineTaskRunner.h"
#include "ui/Fades.h"
#include "ui/ObjectListModel.h"
#include "ui/OnScreen.h"
#include "ui/Picture.h"
#include "ui/SimpleTween.h"
#include "ui/TextGlyph.h"
#include "ui/TextScale.h"
#include "ui/TextureScaler.h"
#include "ui/UiElement.h"

#include <QCoro/QCoroTask>
#include <QFont>
#include <QGuiApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace dz;

// One instance runs all the slots, so the loop and the task runner are carried from test to test.
// A check that holds() is back to 0 therefore also shows that nothing is left over for the next
// test.
class TestUiHelpers : public QObject {
    Q_OBJECT

    FrameLoop loop{FrameLoop::Mode::Manual};
    InlineTaskRunner tasks;

    // Advances the loop until the task is ready and only then passes it to waitFor, so a task that
    // depends on frames gets them. The lambda refers to the task itself, which is why the move has
    // to come after the polling.
    template<typename T>
    T wait(QCoro::Task<T> task)
    {
        loop.advanceUntil([&] { return task.isReady(); }, 5);
        return QCoro::waitFor(std::move(task));
    }

private slots:
    void fadeInFromAnyOpacity()
    {
        UiElement group;
        group.setOpacity(0.7);
        FadeIn(&group, 1.0f, &loop);
        // The old 0.7 is dropped as soon as the fade is created, before a frame has run. After 0.5
        // of the length of 1.0 the opacity is then 0.5; a fade starting from 0.7 would give 0.85.
        QCOMPARE(group.opacity(), 0.0);
        loop.advance(0.5, 0.25);
        QCOMPARE(group.opacity(), 0.5);
        loop.advance(0.5, 0.25);
        QCOMPARE(group.opacity(), 1.0);
        QCOMPARE(loop.holds(), 0);
    }

    void fadeOutFromAnyOpacityAndItsEnd()
    {
        UiElement group;
        group.setOpacity(0.7);
        bool done = false;
        FadeOut(
            &group, 0.75f, [&] { done = true; }, &loop);
        // Fading out likewise starts from full opacity, not from the 0.7 set above.
        QCOMPARE(group.opacity(), 1.0);
        loop.advance(0.5);
        QVERIFY(!done);
        // The total is now 0.5 + 0.3 = 0.8, past the length of 0.75. The overshoot must not carry
        // the opacity below 0, and the end callback must have run.
        loop.advance(0.3);
        QVERIFY(done);
        QCOMPARE(group.opacity(), 0.0);
    }

    void aFadeOfNoLengthEndsAtOnce()
    {
        UiElement group;
        group.setOpacity(0.2);
        // The loop is not advanced in this test, so the final opacity has to be set within the
        // call itself, without taking a hold on the loop.
        FadeIn(&group, 0.0f, &loop);
        QCOMPARE(group.opacity(), 1.0);
        QCOMPARE(loop.holds(), 0);
    }

    void aFadeWhoseGroupDiesEndsQuietly()
    {
        // Allocated by hand because the test deletes it while the fade still has 0.8 to go.
        auto *group = new UiElement;
        FadeIn(group, 1.0f, &loop);
        loop.advance(0.2);
        delete group;
        // Runs past the planned end of the fade. It must notice that its target is gone, leave it
        // alone and still give back its hold.
        loop.advance(1.0);
        QCOMPARE(loop.holds(), 0);
    }

    void fadeInImageFromItsAlpha()
    {
        Picture picture;
        picture.setColor(QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f));
        FadeInImage(&picture, 1.0f, &loop);
        // Unlike FadeIn, this starts from the current alpha: half way from 0.5 to 1.0 is 0.75.
        // QColor stores its channels as integers, so the half-way value is compared with a
        // tolerance.
        loop.advance(0.5, 0.5);
        QVERIFY(qAbs(picture.alpha() - 0.75) < 0.01);
        loop.advance(0.5, 0.5);
        // Only the alpha has changed; red, green and blue are those set at the start.
        QCOMPARE(picture.color(), QColor::fromRgbF(0.2f, 0.4f, 0.6f, 1.0f));
    }

    // Children removed by DestroyAllChildren still count until the end of the frame.
    void destroyAllChildrenAtTheEndOfTheFrame()
    {
        ObjectListModel list(&loop);
        // A QPointer turns null when its object is destroyed, which lets the test see the deletion
        // without touching freed memory.
        QPointer<QObject> a = new QObject, b = new QObject;
        list.append(a);
        list.append(b);
        list.DestroyAllChildren();
        QCOMPARE(list.count(), 2);
        QVERIFY(a && b);
        // Added after the removal was asked for but in the same frame. The removal must cover a
        // and b only, not whatever the list holds when the frame ends.
        auto *c = new QObject;
        list.append(c);
        loop.step();
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.at(0), c);
        QVERIFY(!a && !b);
        QCOMPARE(loop.holds(), 0);
    }

    void corners_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<int>("corners");
        // The rows assume the 390 x 844 screen set in corners(). Left and top edges count as
        // inside, right and bottom edges do not: a corner at x = 0 is visible, one at x = 290 +
        // 100 = 390 is not.
        QTest::newRow("inside") << QRectF(10, 10, 100, 100) << 4;
        QTest::newRow("right edge on the screen's right edge") << QRectF(290, 10, 100, 100) << 2;
        QTest::newRow("left edge on the screen's left edge") << QRectF(0, 10, 100, 100) << 4;
        QTest::newRow("bottom edge on the screen's bottom edge") << QRectF(10, 744, 100, 100) << 2;
        QTest::newRow("half below") << QRectF(10, 800, 100, 100) << 2;
        // The bottom-right corner lies at -99 + 100 = 1 on both axes, just inside.
        QTest::newRow("corner peeking in") << QRectF(-99, -99, 100, 100) << 1;
        // Visibility is judged by corners alone. All four lie outside here, so the count is 0 and
        // IsVisibleFrom gives false although the rectangle covers the screen.
        QTest::newRow("covering the whole screen") << QRectF(-10, -10, 500, 900) << 0;
        QTest::newRow("off screen") << QRectF(10, 900, 100, 100) << 0;
    }
    void corners()
    {
        QFETCH(QRectF, rect);
        QFETCH(int, corners);
        const QSizeF screen(390, 844);
        QCOMPARE(CountCornersVisibleFrom(rect, screen), corners);
        QCOMPARE(IsVisibleFrom(rect, screen), corners > 0);
        QCOMPARE(IsFullyVisibleFrom(rect, screen), corners == 4);
    }

    void glyphs_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("code");
        // A code of -1 marks a row where an error is expected.
        QTest::newRow("play") << QStringLiteral("f04b") << 0xf04b;
        QTest::newRow("pause, upper case, spaces") << QStringLiteral("  F04C \n") << 0xf04c;
        QTest::newRow("highest") << QStringLiteral("ffff") << 0xffff;
        QTest::newRow("not hexadecimal") << QStringLiteral("f04g") << -1;
        QTest::newRow("a prefix") << QStringLiteral("0xf04b") << -1;
        QTest::newRow("a sign") << QStringLiteral("-1") << -1;
        // Five digits give 65536, one more than a single 16-bit QChar can hold.
        QTest::newRow("above FFFF") << QStringLiteral("10000") << -1;
        QTest::newRow("empty") << QStringLiteral(" ") << -1;
    }
    void glyphs()
    {
        QFETCH(QString, value);
        QFETCH(int, code);
        QString label = QStringLiteral("before");
        const auto error = SetTextUnicode(label, value);
        if (code < 0) {
            QVERIFY(error.has_value());
            // A rejected value must leave the label as it was.
            QCOMPARE(label, QStringLiteral("before"));
        } else {
            QVERIFY(!error.has_value());
            QCOMPARE(label, QString(QChar(char16_t(code))));
        }
    }

    void tweens_data()
    {
        QTest::addColumn<float>("t");
        QTest::addColumn<float>("d");
        QTest::addColumn<float>("linear");
        QTest::addColumn<float>("easeIn");
        QTest::addColumn<float>("easeOut");
        // With x = t / d = 0.5, easing in gives x * x = 0.25 and easing out gives x * (2 - x) =
        // 0.75.
        QTest::newRow("half way") << 0.5f << 1.0f << 0.5f << 0.25f << 0.75f;
        QTest::newRow("the end") << 2.0f << 2.0f << 1.0f << 1.0f << 1.0f;
        // Here x = 2, so the same formulas give 4 and 0: time past the end is not held back.
        QTest::newRow("beyond the end, unclamped") << 2.0f << 1.0f << 2.0f << 4.0f << 0.0f;
        // A duration of 0 yields the end value instead of a division by zero.
        QTest::newRow("no duration") << 0.3f << 0.0f << 1.0f << 1.0f << 1.0f;
    }
    void tweens()
    {
        QFETCH(float, t);
        QFETCH(float, d);
        QFETCH(float, linear);
        QFETCH(float, easeIn);
        QFETCH(float, easeOut);
        QCOMPARE(SimpleTween::Linear(t, 0, 1, d), linear);
        QCOMPARE(SimpleTween::EaseInQuat(t, 0, 1, d), easeIn);
        QCOMPARE(SimpleTween::EaseOutQuat(t, 0, 1, d), easeOut);
    }

    void colourTweens()
    {
        const TweenColor from{0, 0, 0, 0}, to{1, 0.5f, 0, 1};
        QCOMPARE(SimpleTween::Linear(0.5f, from, to, 1), (TweenColor{0.5f, 0.25f, 0, 0.5f}));
        // The linear colour form clamps; the eased one does not.
        QCOMPARE(SimpleTween::Linear(3, from, to, 1), to);
        // Each channel follows the scalar curve: 0.75 of 1 is 0.75 and 0.75 of 0.5 is 0.375.
        QCOMPARE(SimpleTween::EaseOutQuat(0.5f, from, to, 1), (TweenColor{0.75f, 0.375f, 0, 0.75f}));
        // With x = 3 the curve gives 3 * (2 - 3) = -3, which the red channel keeps.
        QCOMPARE(SimpleTween::EaseOutQuat(3, from, to, 1).r, -3.0f);
        QCOMPARE(SimpleTween::Linear(0.2f, from, to, 0), to);
    }

    // Rows count from the bottom: (0, 0, 800, 200) of a 1000 x 300 picture is its bottom-left block.
    void cropFromTheBottomLeft()
    {
        QImage picture(1000, 300, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        // QImage counts rows from the top, so the bottom 200 of 300 rows are y = 100 to 299.
        for (int y = 100; y < 300; ++y)
            for (int x = 0; x < 800; ++x)
                picture.setPixelColor(x, y, Qt::red);
        // Fractions are cut off, not rounded: the rectangle becomes (0, 0, 800, 200), while
        // rounding would give (1, 0, 801, 201).
        auto result = TextureScaler::crop(picture, QRectF(0.9, 0.2, 800.7, 200.9));
        QVERIFY(std::holds_alternative<QImage>(result));
        const QImage block = std::get<QImage>(result);
        QCOMPARE(block.size(), QSize(800, 200));
        QCOMPARE(block.pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(block.pixelColor(799, 199), QColor(Qt::red));

        // A block reaching outside the picture is an error and is not clipped: 300 + 800 exceeds
        // the width of 1000, and below 150 + 200 exceeds the height of 300.
        QVERIFY(
            std::holds_alternative<TextureScaler::CropError>(TextureScaler::crop(picture, QRectF(300, 0, 800, 200))));
        QVERIFY(
            std::holds_alternative<TextureScaler::CropError>(TextureScaler::crop(picture, QRectF(0, 150, 800, 200))));
    }

    // Trilinear: a fine checkerboard shrinks to its mean, not to one of its colours; a plain
    // colour stays itself; between two mip levels the result blends them.
    void trilinearScaling()
    {
        QImage board(256, 64, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 256; ++x)
                board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        const QImage small = wait(TextureScaler::scaled(tasks, board, 16, 4, FilterMode::Trilinear));
        QCOMPARE(small.size(), QSize(16, 4));
        // The mean of 0 and 255 is 127.5; the tolerance of 2 leaves room for rounding.
        QVERIFY(qAbs(qRed(small.pixel(5, 2)) - 128) <= 2);
        // Point sampling takes over single source pixels, so the same board can only give pure
        // black or white.
        const QImage point = TextureScaler::scaleImage(board, 16, 4, FilterMode::Point);
        QVERIFY(qRed(point.pixel(5, 2)) == 0 || qRed(point.pixel(5, 2)) == 255);

        QImage plain(300, 191, QImage::Format_ARGB32_Premultiplied);
        plain.fill(QColor(40, 80, 120));
        const QImage strip = TextureScaler::scaleImage(plain, 30, 6, FilterMode::Trilinear);
        QCOMPARE(strip.pixelColor(12, 3), QColor(40, 80, 120));

        // Left half black, right half white, shrunk 3x: level 1 and level 2 blend at the seam.
        QImage halves(96, 8, QImage::Format_ARGB32_Premultiplied);
        // The seam at x = 48 falls at 48 / 3 = 16 in the result, between pixels 15 and 16. Those
        // two may pick up the other side's colour, while the outermost pixels must stay pure.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 96; ++x)
                halves.setPixel(x, y, x < 48 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        const QImage third = TextureScaler::scaleImage(halves, 32, 3, FilterMode::Trilinear);
        QCOMPARE(qRed(third.pixel(0, 1)), 0);
        QCOMPARE(qRed(third.pixel(31, 1)), 255);
        QVERIFY(qRed(third.pixel(15, 1)) > 0 && qRed(third.pixel(16, 1)) < 255);
    }

    void scaleKeepsThePictureObject()
    {
        Picture picture;
        QImage image(800, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::green);
        picture.showOwned(image);
        // The address is kept to show that scaling replaces the content of the same QImage, so
        // pointers to it stay valid. One changed signal must announce the new size.
        const QImage *before = picture.image();
        QSignalSpy changed(&picture, &Picture::changed);
        QCoro::waitFor(TextureScaler::scale(tasks, &picture, 16, 4, FilterMode::Trilinear));
        QCOMPARE(picture.image(), before);
        QCOMPARE(picture.size(), QSize(16, 4));
        QCOMPARE(changed.size(), 1);
    }

    void badSizesAreErrors()
    {
        QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
        bool failed = false;
        // The closure needs a name: its captures live in the closure object, not in the coroutine,
        // and must last as long as the task does.
        auto attempt = [&]() -> QCoro::Task<> {
            try {
                co_await TextureScaler::scaled(tasks, image, 0, 4, FilterMode::Trilinear);
            } catch (const std::invalid_argument &) {
                failed = true;
            }
        };
        // A QCoro task starts running when it is called, so the size error is thrown and caught
        // before this line ends.
        auto running = attempt();
        QVERIFY(running.isReady());
        QVERIFY(failed);
    }

    // The placeholder is only referred to: freeing drops the reference, never the picture.
    void thePlaceholderIsNeverFreed()
    {
        QImage placeholder(4, 4, QImage::Format_ARGB32_Premultiplied);
        placeholder.fill(Qt::gray);
        Picture picture;
        picture.showShared(&placeholder);
        QVERIFY(picture.isPlaceholder() && !picture.showsOwnedPicture());
        picture.free();
        QVERIFY(picture.isEmpty());
        QCOMPARE(placeholder.pixelColor(0, 0), QColor(Qt::gray));
    }

    // Text grows and shrinks with the application font, measured in logical pixels.
    void textScaleFollowsTheApplicationFont_data()
    {
        QTest::addColumn<double>("points");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<double>("factor");
        // The factor is the font's size in pixels divided by 12: 9 pt at 96 dpi is 9 * 96 / 72 =
        // 12 px, hence 1. A size of -1 marks the unit a row does not use.
        QTest::addRow("the design's 9 pt at 96 dpi") << 9.0 << -1 << 96.0 << 1.0;
        QTest::addRow("12 pt") << 12.0 << -1 << 96.0 << 4.0 / 3.0;
        QTest::addRow("13 pt at 72 dpi") << 13.0 << -1 << 72.0 << 13.0 / 12.0;
        QTest::addRow("18 px") << -1.0 << 18 << 96.0 << 1.5;
        // 40 pt is about 53 px, a factor of 4.4 before the limit; 4 pt in the next row is about
        // 5.3 px, or 0.44.
        QTest::addRow("huge, held") << 40.0 << -1 << 96.0 << TextScale::MaximumFactor;
        QTest::addRow("tiny, held") << 4.0 << -1 << 96.0 << TextScale::MinimumFactor;
    }
    void textScaleFollowsTheApplicationFont()
    {
        QFETCH(double, points);
        QFETCH(int, pixels);
        QFETCH(double, dpi);
        QFETCH(double, factor);
        QFont font;
        // A QFont holds either a pixel size or a point size, and setting one unsets the other, so
        // only one is set.
        if (pixels > 0)
            font.setPixelSize(pixels);
        else
            font.setPointSizeF(points);
        QCOMPARE(TextScale::factorFor(font, dpi), factor);
    }

    // A change of the system's text size while the app runs reaches the screens.
    void textScaleFollowsAChangedFont()
    {
        // The application font is global, so it is kept here and put back below for the tests that
        // follow.
        const QFont before = QGuiApplication::font();
        TextScale scale;
        QSignalSpy changed(&scale, &TextScale::factorChanged);
        QFont larger = before;
        larger.setPixelSize(24);
        QGuiApplication::setFont(larger);
        // 24 px over the design's 12 px gives 2. No event loop runs in between, so the change has
        // to arrive during setFont itself.
        QCOMPARE(scale.factor(), 2.0);
        QCOMPARE(changed.size(), 1);
        QGuiApplication::setFont(before);
        QCOMPARE(changed.size(), 2);
    }
};

// Creates the application object before the slots run, which the font tests rely on.
QTEST_MAIN(TestUiHelpers)
#include "tst_ui_helpers.moc"
