/*
 * Plays an unguided piece from a fake server into its cache file, then cleans up and checks
 * whether that file is still on disk. The catalogue is loaded through DataManager first, because
 * both the piece and the CatalogueKeptAudioFiles handed to the BufferedAudio come from it. Both
 * rows use the same catalogue with one background, so only the file name of the piece decides the
 * outcome.
 */
#include "MediaTestSupport.h"

#include "media/BufferedAudio.h"
#include "catalogue/CatalogueKeptAudioFiles.h"
#include "catalogue/DataManager.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using dz::BufferedAudio;
using dz::DataManager;
using nlohmann::json;

// An unguided piece shares its cache file with the background track of the same name; the
// background is always kept, so cleaning up after the piece must leave the file in place.
class TestKeptAudioFiles : public QObject {
    Q_OBJECT

private slots:
    void cleanupLeavesFilesOfKeptTracks_data()
    {
        QTest::addColumn<QString>("meditation");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("fileRemains");
        QTest::newRow("shares the background's file") << "rainPiece"
                                                      << "rain" << true;
        // No background is called waves, so nothing else claims this file and Cleanup removes it.
        QTest::newRow("a file of its own") << "wavesPiece"
                                           << "waves" << false;
    }
    void cleanupLeavesFilesOfKeptTracks()
    {
        QFETCH(QString, meditation);
        QFETCH(QString, fileName);
        QFETCH(bool, fileRemains);
        const QByteArray mp3 = FakeAudioDecoder::clip(3.0);
        MediaTestPlatform tp;
        const json catalogue = {
            {"Meditations",
             {{{"id", "rainPiece"}, {"categories", {"MUSIC"}}, {"categoriesOrder", {0}}, {"fileName", "rain"}},
              {{"id", "wavesPiece"}, {"categories", {"MUSIC"}}, {"categoriesOrder", {0}}, {"fileName", "waves"}}}},
            {"Backgrounds", {{{"id", "rain"}, {"fileName", "rain"}}}}};
        tp.http.on("GET", "/ping", FakeReply{});
        // The catalogue travels as a string inside the reply: catalogue.dump() makes the inner
        // text and the outer dump() escapes it.
        tp.http.on(
            "GET", "/data/retrieve",
            FakeReply{.body = QByteArray::fromStdString(
                          json{{"appData", {{"id", "d"}, {"version", "1"}, {"json", catalogue.dump()}}}}.dump())});
        tp.http.on("GET", "/quietfern-audio/backgrounds/" + fileName + ".mp3", FakeReply{.body = mp3});
        DataManager data(tp.platform());
        QVERIFY(runTask(tp.loop, data.Initialize()).value_or(false));
        dz::Meditation *piece = data.GetMeditation(meditation);
        // The piece must not ask to be cached itself, so that a file left behind can only be put
        // down to the background.
        QVERIFY(piece && piece->IsUnguided() && !piece->ShouldCache());
        const QString path = piece->CachedAudioPath();
        QVERIFY(!path.isEmpty());

        dz::CatalogueKeptAudioFiles kept(data);
        BufferedAudio slot(tp.platform(), &kept);
        QVERIFY(runTask(tp.loop, slot.Initialize(piece, true, false)).value_or(false));
        // Seeing the file first gives the waves row its meaning: a file never written would be
        // missing after Cleanup too.
        QVERIFY(spinUntil(tp.loop, [&] { return QFileInfo::exists(path); }));
        slot.Cleanup();
        QCOMPARE(QFileInfo::exists(path), fileRemains);
    }
};

QTEST_GUILESS_MAIN(TestKeptAudioFiles)
#include "tst_keptaudiofiles.moc"
