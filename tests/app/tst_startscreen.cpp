#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(DuzuzudaPlugin)
Q_IMPORT_QML_PLUGIN(Duzuzuda_RemindersPlugin)

class TestStartScreen : public QObject {
    Q_OBJECT
private slots:
    void rendersAFrame()
    {
        QQmlApplicationEngine engine;
        engine.load(QUrl(QStringLiteral("qrc:/Duzuzuda/Main.qml")));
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
    }
};

QTEST_MAIN(TestStartScreen)
#include "tst_startscreen.moc"
