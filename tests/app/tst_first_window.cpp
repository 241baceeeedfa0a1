#include "MemorySettingsStore.h"
#include "StandInScreens.h"
#include "WindowDriver.h"
#include "core/FrameLoop.h"
#include "flow/UserInterfaceManager.h"
#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "flow/QmlModules.h"

using dz::WindowPlacement;

// Where the app's window opens: on a laptop screen of 1280 x 800 (the offscreen screen is set
// to that size below), at any scale factor, and where the user left it.
class TestFirstWindow : public QObject {
    Q_OBJECT

    // The real window of the app, placed as the app places it.
    struct OpenWindow {
        dz::FrameLoop loop{dz::FrameLoop::Mode::Manual};
        std::unique_ptr<dz::UserInterfaceManager> screens;
        QQmlApplicationEngine engine;
        WindowDriver driver;
        QQuickWindow *window = nullptr;

        explicit OpenWindow(MemorySettingsStore &settings)
        {
            dz::ScreenServices services;
            services.frames = &loop;
            services.settings = &settings;
            screens = std::make_unique<dz::UserInterfaceManager>(services, dz::withStandIns({}));
            QCoro::waitFor(screens->Initialize());
            window = driver.openMainWindow(engine, &settings);
        }
    };

    static QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

private slots:
    // A screen in device pixels at a scale factor is, to Qt, a logical screen that much smaller.
    void theFirstWindowFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("panel"); // the desktop's own bar, taken from the available area
        QTest::addColumn<bool>("phoneSized");
        QTest::addRow("laptop 1280x800") << QSize(1280, 800) << 1.0 << 32 << false;
        QTest::addRow("laptop 1280x800 no panel") << QSize(1280, 800) << 1.0 << 0 << false;
        QTest::addRow("1280x1024 at scale 2") << QSize(1280, 1024) << 2.0 << 0 << false;
        QTest::addRow("1920x1080") << QSize(1920, 1080) << 1.0 << 48 << true;
        QTest::addRow("1920x1080 at 1.5") << QSize(1920, 1080) << 1.5 << 0 << false;
        QTest::addRow("3840x2160 at 2") << QSize(3840, 2160) << 2.0 << 32 << true;
        QTest::addRow("2560x1600 at 1.25") << QSize(2560, 1600) << 1.25 << 40 << true;
        QTest::addRow("phone 360x640") << QSize(360, 640) << 1.0 << 0 << false;
        QTest::addRow("tiny 300x400") << QSize(300, 400) << 1.0 << 0 << false;
    }
    void theFirstWindowFitsTheScreen()
    {
        QFETCH(QSize, screen);
        QFETCH(double, scale);
        QFETCH(int, panel);
        QFETCH(bool, phoneSized);
        const QRect available(0, panel, int(screen.width() / scale), int(screen.height() / scale) - panel);
        const QRect window = WindowPlacement::firstGeometry(available);
        QVERIFY2(available.contains(window),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(window.x())
                                .arg(window.y())
                                .arg(window.width())
                                .arg(window.height())));
        // Room for the title bar above the window on a screen of a usual height.
        if (available.height() >= 480)
            QVERIFY(window.top() - available.top() >= 24);
        QVERIFY(window.width() <= WindowPlacement::PhoneSize.width());
        QVERIFY(window.height() <= WindowPlacement::PhoneSize.height());
        // Phone-shaped: taller than wide wherever the screen is.
        QVERIFY(window.height() > window.width());
        if (phoneSized)
            QCOMPARE(window.size(), WindowPlacement::PhoneSize);
        const QSize minimum = WindowPlacement::minimumFor(window);
        QVERIFY(minimum.width() <= window.width() && minimum.height() <= window.height());
    }

    void aRememberedWindowComesBackOnlyWhereItFits_data()
    {
        QTest::addColumn<QRect>("remembered");
        QTest::addColumn<bool>("kept");
        QTest::addRow("on the laptop") << QRect(100, 60, 500, 700) << true;
        QTest::addRow("on the second screen") << QRect(1400, 100, 600, 900) << true;
        QTest::addRow("across both screens") << QRect(1000, 100, 600, 600) << false;
        QTest::addRow("taller than the laptop") << QRect(100, 0, 390, 844) << false;
        QTest::addRow("on a screen unplugged") << QRect(4000, 0, 390, 700) << false;
    }
    void aRememberedWindowComesBackOnlyWhereItFits()
    {
        QFETCH(QRect, remembered);
        QFETCH(bool, kept);
        const QRect laptop(0, 0, 1280, 800);
        const QList<QRect> screens{laptop, QRect(1280, 0, 1920, 1080)};
        const QRect placed = WindowPlacement::place(remembered, screens, laptop);
        QCOMPARE(placed, kept ? remembered : WindowPlacement::firstGeometry(laptop));
    }

    // The real window on the 1280 x 800 screen: it fits, and a run later it is where it was left.
    void theAppWindowFitsAndIsRemembered()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1280, 800));
        MemorySettingsStore settings;
        QRect moved;
        {
            OpenWindow first(settings);
            QVERIFY(first.window);
            QVERIFY(QTest::qWaitForWindowExposed(first.window));
            QVERIFY2(screenArea().contains(first.window->geometry()),
                     qPrintable(QStringLiteral("%1x%2").arg(first.window->width()).arg(first.window->height())));
            QVERIFY(first.window->minimumHeight() <= first.window->height());
            // The user makes it larger and moves it; the app quits.
            moved = QRect(200, 60, 600, 700);
            first.window->setGeometry(moved);
            QTRY_COMPARE_WITH_TIMEOUT(first.window->geometry(), moved, 5000);
            QMetaObject::invokeMethod(qApp, "aboutToQuit");
        }
        {
            OpenWindow again(settings);
            QVERIFY(again.window);
            QVERIFY(QTest::qWaitForWindowExposed(again.window));
            QCOMPARE(again.window->geometry(), moved);
        }
        // A window left where no screen is any more opens afresh on this one.
        WindowPlacement::remember(settings, QRect(3000, 200, 600, 700));
        OpenWindow elsewhere(settings);
        QVERIFY(elsewhere.window);
        QVERIFY(QTest::qWaitForWindowExposed(elsewhere.window));
        QVERIFY(screenArea().contains(elsewhere.window->geometry()));
    }

    // Ctrl+Q closes the window as its close button does: the app quits, and the next run opens
    // the window where this one was; a maximised window leaves the place it had before in the
    // settings. (The app's own event loop runs here, so the quit is Qt's.)
    void ctrlQClosesTheWindowAndItsPlaceIsKept_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::addRow("moved and resized") << false;
        QTest::addRow("maximised") << true;
    }
    void ctrlQClosesTheWindowAndItsPlaceIsKept()
    {
        QFETCH(bool, maximised);
        MemorySettingsStore settings;
        const QRect before(120, 60, 420, 700);
        WindowPlacement::remember(settings, before);
        const QRect moved(240, 80, 560, 680);
        {
            OpenWindow open(settings);
            QVERIFY(open.window);
            open.window->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(open.window));
            QCOMPARE(open.window->geometry(), before);
            open.window->setGeometry(moved);
            QTRY_COMPARE_WITH_TIMEOUT(open.window->geometry(), moved, 5000);
            if (maximised) {
                open.window->showMaximized();
                QTRY_COMPARE_WITH_TIMEOUT(open.window->visibility(), QWindow::Maximized, 5000);
            }
            bool quit = false;
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, open.window, [&quit] { quit = true; });
            QTimer::singleShot(0, open.window,
                               [&open] { QTest::keyClick(open.window, Qt::Key_Q, Qt::ControlModifier); });
            // A deadline, should the key not quit the app.
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&deadline, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
            deadline.start(20000);
            QCOMPARE(QCoreApplication::exec(), 0);
            QVERIFY(quit);
            QVERIFY(!open.window->isVisible());
        }
        const QRect kept = maximised ? before : moved;
        QCOMPARE(WindowPlacement::remembered(settings), std::optional<QRect>(kept));
        OpenWindow again(settings);
        QVERIFY(again.window);
        QVERIFY(QTest::qWaitForWindowExposed(again.window));
        QCOMPARE(again.window->geometry(), kept);
    }
};

int main(int argc, char **argv)
{
    // One offscreen screen of a laptop's size.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 800,
                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=%1").arg(config).toLocal8Bit());
    QGuiApplication app(argc, argv);
    TestFirstWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_first_window.moc"
