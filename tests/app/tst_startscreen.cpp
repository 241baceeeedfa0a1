#include "App.h"
#include "MemorySettingsStore.h"
#include "catalogue/DataManager.h"
#include "common/AppOptions.h"
#include "core/ApplicationLoader.h"
#include "core/FrameLoop.h"
#include "flow/UserInterfaceManager.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

#include "flow/QmlModules.h"

class TestStartScreen : public QObject {
    Q_OBJECT
private slots:
    // The window opens on the splash, drawn, and nothing ticks while it waits.
    void rendersTheSplash()
    {
        dz::FrameLoop loop(dz::FrameLoop::Mode::Manual);
        MemorySettingsStore settings;
        dz::ScreenServices services;
        services.frames = &loop;
        services.settings = &settings;
        dz::UserInterfaceManager screens(services);
        QVERIFY(QCoro::waitFor(screens.Initialize()));

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.load(QUrl(QStringLiteral("qrc:/Duzuzuda/Flow/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QImage frame = window->grabWindow();
        QVERIFY(!frame.isNull());
        QCOMPARE(frame.size(), window->size() * window->devicePixelRatio());
        // Not a blank frame: the gradient and the title give many distinct colours.
        QSet<QRgb> colours;
        for (int y = 0; y < frame.height(); y += 7)
            for (int x = 0; x < frame.width(); x += 7)
                colours.insert(frame.pixel(x, y));
        QVERIFY2(colours.size() > 20, qPrintable(QStringLiteral("only %1 colours").arg(colours.size())));
        QCOMPARE(loop.holds(), 0);
    }

    // The app's own start: the window opens on the splash while the other managers wait; they
    // start once its first frame is on screen, or after a while when the window is not shown.
    void theManagersStartBehindTheSplash_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addRow("window shown") << true;
        QTest::addRow("window hidden at once") << false;
    }
    void theManagersStartBehindTheSplash()
    {
        QFETCH(bool, shown);
        QTemporaryDir device;
        QStringList args{QStringLiteral("--offline"), QStringLiteral("--data-dir"), device.path()};
        dz::AppOptions options;
        QVERIFY(!dz::AppOptions::parse(args, options, false));
        dz::App app(options);
        QQuickWindow *window = QCoro::waitFor(app.start());
        QVERIFY(window);
        // Frames are counted as the render thread swaps them, before this thread hears of them.
        std::atomic<int> frames = 0;
        connect(
            window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; }, Qt::DirectConnection);
        if (!shown)
            window->hide();

        auto *flow = dz::UserInterfaceManager::Instance;
        QVERIFY(flow && flow->splash());
        QVERIFY(!dz::DataManager::Instance);
        QVERIFY(!dz::ApplicationLoader::Instance->isLoaded());

        QTRY_VERIFY_WITH_TIMEOUT(dz::DataManager::Instance, 10000);
        const int framesBeforeStart = frames;
        if (shown)
            QVERIFY(framesBeforeStart > 0);
        else
            QCOMPARE(framesBeforeStart, 0);
        // They start all together, behind the splash, and the flow goes on from there.
        QTRY_VERIFY_WITH_TIMEOUT(dz::ApplicationLoader::Instance->isLoaded(), 30000);
        QVERIFY(!dz::ApplicationLoader::Instance->hasFailed());
        QTRY_VERIFY_WITH_TIMEOUT(!flow->splash() && flow->welcome() && flow->welcome()->isVisible(), 30000);
    }
};

QTEST_MAIN(TestStartScreen)
#include "tst_startscreen.moc"
