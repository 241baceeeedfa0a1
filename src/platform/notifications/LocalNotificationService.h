#pragma once
#include "platform/notifications/NotificationStore.h"
#include "platform/notifications/ILocalNotifications.h"

#include <QObject>
#include <QTimer>
#include <memory>

class QFileSystemWatcher;

namespace dz {

class IWallClock;
class ITaskRunner;
class INotificationPresenter;

// The local notification service of a desktop: the requests live in the data
// directory (NotificationStore), and whoever runs - the app with its delivery
// timer, or `duzuzuda-cli notifications deliver-due` from a systemd timer -
// shows what is due through the presenter. Store work runs through the task
// runner, one job after another; results come back to the main loop.
class LocalNotificationService : public QObject, public ILocalNotifications {
    Q_OBJECT
public:
    struct DeliveryReport {
        bool reachable = false; // a notification daemon answered
        QStringList shown; // identifiers shown
        int dropped = 0; // missed by more than 12 hours
        bool storeFailed = false;
    };

    LocalNotificationService(QString directory, IWallClock *clock, ITaskRunner *tasks,
                             INotificationPresenter *presenter, QObject *parent = nullptr);
    ~LocalNotificationService() override;

    bool IsInitialized() const override { return m_initialized; }
    void Initialize() override;
    void InitializeLocalNotifications() override;
    QCoro::Task<std::optional<QString>> ScheduleAt(QDateTime moment, NotificationContent content) override;
    QCoro::Task<std::optional<QString>> ScheduleRepeating(qint64 delayMs, NotificationContent content,
                                                          NotificationRepeat repeat) override;
    QCoro::Task<QList<PendingNotification>> GetPending() override;
    QCoro::Task<bool> Cancel(QString identifier) override;

    // Shows everything that is due now and moves daily ones on. With no session
    // bus or no daemon it logs that once and leaves everything pending.
    QCoro::Task<DeliveryReport> DeliverDue();

    // While the app runs: one timer for the next due moment, re-armed whenever
    // the store changes (also when another process changes it).
    void setDeliveryTimerEnabled(bool enabled);
    bool deliveryTimerEnabled() const { return m_timerEnabled; }
    // The moment the delivery timer is set for, if any.
    std::optional<QDateTime> timerDueUtc() const { return m_timerDue; }

    QString storePath() const { return m_store->filePath(); }

signals:
    // A delivery run ended (tests and the command line wait for it).
    void delivered(const dz::LocalNotificationService::DeliveryReport &report);

private:
    template<typename F>
    auto onWorker(F work);
    QCoro::Task<std::optional<QString>> add(NotificationStore::Entry entry);
    QCoro::Task<> rearm(qint64 minDelayMs = 0);
    void onTimer();
    void watchStore();

    std::shared_ptr<NotificationStore> m_store;
    IWallClock *m_clock;
    ITaskRunner *m_tasks;
    INotificationPresenter *m_presenter;
    QTimer m_timer;
    QFileSystemWatcher *m_watcher = nullptr;
    // The store file as last seen by the watch: the lock file that every read of the store
    // makes in the same folder changes the folder too, and must not re-arm the timer.
    QString m_seenStore;
    std::optional<QDateTime> m_timerDue;
    bool m_initialized = false;
    bool m_timerEnabled = false;
    bool m_delivering = false;
    bool m_deliverAgain = false;
    bool m_unreachableLogged = false;
};

} // namespace dz
