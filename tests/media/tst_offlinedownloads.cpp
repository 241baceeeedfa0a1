/*
 * Tests keeping a track's audio for offline use: marking it starts a background download,
 * unmarking it stops the download or deletes the file. The mark lives on the track, the file on
 * disk, and progress and failure in the download object under the track's id, so the tests check
 * that the three agree. Replies are throttled to make a half-done download visible, and until()
 * moves the virtual clock until a condition holds. makeDownloads() stands for a new run of the
 * program.
 */
#include "MediaTestSupport.h"

#include "protocol/KeptAudioFiles.h"
#include "media/OfflineDownloads.h"

#include <QSignalSpy>
#include <QtTest>

using dz::OfflineDownloads;

// Lets a FakeReply be a column of a test's data table.
Q_DECLARE_METATYPE(FakeReply)

namespace {
const QString kUrl = QStringLiteral("https://content.test/quietfern-audio/meditations/calm.mp3");

struct KeptPaths : dz::KeptAudioFiles {
    bool IsAudioFileKept(const QString &path) const override { return paths.contains(path); }
    QSet<QString> paths;
};
} // namespace

class TestOfflineDownloads : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestPlatform> tp;
    KeptPaths kept;
    std::unique_ptr<OfflineDownloads> downloads;
    std::unique_ptr<FakeTrack> track;
    QString path;
    QByteArray body;

    // Frames of virtual time until the condition holds; file writes land off the main loop.
    bool until(const std::function<bool()> &pred, double virtualSeconds = 60.0)
    {
        const double end = tp->loop.realtime() + virtualSeconds;
        // The condition is tested before the first step, so one that holds already costs no time.
        // Running out of time returns false, which some tests use to show that something does not
        // happen. processEvents() delivers what other threads have queued.
        while (!pred()) {
            if (tp->loop.realtime() > end)
                return false;
            tp->loop.step();
            QCoreApplication::processEvents();
        }
        return true;
    }
    // The new object is built before the old one is destroyed, so a test that needs the old one
    // gone first resets it itself.
    void makeDownloads() { downloads = std::make_unique<OfflineDownloads>(tp->platform(), &kept); }

private slots:
    void init()
    {
        tp = std::make_unique<TestPlatform>();
        path = tp->dataDir.filePath(QStringLiteral("meditations/audio/calm.mp3"));
        track = std::make_unique<FakeTrack>(QStringLiteral("calm"), kUrl, path, false);
        // 204800 bytes; the tests that throttle to a tenth of the size per second thus need ten
        // virtual seconds.
        body = QByteArray(200 * 1024, 'a');
        kept.paths.clear();
        makeDownloads();
    }
    void cleanup()
    {
        // The downloads work on the track and the platform, so they go first.
        downloads.reset();
        track.reset();
        tp.reset();
    }

    void markingDownloadsInTheBackgroundWithProgress()
    {
        tp->http.on("GET", kUrl, FakeReply{.body = body, .bytesPerSecond = body.size() / 10.0});
        QSignalSpy changed(downloads.get(), &OfflineDownloads::changed);
        QVERIFY(downloads->Toggle(track.get()));
        QVERIFY(track->shouldCache);
        QVERIFY(downloads->IsDownloading(QStringLiteral("calm")));
        // About four seconds in; the upper limit on the next line shows that the download was
        // caught under way rather than at its end.
        QVERIFY(until([&] { return downloads->Progress(QStringLiteral("calm")) >= 0.4; }));
        QVERIFY(downloads->Progress(QStringLiteral("calm")) < 0.9);
        // Nothing at the path until the whole body is there.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(until([&] { return !downloads->IsDownloading(QStringLiteral("calm")); }));
        QVERIFY(downloads->IsOnDevice(track.get()));
        QCOMPARE(tp->dataDir.readBytes(path).value_or(QByteArray()), body);
        QVERIFY(!downloads->Failed(QStringLiteral("calm")));
        QVERIFY(track->shouldCache);
        QVERIFY(changed.count() >= 3);
    }

    void markingAFileAlreadyThereDownloadsNothing()
    {
        QVERIFY(tp->dataDir.writeBytes(path, body));
        QVERIFY(downloads->Toggle(track.get()));
        QVERIFY(!downloads->IsDownloading(QStringLiteral("calm")));
        QCOMPARE(tp->http.requests().size(), 0);
        QVERIFY(downloads->IsOnDevice(track.get()));
    }

    void unmarkingDeletesTheFileUnlessSomethingUsesIt_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("sharedWithKeptTrack");
        QTest::addColumn<bool>("stays");
        QTest::addRow("unused") << false << false << false;
        QTest::addRow("a session plays it") << true << false << true;
        QTest::addRow("a kept track shares it") << false << true << true;
    }
    void unmarkingDeletesTheFileUnlessSomethingUsesIt()
    {
        QFETCH(bool, playing);
        QFETCH(bool, sharedWithKeptTrack);
        QFETCH(bool, stays);
        tp->http.on("GET", kUrl, FakeReply{.body = body});
        QVERIFY(downloads->Toggle(track.get()));
        QVERIFY(until([&] { return downloads->IsOnDevice(track.get()); }));
        // The predicate captures the test's locals by reference, so it must not be asked after
        // this test has returned.
        downloads->setInUse([&](const QString &p) { return playing && p == path; });
        if (sharedWithKeptTrack)
            kept.paths.insert(path);
        // The mark goes off in each case; only the file depends on who else uses it.
        QVERIFY(!downloads->Toggle(track.get()));
        QVERIFY(!track->shouldCache);
        QCOMPARE(QFileInfo::exists(path), stays);
    }

    void unmarkingDuringTheDownloadStopsIt()
    {
        tp->http.on("GET", kUrl, FakeReply{.body = body, .bytesPerSecond = body.size() / 10.0});
        QVERIFY(downloads->Toggle(track.get()));
        QVERIFY(until([&] { return downloads->Progress(QStringLiteral("calm")) > 0.2; }));
        QVERIFY(!downloads->Toggle(track.get()));
        QVERIFY(!downloads->IsDownloading(QStringLiteral("calm")));
        // About eight seconds of body are left, so the request can be gone within five only if it
        // was cancelled.
        QVERIFY(until([&] { return tp->http.pending() == 0; }, 5.0));
        // Past the time the whole body would have taken: nothing landed, no partial file.
        QVERIFY(!until([&] { return QFileInfo::exists(path); }, 15.0));
        // Looks at the whole folder, since a partial file could have another name than the path.
        QVERIFY(QDir(QFileInfo(path).path()).entryList(QDir::Files).isEmpty());
        QVERIFY(!downloads->Failed(QStringLiteral("calm")));
    }

    void aFailedDownloadTakesTheMarkOffAndSaysSo_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<FakeReply>("reply");
        QTest::addRow("no address (server unreachable)") << QString() << FakeReply{};
        QTest::addRow("not found") << kUrl << FakeReply{.status = 404, .body = "missing"};
        QTest::addRow("transport error") << kUrl << FakeReply{.transportError = true};
        QTest::addRow("network lost mid-body")
            << kUrl << FakeReply{.body = body, .bytesPerSecond = body.size() / 10.0, .failAfterBytes = 50000};
        // A successful answer without bytes counts as a failure too, not as an empty file.
        QTest::addRow("empty body") << kUrl << FakeReply{.body = QByteArray()};
    }
    void aFailedDownloadTakesTheMarkOffAndSaysSo()
    {
        QFETCH(QString, url);
        QFETCH(FakeReply, reply);
        track->url = url;
        tp->http.on("GET", kUrl, reply);
        // The press is accepted even when no address is known; the failure comes later and takes
        // the mark off again.
        QVERIFY(downloads->Toggle(track.get()));
        QVERIFY(until([&] { return !downloads->IsDownloading(QStringLiteral("calm")); }));
        QVERIFY(downloads->Failed(QStringLiteral("calm")));
        QVERIFY(!track->shouldCache);
        QVERIFY(!QFileInfo::exists(path));
        // The next press tries again and clears the failure.
        tp->http.reset();
        track->url = kUrl;
        tp->http.on("GET", kUrl, FakeReply{.body = body});
        QVERIFY(downloads->Toggle(track.get()));
        // The old failure is cleared at the press, before the new download has ended.
        QVERIFY(!downloads->Failed(QStringLiteral("calm")));
        QVERIFY(until([&] { return downloads->IsOnDevice(track.get()); }));
        QVERIFY(track->shouldCache);
    }

    // The mark flipped by another control (the player's keep button): marking there answers
    // the failure said here, unmarking there stops the download here and leaves no file.
    void aMarkFlippedElsewhereIsTakenUp()
    {
        track->url = QString();
        QVERIFY(downloads->Toggle(track.get()));
        QVERIFY(until([&] { return !downloads->IsDownloading(QStringLiteral("calm")); }));
        QVERIFY(downloads->Failed(QStringLiteral("calm")));
        QSignalSpy changed(downloads.get(), &OfflineDownloads::changed);
        // This flips the mark on the track itself; the downloads are told of it separately through
        // MarkChanged().
        QVERIFY(track->ToggleCacheState());
        downloads->MarkChanged(QStringLiteral("calm"), true);
        QVERIFY(!downloads->Failed(QStringLiteral("calm")));
        QCOMPARE(changed.count(), 1);

        // The mark is taken off again so that the next Toggle() switches it on.
        QVERIFY(!track->ToggleCacheState());
        downloads->MarkChanged(QStringLiteral("calm"), false);
        track->url = kUrl;
        tp->http.on("GET", kUrl, FakeReply{.body = body, .bytesPerSecond = body.size() / 10.0});
        QVERIFY(downloads->Toggle(track.get()));
        QVERIFY(until([&] { return downloads->Progress(QStringLiteral("calm")) > 0.2; }));
        QVERIFY(!track->ToggleCacheState());
        downloads->MarkChanged(QStringLiteral("calm"), false);
        QVERIFY(!downloads->IsDownloading(QStringLiteral("calm")));
        QVERIFY(!until([&] { return QFileInfo::exists(path); }, 15.0));
    }

    // A file that lands or goes is told by its path, for the marks of the lists.
    void filesThatLandOrGoAreTold()
    {
        tp->http.on("GET", kUrl, FakeReply{.body = body});
        QSignalSpy files(downloads.get(), &OfflineDownloads::audioFileChanged);
        QVERIFY(downloads->Toggle(track.get()));
        QVERIFY(until([&] { return downloads->IsOnDevice(track.get()); }));
        // The file can be on disk before its signal is delivered, so the signal is waited for on
        // its own.
        QVERIFY(until([&] { return files.count() == 1; }));
        QCOMPARE(files.takeFirst().at(0).toString(), path);
        QVERIFY(!downloads->Toggle(track.get()));
        // The signal for a deletion comes within Toggle() itself, so no waiting is needed;
        // takeFirst() has emptied the spy, and the one entry is the new one.
        QCOMPARE(files.count(), 1);
        QCOMPARE(files.takeFirst().at(0).toString(), path);
    }

    void aKeptFileSurvivesARestart()
    {
        tp->http.on("GET", kUrl, FakeReply{.body = body});
        QVERIFY(downloads->Toggle(track.get()));
        QVERIFY(until([&] { return downloads->IsOnDevice(track.get()); }));
        // A new run: the mark is the catalogue's (here the track's), the file is still there.
        makeDownloads();
        // Forgets the first run's request, so that the count below covers the new run alone.
        tp->http.clear();
        downloads->Resume(track.get());
        QVERIFY(!downloads->IsDownloading(QStringLiteral("calm")));
        QVERIFY(downloads->IsOnDevice(track.get()));
        QCOMPARE(tp->http.requests().size(), 0);
    }

    void aDownloadCutByQuittingResumesAtTheNextRun()
    {
        tp->http.on("GET", kUrl, FakeReply{.body = body, .bytesPerSecond = body.size() / 10.0});
        QVERIFY(downloads->Toggle(track.get()));
        QVERIFY(until([&] { return downloads->Progress(QStringLiteral("calm")) > 0.2; }));
        // Destroying the object drops the request but, unlike unmarking or a failure, leaves the
        // mark on. With the mark still on, Resume() starts the download again.
        downloads.reset();
        QVERIFY(until([&] { return tp->http.pending() == 0; }, 5.0));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(track->shouldCache);
        makeDownloads();
        downloads->Resume(track.get());
        QVERIFY(downloads->IsDownloading(QStringLiteral("calm")));
        QVERIFY(until([&] { return downloads->IsOnDevice(track.get()); }));
        QCOMPARE(tp->dataDir.readBytes(path).value_or(QByteArray()), body);
    }
};

QTEST_GUILESS_MAIN(TestOfflineDownloads)
#include "tst_offlinedownloads.moc"
