#include "SessionTestSupport.h"

#include "session/MeditationCanvas.h"
#include "session/MprisService.h"

#include "media/SynchronizedMultiAudio.h"

#include <QtTest>

// With no session bus the player still plays; the controls are off and say so once.
class TestMprisNoBus : public QObject {
    Q_OBJECT
private slots:
    void noSessionBusIsLoggedOnceAndTheSessionGoesOn()
    {
        SessionFixture f;
        dz::MeditationCanvas canvas(f.platform(), f.data.get(), f.account.get(), f.fetchImage);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^no session bus")));
        auto *first = new dz::MprisService(&canvas);
        auto *second = new dz::MprisService(&canvas); // logs nothing more
        QVERIFY(!first->registered() && !second->registered());
        canvas.Initialize(f.meditation(QStringLiteral("U")), nullptr);
        QVERIFY(f.runUntil([&] { return canvas.MultiAudio().Playing(); }));
    }
};

QTEST_MAIN(TestMprisNoBus)
#include "tst_mpris_nobus.moc"
