#include "OfflineApp.h"
#include "WindowDriver.h"

#include "media/BufferedAudio.h"
#include "media/SynchronizedMultiAudio.h"
#include "audio/AudioClip.h"
#include "screens/CategoryEntry.h"
#include "screens/DescriptionPanel.h"
#include "screens/NavigationCanvas.h"
#include "screens/SelectMeditationPanel.h"
#include "session/CongratulationsCanvas.h"
#include "session/MeditationCanvas.h"
#include "ui/ObjectListModel.h"

#include <QAccessible>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "flow/QmlModules.h"

// Tried as a user would, through the real window: a meditation kept from its description while
// the server answers; the server stops; the app starts again on the same device with no server,
// lists what is on the device first, and the kept meditation plays to its end.
class TestOfflineWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<OfflineApp> app;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    WindowDriver driver;

    bool until(const std::function<bool()> &pred) { return app->f->runUntil(pred); }
    void openWindow()
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = driver.openMainWindow(*engine);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        app->f->keepDecodingFor([this] {
            QList<dz::AudioClip *> clips;
            if (auto *p = app->player())
                for (dz::BufferedAudio *slot : p->MultiAudio().Audios())
                    if (!slot->ClipWWW())
                        clips.append(slot->Clip());
            return clips;
        });
    }
    void closeWindow()
    {
        app->f->tp->beforeRender = {};
        engine.reset();
        window = nullptr;
        driver.setWindow(nullptr);
    }
    static QString accessibleDescription(QQuickItem *item)
    {
        QAccessibleInterface *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return iface ? iface->text(QAccessible::Description) : QString();
    }
    // Wholly inside the window: seen without scrolling.
    bool inView(QQuickItem *item) const
    {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return r.top() >= 0 && r.bottom() <= window->height();
    }

private slots:
    void cleanup()
    {
        if (app)
            closeWindow();
        app.reset();
    }

    void keptFromTheDescriptionPlaysAfterAnOfflineRestart()
    {
        app = std::make_unique<OfflineApp>();
        // This run the server answered the connection check.
        app->f->data->setOnline(true);
        QVERIFY(app->start());
        openWindow();
        dz::Meditation *g = app->f->meditation(QStringLiteral("G"));

        // Kept from its description.
        QVERIFY(until([&] { return driver.shown(QStringLiteral("entry-G")) != nullptr; }));
        QQuickItem *card = driver.shown(QStringLiteral("entry-G"));
        QVERIFY(!driver.shownIn(card, QStringLiteral("onDeviceMark")));
        QVERIFY(driver.click(card));
        QVERIFY(until([&] { return driver.shown(QStringLiteral("descriptionKeep")) != nullptr; }));
        app->f->advance(1.0); // the description has faded in
        QVERIFY(driver.click(QStringLiteral("descriptionKeep")));
        dz::Background *music = app->f->background(QStringLiteral("B2"));
        QVERIFY(until([&] {
            return app->description()->onDevice() && app->offline->IsOnDevice(music) &&
                QFileInfo::exists(g->CachedImagePath()) && QFileInfo::exists(g->CachedBackgroundImagePath());
        }));
        QCOMPARE(accessibleDescription(driver.shown(QStringLiteral("descriptionKeep"))),
                 QStringLiteral("On this device"));
        QVERIFY(driver.click(QStringLiteral("descriptionBack")));
        QVERIFY(until([&] {
            QQuickItem *shownCard = driver.shown(QStringLiteral("entry-G"));
            return shownCard && driver.shownIn(shownCard, QStringLiteral("onDeviceMark"));
        }));
        QCOMPARE(accessibleDescription(driver.shown(QStringLiteral("entry-G"))), QStringLiteral("On this device"));

        // The server stops; the app starts again on the same device.
        app->stopServer();
        closeWindow();
        QVERIFY(app->restart());
        QVERIFY(!app->f->data->Online());
        g = app->f->meditation(QStringLiteral("G")); // the new run's catalogue
        openWindow();

        // At once: the first row, in view without scrolling, is what is on the device.
        QVERIFY(until([&] { return driver.shown(QStringLiteral("onDeviceRow")) != nullptr; }));
        QQuickItem *row = driver.shown(QStringLiteral("onDeviceRow"));
        QVERIFY(until([&] { return driver.shownIn(row, QStringLiteral("entry-G")) != nullptr; }));
        card = driver.shownIn(row, QStringLiteral("entry-G"));
        QVERIFY(inView(card));
        QVERIFY(driver.shownIn(card, QStringLiteral("onDeviceMark")));
        auto *home = app->navigation()->homePanel();
        QCOMPARE(home->rows()->childrenOf<dz::CategoryEntry>().first(), home->OnDeviceCategory());

        // And it plays to its end from the device.
        QVERIFY(driver.click(card));
        QVERIFY(until([&] { return driver.shown(QStringLiteral("descriptionPlay")) != nullptr; }));
        app->f->advance(1.0);
        QCOMPARE(app->description()->keepText(), QStringLiteral("On this device"));
        QVERIFY(driver.click(QStringLiteral("descriptionPlay")));
        QVERIFY(until([&] { return app->player() && app->player()->MultiAudio().Playing(); }));
        QVERIFY(until([&] { return app->ui->congratulations() && app->ui->congratulations()->isVisible(); }));
        QCOMPARE(app->f->account->Achievements().NewSessions, 1);
        // Kept: the file outlives the session.
        QVERIFY(QFileInfo::exists(g->CachedAudioPath()));
    }
};

QTEST_MAIN(TestOfflineWindow)
#include "tst_offline_window.moc"
