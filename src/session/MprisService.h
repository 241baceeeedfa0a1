#pragma once
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

namespace dz {

class MeditationCanvas;

// The desktop's media controls for the session on the player screen: the freedesktop MPRIS2
// interfaces on the session bus. Each method does exactly what the matching control does
// (PlayPause is the play/pause button, Seek a skip by the offset, Stop the close button);
// Raise asks the app to bring its window to the front (raiseRequested).
// The service lives as long as this object, which the player screen owns, so nothing lingers
// after a session. Without a session bus it says so once in the log and stays off.
class MprisService : public QObject {
    Q_OBJECT
public:
    static inline const QString OBJECT_PATH = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString SERVICE_PREFIX = QStringLiteral("org.mpris.MediaPlayer2.duzuzuda");
    // The installed desktop entry (duzuzuda.desktop), which the desktop shows the controls under.
    static inline const QString DESKTOP_ENTRY = QStringLiteral("duzuzuda");
    static inline const QString ARTIST = QStringLiteral("Duzuzuda");

    explicit MprisService(MeditationCanvas *canvas);
    ~MprisService() override;

    bool registered() const { return !m_serviceName.isEmpty(); }
    QString serviceName() const { return m_serviceName; }

    // What the adaptors read and call.
    QString PlaybackStatus() const;
    QVariantMap Metadata() const;
    qlonglong Position() const;
    bool CanControl() const { return !m_canvas.isNull(); }
    QDBusObjectPath TrackId() const;
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Seek(qlonglong offsetMicroseconds);
    void SetPosition(const QDBusObjectPath &trackId, qlonglong positionMicroseconds);
    void Raise() { emit raiseRequested(); }

    // What the app connects raiseRequested to: its windows come back from minimised, to the
    // front and take the focus (hidden helper windows stay hidden).
    static void raiseWindows();

signals:
    void Seeked(qlonglong positionMicroseconds);
    void raiseRequested();

private:
    void propertiesChanged(const QVariantMap &changed);
    void stateChanged();
    void metadataChanged();

    QPointer<MeditationCanvas> m_canvas;
    QString m_serviceName;
    QString m_lastStatus;
};

} // namespace dz
