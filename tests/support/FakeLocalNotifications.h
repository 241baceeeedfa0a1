#pragma once
#include "platform/notifications/ILocalNotifications.h"

#include <QList>

class FakeWallClock;

// Pending notifications kept in memory; every operation completes at once.
// failAfter makes the service refuse every schedule after that many.
class FakeLocalNotifications : public dz::ILocalNotifications {
public:
    explicit FakeLocalNotifications(FakeWallClock *clock) : m_clock(clock) { }

    bool IsInitialized() const override { return initialized; }
    void Initialize() override;
    void InitializeLocalNotifications() override;
    QCoro::Task<std::optional<QString>> ScheduleAt(QDateTime moment, dz::NotificationContent content) override;
    QCoro::Task<std::optional<QString>> ScheduleRepeating(qint64 delayMs, dz::NotificationContent content,
                                                          dz::NotificationRepeat repeat) override;
    QCoro::Task<QList<dz::PendingNotification>> GetPending() override;
    QCoro::Task<bool> Cancel(QString identifier) override;

    // Adds a pending request as an earlier version might have left it.
    QString addPending(std::optional<QString> title, const QDateTime &dueUtc);

    QList<dz::PendingNotification> pending;
    QStringList cancelled;
    bool initialized = false;
    int runtimeInitializations = 0;
    int notificationInitializations = 0;
    int scheduleCalls = 0;
    int failAfter = -1;

private:
    QString nextId();
    std::optional<QString> add(dz::PendingNotification p);
    FakeWallClock *m_clock;
    int m_ids = 0;
};
