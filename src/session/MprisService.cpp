/*
 * Connects one MeditationCanvas to the desktop's MPRIS media controls. The constructor puts an
 * object with two adaptors on the session bus, claims a name, and only then listens to the canvas
 * and its player. Commands from the bus pass through the adaptors to MprisService, which checks
 * the canvas and then drives it or its SynchronizedMultiAudio; changes go back as
 * PropertiesChanged for status and metadata, and as Seeked after a jump. A non-empty m_serviceName
 * marks a completed registration, and both the destructor and propertiesChanged depend on it.
 * Times are seconds inside and whole microseconds on the bus.
 */
#include "MprisService.h"
#include "MeditationCanvas.h"
#include "MprisAdaptors.h"
#include "SessionLog.h"

#include "catalogue/model/Meditation.h"
#include "media/SynchronizedMultiAudio.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace dz {

namespace {
// Must equal the "D-Bus Interface" class info of MprisPlayerAdaptor, since PropertiesChanged names
// the interface whose values changed.
const QString PLAYER_INTERFACE = QStringLiteral("org.mpris.MediaPlayer2.Player");
constexpr double MICROSECONDS = 1e6;
} // namespace

// The canvas is the parent, so the service is deleted with it at the latest. Each early return
// leaves m_serviceName empty, which turns the destructor and propertiesChanged into no-ops.
MprisService::MprisService(MeditationCanvas *canvas) : QObject(canvas), m_canvas(canvas)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Static, so services made for later canvases do not repeat the message.
        static bool logged = false;
        if (!logged) {
            logged = true;
            qCInfo(lcSession).noquote() << "no session bus, so no desktop media controls:" << bus.lastError().message();
        }
        return;
    }
    // Both adaptors are children of this object, through which registerObject exports them, and Qt
    // deletes them with it.
    new MprisRootAdaptor(this);
    auto *player = new MprisPlayerAdaptor(this);
    connect(this, &MprisService::Seeked, player, &MprisPlayerAdaptor::Seeked);
    if (!bus.registerObject(OBJECT_PATH, this)) {
        qCCritical(lcSession) << "desktop media controls: the object path is taken" << OBJECT_PATH;
        return;
    }
    // The object is registered before the name, so a client that sees the name appear finds the
    // interfaces ready.
    QString name = SERVICE_PREFIX;
    if (!bus.registerService(name)) {
        // Another copy of the app holds the plain name.
        name = SERVICE_PREFIX + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            qCCritical(lcSession).noquote()
                << "desktop media controls could not take a bus name:" << bus.lastError().message();
            // Without a name the destructor skips its cleanup, so the path has to be released
            // here.
            bus.unregisterObject(OBJECT_PATH);
            return;
        }
    }
    m_serviceName = name;
    // Seeds the comparison in stateChanged, so the first signal is passed on only if the status
    // really differs.
    m_lastStatus = PlaybackStatus();
    connect(&canvas->MultiAudio(), &SynchronizedMultiAudio::stateChanged, this, &MprisService::stateChanged);
    connect(canvas, &MeditationCanvas::playPauseChanged, this, &MprisService::stateChanged);
    connect(canvas, &MeditationCanvas::meditationChanged, this, &MprisService::metadataChanged);
    // The length is known once the tracks have loaded.
    connect(canvas, &MeditationCanvas::playerStarted, this, &MprisService::metadataChanged);
}

MprisService::~MprisService()
{
    if (m_serviceName.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_serviceName);
    bus.unregisterObject(OBJECT_PATH);
}

// A session that is still loading counts as Playing, because ShowingPause is already true then.
QString MprisService::PlaybackStatus() const
{
    if (!m_canvas || m_canvas->Closed())
        return QStringLiteral("Stopped");
    return m_canvas->ShowingPause() ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

QDBusObjectPath MprisService::TrackId() const
{
    // Object paths allow only letters, digits and underscores: the id goes in as hex.
    const QString id = m_canvas ? m_canvas->MeditationId() : QString();
    // No id gives the NoTrack path. Otherwise the UTF-8 bytes are written in hex after an "m": the
    // id "a-1" ends the path with "m612d31".
    if (id.isEmpty())
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    return QDBusObjectPath(QStringLiteral("/org/duzuzuda/meditation/m") + QString::fromLatin1(id.toUtf8().toHex()));
}

QVariantMap MprisService::Metadata() const
{
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId()));
    if (!m_canvas || !m_canvas->GetMeditation())
        return map;
    map.insert(QStringLiteral("xesam:title"), m_canvas->Title());
    map.insert(QStringLiteral("xesam:artist"), QStringList{ARTIST});
    // Widened to double before scaling, as a float holds whole microseconds exactly only up to
    // about 16.8 s. A length of 600.5 s gives 600500000, and a negative one counts as 0.
    const double length = std::max(double(m_canvas->MultiAudio().ClipLength()), 0.0);
    map.insert(QStringLiteral("mpris:length"), qlonglong(std::llround(length * MICROSECONDS)));
    // The cached picture, once it is on the device.
    const Meditation *meditation = m_canvas->GetMeditation();
    for (const QString &path : {meditation->CachedImagePath(), meditation->CachedBackgroundImagePath()}) {
        // The first path that exists wins, the meditation's image before its background. A
        // relative path is skipped, since it would be looked up in the working directory.
        if (!path.isEmpty() && QFileInfo(path).isAbsolute() && QFileInfo::exists(path)) {
            map.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(path).toString());
            break;
        }
    }
    return map;
}

qlonglong MprisService::Position() const
{
    if (!m_canvas)
        return 0;
    return qlonglong(std::llround(std::max(double(m_canvas->MultiAudio().CurrentTime()), 0.0) * MICROSECONDS));
}

// The canvas offers just a toggle, so the status is checked first: Play must not pause a session
// that already plays or loads. Pause has the mirrored check.
void MprisService::Play()
{
    if (m_canvas && !m_canvas->Closed() && !m_canvas->ShowingPause())
        m_canvas->PlayPause();
}

void MprisService::Pause()
{
    if (m_canvas && !m_canvas->Closed() && m_canvas->ShowingPause())
        m_canvas->PlayPause();
}

void MprisService::PlayPause()
{
    if (m_canvas && !m_canvas->Closed())
        m_canvas->PlayPause();
}

void MprisService::Stop()
{
    // The close button may remove the screen and this service with it: after the reply.
    if (m_canvas)
        QMetaObject::invokeMethod(m_canvas, &MeditationCanvas::CloseButton, Qt::QueuedConnection);
}

void MprisService::Seek(qlonglong offsetMicroseconds)
{
    if (!m_canvas || m_canvas->Closed())
        return;
    SynchronizedMultiAudio &player = m_canvas->MultiAudio();
    // At 20 s, an offset of 5000000 asks for 25 s. Seeked then carries the position the player
    // reports, not the one requested.
    player.UpdateElapsedTime(player.CurrentTime() + float(double(offsetMicroseconds) / MICROSECONDS));
    emit Seeked(Position());
}

void MprisService::SetPosition(const QDBusObjectPath &trackId, qlonglong positionMicroseconds)
{
    // The track id is compared so that a late request meant for an earlier meditation does not
    // move the current one.
    if (!m_canvas || m_canvas->Closed() || trackId != TrackId())
        return;
    SynchronizedMultiAudio &player = m_canvas->MultiAudio();
    const double position = double(positionMicroseconds) / MICROSECONDS;
    if (position < 0 || position > player.ClipLength())
        return; // outside the track: ignored, as the interface asks
    player.UpdateElapsedTime(float(position));
    emit Seeked(Position());
}

void MprisService::stateChanged()
{
    const QString status = PlaybackStatus();
    // Two signals lead here and either may fire without a new status; repeats end at this check.
    if (status == m_lastStatus)
        return;
    m_lastStatus = status;
    propertiesChanged({{QStringLiteral("PlaybackStatus"), status}});
}

void MprisService::raiseWindows()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        // Takes ordinary windows that are shown or minimized; popups and hidden windows stay as
        // they are.
        if (window->type() != Qt::Window ||
            !(window->isVisible() || window->windowStates().testFlag(Qt::WindowMinimized)))
            continue;
        // Clears just the minimized flag, so a maximized window keeps its state.
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->requestActivate();
    }
}

void MprisService::metadataChanged()
{
    // Sent without comparing to the last map: once when the meditation changes, and again when the
    // player has started and the length can be read.
    propertiesChanged({{QStringLiteral("Metadata"), Metadata()}});
}

void MprisService::propertiesChanged(const QVariantMap &changed)
{
    if (m_serviceName.isEmpty())
        return;
    // Built by hand, because QtDBus does not send PropertiesChanged for an adaptor's properties by
    // itself.
    QDBusMessage signal = QDBusMessage::createSignal(OBJECT_PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties whose new value is not included; it is empty because the
    // map carries the values.
    signal << PLAYER_INTERFACE << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

MprisRootAdaptor::MprisRootAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), m_service(service)
{ }

QString MprisRootAdaptor::DesktopEntry() const
{
    return MprisService::DESKTOP_ENTRY;
}
void MprisRootAdaptor::Raise()
{
    m_service->Raise();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), m_service(service)
{
    // The MprisService constructor already connects Seeked explicitly; relaying by name as well
    // would send each jump twice.
    setAutoRelaySignals(false);
}

QString MprisPlayerAdaptor::PlaybackStatus() const
{
    return m_service->PlaybackStatus();
}
QVariantMap MprisPlayerAdaptor::Metadata() const
{
    return m_service->Metadata();
}
qlonglong MprisPlayerAdaptor::Position() const
{
    return m_service->Position();
}
// Answers CanPlay, CanPause and CanSeek as well as CanControl, so the four cannot differ.
bool MprisPlayerAdaptor::CanControl() const
{
    return m_service->CanControl();
}
void MprisPlayerAdaptor::Pause()
{
    m_service->Pause();
}
void MprisPlayerAdaptor::PlayPause()
{
    m_service->PlayPause();
}
void MprisPlayerAdaptor::Stop()
{
    m_service->Stop();
}
void MprisPlayerAdaptor::Play()
{
    m_service->Play();
}
void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    m_service->Seek(Offset);
}
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
{
    m_service->SetPosition(TrackId, Position);
}

} // namespace dz
