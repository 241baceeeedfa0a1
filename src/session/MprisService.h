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
// (PlayPause is the play/pause button, Seek a skip by the offset, Stop the close button).
// The service lives as long as this object, which the player screen owns, so nothing lingers
// after a session. Without a session bus it says so once in the log and stays off.
class MprisService : public QObject {
    Q_OBJECT
public:
    static inline const QString OBJECT_PATH = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString SERVICE_PREFIX = QStringLiteral("org.mpris.MediaPlayer2.duzuzuda");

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

signals:
    void Seeked(qlonglong positionMicroseconds);

private:
    void propertiesChanged(const QVariantMap &changed);
    void stateChanged();
    void meditationChanged();

    QPointer<MeditationCanvas> m_canvas;
    QString m_serviceName;
    QString m_lastStatus;
};

} // namespace dz
