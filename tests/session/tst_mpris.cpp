/*
 * Controls a playing MeditationCanvas through MprisService over the session bus, and checks both
 * what a desktop can read and what its calls do to the player. call() sends a message and turns
 * the event loop until the reply is there; player() and the property readers are built on it.
 * init() makes a canvas with its service and waits until the session plays, and cleanup() destroys
 * the canvas, which takes the service along. Virtual time moves only where a test runs frames, so
 * positions can be compared across calls.
 */
#include "SessionTestSupport.h"

#include "session/MeditationCanvas.h"
#include "session/MprisService.h"

#include "catalogue/model/Meditation.h"
#include "media/BufferedAudio.h"
#include "media/SynchronizedMultiAudio.h"
#include "audio/AudioClip.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWindow>
#include <QtTest>

using dz::MeditationCanvas;
using dz::MprisService;

// The desktop's side: a second connection to the session bus, so every call goes through the
// bus daemon exactly as a desktop shell's would. Replies are waited for with frames running.
class TestMpris : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<MeditationCanvas> canvas;
    // Owned by the canvas it is built on, so no test deletes it, and it must not be used after
    // canvas.reset() until a new one is made.
    MprisService *service = nullptr;
    // Empty until EndMeditation arrives, then holds that signal's last argument.
    std::optional<bool> closedShowing;
    // QDBusConnection has no default constructor, so this starts as an unconnected name and
    // initTestCase() assigns the real connection.
    QDBusConnection desktop{QStringLiteral("none")};

    // The service answers in this same thread, so a blocking call would wait for a reply that
    // could not be made. The call is sent asynchronously instead and events are processed until it
    // is answered.
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &args = {})
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(service->serviceName(), MprisService::OBJECT_PATH, interface, method);
        message.setArguments(args);
        // Only the event loop turns while the call travels: virtual time stands still.
        QDBusPendingCallWatcher watcher(desktop.asyncCall(message));
        QDeadlineTimer deadline(20000);
        while (!watcher.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // QVERIFY returns without a value and so cannot be used in a function that has to return
        // the reply; a missing reply ends the whole run.
        if (!watcher.isFinished())
            qFatal("no reply over the bus");
        return watcher.reply();
    }
    QDBusMessage player(const QString &method, const QVariantList &args = {})
    {
        return call(QStringLiteral("org.mpris.MediaPlayer2.Player"), method, args);
    }
    // Get wraps its result in a D-Bus variant, which is unwrapped here. An error reply, or one
    // without arguments, gives an invalid QVariant.
    QVariant property(const QString &interface, const QString &name)
    {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QVariant playerProperty(const QString &name)
    {
        return property(QStringLiteral("org.mpris.MediaPlayer2.Player"), name);
    }

    // Points at a list of the test that listens; while it is null, incoming changes are dropped.
    QList<QVariantMap> *m_changes = nullptr;

public slots:
    // Kept out of the private slots because Qt Test runs those as tests. It has to be a slot
    // because the bus connection is made by signature.
    void propertiesChanged(const QString &, const QVariantMap &changed, const QStringList &)
    {
        if (m_changes)
            m_changes->append(changed);
    }

private slots:
    void initTestCase()
    {
        // Skipping here skips every test of the class; the fixture is then never made, so f stays
        // null.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("runs inside a private session bus (dbus-run-session)");
        desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
        QVERIFY(desktop.isConnected());
        f = std::make_unique<SessionFixture>();
    }
    void init()
    {
        closedShowing.reset();
        canvas = std::make_unique<MeditationCanvas>(f->platform(), f->data.get(), f->account.get(), f->fetchImage);
        connect(canvas.get(), &MeditationCanvas::EndMeditation, this,
                [this](bool, dz::Meditation *, bool show) { closedShowing = show; });
        // Looks the canvas up anew on each call, since a test may destroy or replace it meanwhile.
        // Slots whose ClipWWW() is set are left out.
        f->keepDecodingFor([this] {
            QList<dz::AudioClip *> clips;
            if (canvas)
                for (dz::BufferedAudio *slot : canvas->MultiAudio().Audios())
                    if (!slot->ClipWWW())
                        clips.append(slot->Clip());
            return clips;
        });
        // Made before Initialize, so the service is there from the start of the session.
        service = new MprisService(canvas.get());
        QVERIFY(service->registered());
        canvas->Initialize(f->meditation(QStringLiteral("G")), f->background(QStringLiteral("B2")));
        QVERIFY(f->runUntil([&] { return canvas->MultiAudio().Playing(); }));
    }
    void cleanup()
    {
        canvas.reset();
        // Empties the per-frame hook, so nothing from this test runs in the frames of the next.
        if (f)
            f->tp->beforeRender = {};
    }
    void cleanupTestCase()
    {
        f.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    }

    void describesTheSession()
    {
        QVERIFY(desktop.interface()->isServiceRegistered(service->serviceName()));
        QCOMPARE(property(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")).toString(),
                 QStringLiteral("Duzuzuda"));
        QCOMPARE(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        QCOMPARE(playerProperty(QStringLiteral("CanGoNext")).toBool(), false);
        QCOMPARE(playerProperty(QStringLiteral("CanGoPrevious")).toBool(), false);
        QCOMPARE(playerProperty(QStringLiteral("CanSeek")).toBool(), true);
        const QVariant metadata = playerProperty(QStringLiteral("Metadata"));
        // A nested map arrives still packed as a QDBusArgument and has to be unpacked before its
        // keys can be read.
        const QVariantMap map = qdbus_cast<QVariantMap>(metadata.value<QDBusArgument>());
        QCOMPARE(map.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Quiet Shore"));
        QCOMPARE(map.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Duzuzuda")});
        const qlonglong length = map.value(QStringLiteral("mpris:length")).toLongLong();
        // MPRIS counts in microseconds: the fixture's 20 s voice is 20'000'000, checked to within
        // 50 ms.
        QVERIFY2(std::abs(length - 20'000'000) < 50'000, qPrintable(QString::number(length)));
        f->advance(2.0);
        const qlonglong position = playerProperty(QStringLiteral("Position")).toLongLong();
        // The bounds are wide because playback had already begun before the two seconds were
        // counted.
        QVERIFY(position > 1'500'000 && position < 3'000'000);
    }

    void theAppCanBeRaised()
    {
        const QString root = QStringLiteral("org.mpris.MediaPlayer2");
        QCOMPARE(property(root, QStringLiteral("CanRaise")).toBool(), true);
        QCOMPARE(property(root, QStringLiteral("CanQuit")).toBool(), false);
        // The entry `cmake --install` and the package put in share/applications.
        QCOMPARE(property(root, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("duzuzuda"));
        // DesktopEntry is the file's name without its suffix. The directory is a string literal
        // joined in at compile time, and the file must really exist there.
        QVERIFY(QFileInfo::exists(QStringLiteral(DZ_DESKTOP_ENTRY_DIR "/") +
                                  property(root, QStringLiteral("DesktopEntry")).toString() +
                                  QStringLiteral(".desktop")));
        QSignalSpy raised(service, &MprisService::raiseRequested);
        // The call gets an ordinary reply and ends in one raiseRequested signal; acting on windows
        // is left to raiseWindows(), tested below.
        QCOMPARE(call(root, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(raised.size(), 1);
    }

    // What the app connects Raise to: a minimised window comes back; a hidden one stays hidden.
    void raiseWindowsBringsBackTheWindow()
    {
        QWindow window, hidden;
        window.resize(200, 300);
        window.show();
        window.showMinimized();
        // Window states may change only after the window system has answered, so they are polled
        // for up to 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(window.windowStates().testFlag(Qt::WindowMinimized), 5000);
        MprisService::raiseWindows();
        QTRY_VERIFY_WITH_TIMEOUT(!window.windowStates().testFlag(Qt::WindowMinimized), 5000);
        QVERIFY(window.isVisible());
        QVERIFY(!hidden.isVisible());
    }

    // The picture the desktop shows beside the title is the meditation's cached picture, and
    // the metadata is sent again once the length is known.
    void metadataCarriesTheCachedPictureAndTheLength()
    {
        // Drops the session init() started, so that the new one begins with the picture already on
        // disk and with this test listening.
        canvas.reset();
        dz::Meditation *meditation = f->meditation(QStringLiteral("G"));
        const QString picture = meditation->CachedImagePath();
        QVERIFY(!picture.isEmpty());
        QVERIFY(QDir().mkpath(QFileInfo(picture).path()));
        QFile file(picture);
        // Four bytes that are no real picture are enough, as the test compares only the path.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("jpeg") == 4);
        file.close();

        canvas = std::make_unique<MeditationCanvas>(f->platform(), f->data.get(), f->account.get(), f->fetchImage);
        service = new MprisService(canvas.get());
        QVERIFY(service->registered());
        QList<QVariantMap> sent;
        // Subscribed before Initialize, so that no change the session sends is missed.
        QVERIFY(desktop.connect(service->serviceName(), MprisService::OBJECT_PATH,
                                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                                this, SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        m_changes = &sent;
        canvas->Initialize(meditation, f->background(QStringLiteral("B2")));
        QVERIFY(f->runUntil([&] { return canvas->MultiAudio().Playing(); }));
        // Searches from the newest change back, passing over those that carry no metadata. With
        // none yet it gives an empty map, whose length reads as 0, so the wait below goes on.
        const auto lastMetadata = [&] {
            for (auto it = sent.crbegin(); it != sent.crend(); ++it)
                if (it->contains(QStringLiteral("Metadata")))
                    return qdbus_cast<QVariantMap>(it->value(QStringLiteral("Metadata")).value<QDBusArgument>());
            return QVariantMap();
        };
        // The signals arrive through the event loop, so the length is polled for. A first metadata
        // without it does not end the wait; the 20 s voice passes the 19 s bound.
        QTRY_VERIFY_WITH_TIMEOUT(lastMetadata().value(QStringLiteral("mpris:length")).toLongLong() > 19'000'000, 10000);
        const QVariantMap map = lastMetadata();
        QCOMPARE(map.value(QStringLiteral("mpris:artUrl")).toString(), QUrl::fromLocalFile(picture).toString());
        QCOMPARE(map.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Quiet Shore"));
        m_changes = nullptr;
        // Leaves no cached picture behind for the tests that follow.
        QFile::remove(picture);
    }

    // Follows the state through five calls: PlayPause pauses, Pause then changes nothing, Play
    // resumes, a second Play changes nothing, and PlayPause pauses again. The button shows its
    // pause sign while the user has the session playing.
    void playPauseIsThePlayPauseButton()
    {
        QCOMPARE(player(QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
        QVERIFY(!canvas->ShowingPause() && !canvas->MultiAudio().UserPlaying());
        QCOMPARE(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        player(QStringLiteral("Pause")); // already paused: nothing changes
        QVERIFY(!canvas->MultiAudio().UserPlaying());
        player(QStringLiteral("Play"));
        QVERIFY(canvas->ShowingPause() && canvas->MultiAudio().UserPlaying());
        player(QStringLiteral("Play"));
        QVERIFY(canvas->ShowingPause());
        player(QStringLiteral("PlayPause"));
        QVERIFY(!canvas->ShowingPause());
    }

    void seekIsASkipAndSetPositionAJump()
    {
        QSignalSpy seeked(service, &MprisService::Seeked);
        const float before = canvas->MultiAudio().CurrentTime();
        player(QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(5'000'000))});
        // Seek is relative: 5'000'000 microseconds add 5 s to the time before. No frames run
        // during the call, so the difference is the seek itself.
        QVERIFY(std::abs(canvas->MultiAudio().CurrentTime() - before - 5.0f) < 0.2f);
        QCOMPARE(seeked.size(), 1);
        const QVariantMap map =
            qdbus_cast<QVariantMap>(playerProperty(QStringLiteral("Metadata")).value<QDBusArgument>());
        // SetPosition must name the current track, so its id is taken from the metadata the
        // service publishes.
        const QDBusObjectPath track = qvariant_cast<QDBusObjectPath>(map.value(QStringLiteral("mpris:trackid")));
        player(QStringLiteral("SetPosition"), {QVariant::fromValue(track), QVariant::fromValue(qlonglong(12'000'000))});
        QVERIFY(std::abs(canvas->MultiAudio().CurrentTime() - 12.0f) < 0.1f);
        // Another track's id, or a place past the end, is ignored.
        player(QStringLiteral("SetPosition"),
               {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/other"))),
                QVariant::fromValue(qlonglong(1'000'000))});
        // 90 s lies far beyond the 20 s voice, so the session stays near 12 s instead of moving to
        // the end.
        player(QStringLiteral("SetPosition"), {QVariant::fromValue(track), QVariant::fromValue(qlonglong(90'000'000))});
        QVERIFY(canvas->MultiAudio().CurrentTime() > 11.0f);
        // One signal for the Seek and one for the accepted SetPosition; the two ignored calls send
        // none.
        QCOMPARE(seeked.size(), 2);
    }

    void stopIsTheCloseButtonAndTheServiceGoesWithTheScreen()
    {
        // Read now, because the service is gone by the time the name is looked up on the bus.
        const QString name = service->serviceName();
        player(QStringLiteral("Stop"));
        // The session's end comes only after further frames, so the test runs them until
        // EndMeditation has been recorded.
        QVERIFY(f->runUntil([&] { return closedShowing.has_value(); }));
        QCOMPARE(*closedShowing, false);
        canvas.reset();
        // Destroying the canvas alone must free the bus name; nothing here deletes or unregisters
        // the service itself.
        QVERIFY(!desktop.interface()->isServiceRegistered(name));
    }
};

QTEST_MAIN(TestMpris)
#include "tst_mpris.moc"
