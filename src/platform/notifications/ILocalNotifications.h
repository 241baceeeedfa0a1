#pragma once
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <optional>

namespace dz {

// What a notification shows. A notification read back from the store may have
// no title.
struct NotificationContent {
    std::optional<QString> title;
    QString body;
};

enum class NotificationRepeat { None, Daily };

// One pending notification request.
struct PendingNotification {
    QString identifier;
    NotificationContent content;
    QDateTime nextDueUtc;
    NotificationRepeat repeat = NotificationRepeat::None;
    // Daily ones keep this local wall-clock time across daylight-saving changes.
    QTime localTime;
};

// The device's local notification service: it keeps notification requests and
// shows each at its moment, whether or not the app is running. Operations that
// touch the stored requests complete later on the main loop; a failure yields
// no identifier (or false) and is logged by the service.
class ILocalNotifications {
public:
    virtual ~ILocalNotifications() = default;

    // The service's run time.
    virtual bool IsInitialized() const = 0;
    virtual void Initialize() = 0;
    // Afterwards notifications can be scheduled; cheap to call again.
    virtual void InitializeLocalNotifications() = 0;

    // A one-off notification at a local date and time (any time spec; it is
    // read as the moment it names).
    virtual QCoro::Task<std::optional<QString>> ScheduleAt(QDateTime moment, NotificationContent content) = 0;
    // First delivery after `delayMs`, then every day at that local wall-clock time.
    virtual QCoro::Task<std::optional<QString>> ScheduleRepeating(qint64 delayMs, NotificationContent content,
                                                                  NotificationRepeat repeat) = 0;
    // The pending requests, soonest first.
    virtual QCoro::Task<QList<PendingNotification>> GetPending() = 0;
    // True when the request is gone afterwards (also when there was none).
    virtual QCoro::Task<bool> Cancel(QString identifier) = 0;
};

} // namespace dz
