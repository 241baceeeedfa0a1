#include "MemorySettingsStore.h"
#include "core/FrameLoop.h"
#include "flow/UserInterfaceManager.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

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
};

QTEST_MAIN(TestStartScreen)
#include "tst_startscreen.moc"
