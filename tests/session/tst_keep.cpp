#include "OfflineApp.h"

#include "media/DownloadTrackButton.h"
#include "media/SynchronizedMultiAudio.h"
#include "screens/DescriptionPanel.h"
#include "screens/NavigationCanvas.h"
#include "session/MeditationCanvas.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

using dz::DescriptionPanel;

// The description's keep toggle and the player's keep button are two controls of one mark:
// what one does, the other shows, on the virtual clock with the real screen flow.
class TestKeep : public QObject {
    Q_OBJECT

    std::unique_ptr<OfflineApp> app;

    bool untilDone(DescriptionPanel *panel)
    {
        return app->f->runUntil([&] {
            QCoreApplication::processEvents();
            return !panel->keepDownloading();
        });
    }

private slots:
    void init()
    {
        app = std::make_unique<OfflineApp>();
        QVERIFY(app->start());
    }
    void cleanup() { app.reset(); }

    // A download that failed said so; the player's button then kept the meditation (its slot
    // brought the file): the description says it is on the device, not that it failed.
    void aFailureSaidIsAnsweredByThePlayersButton()
    {
        dz::Meditation *g = app->f->meditation(QStringLiteral("G"));
        app->ui->ShowMeditationDescription(g->id);
        DescriptionPanel *panel = app->description();
        app->stopServer();
        panel->toggleKeep();
        QVERIFY(untilDone(panel));
        QVERIFY(panel->keepFailed() && !panel->kept());

        app->startServer();
        panel->play();
        QVERIFY(app->f->runUntil([&] { return app->player() && app->player()->MultiAudio().Playing(); }));
        QVERIFY(app->f->runUntil([&] {
            QCoreApplication::processEvents();
            return QFileInfo::exists(g->CachedAudioPath());
        }));
        QSignalSpy told(panel, &DescriptionPanel::keepChanged);
        app->player()->PressDownloadButton();
        QVERIFY(app->player()->DownloadIconKept() && app->player()->DownloadedCheckMark());
        QVERIFY(told.count() > 0);
        QVERIFY(panel->kept() && !panel->keepFailed() && panel->onDevice());
        QCOMPARE(panel->keepText(), QStringLiteral("On this device"));

        app->ui->CloseMeditation();
        QVERIFY(app->f->runUntil([&] { return !app->player(); }));
        app->ui->ShowMeditationDescription(g->id);
        QCOMPARE(panel->keepText(), QStringLiteral("On this device"));
        QVERIFY(QFileInfo::exists(g->CachedAudioPath()));
    }

    // The description's download was under way when the player's button took the mark off:
    // it stops, and once the session is closed no file is left behind.
    void theDescriptionsDownloadStopsWhenThePlayerUnmarks()
    {
        auto &http = app->f->tp->http;
        const QString voice = app->f->tp->config.contentHost + QStringLiteral("/quietfern-audio/meditations/g.mp3");
        // The description's request comes in slowly; the player's slot gets the next reply, at once.
        http.reset();
        http.on("GET", voice, FakeReply{.body = app->f->voiceMp3, .bytesPerSecond = app->f->voiceMp3.size() / 300.0});
        app->f->scriptServer();
        dz::Meditation *g = app->f->meditation(QStringLiteral("G"));
        app->ui->ShowMeditationDescription(g->id);
        DescriptionPanel *panel = app->description();
        panel->toggleKeep();
        QVERIFY(app->f->runUntil([&] { return panel->keepProgress() > 0.1; }));
        QVERIFY(panel->kept() && panel->keepDownloading());

        panel->play();
        QVERIFY(app->f->runUntil([&] { return app->player() && app->player()->MultiAudio().Playing(); }));
        QVERIFY(app->player()->DownloadIconKept());
        QVERIFY(panel->keepDownloading());
        app->player()->PressDownloadButton();
        QVERIFY(!app->player()->DownloadIconKept());
        QVERIFY(!panel->kept() && !panel->keepDownloading());
        app->ui->CloseMeditation();
        QVERIFY(app->f->runUntil([&] { return !app->player(); }));
        QVERIFY(!QFileInfo::exists(g->CachedAudioPath()));
        // Long past the time the slow body would have taken.
        app->f->advance(320);
        QCoreApplication::processEvents();
        QVERIFY(!QFileInfo::exists(g->CachedAudioPath()));
        app->ui->ShowMeditationDescription(g->id);
        QCOMPARE(panel->keepText(), QStringLiteral("Keep on this device"));
    }
};

QTEST_MAIN(TestKeep)
#include "tst_keep.moc"
