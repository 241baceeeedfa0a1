#pragma once
#include "core/Platform.h"
#include "platform/notifications/ILocalNotifications.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

namespace dz {

class HourSelector;
class Switch;

// Turns the switch and the three wheels into one daily "Mindfulness Reminder"
// at the chosen local time, and keeps its identifier so that every change
// cancels it and schedules it anew. Changes are applied one after the other:
// a change that comes while one is being applied runs once that one is done.
class ReminderUI : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the reminder panel")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    static inline const QString PLAYER_PREFS_MINDFULREMINDERID = QStringLiteral("MINDFUL_REMINDER_ID");
    static inline const QString PLAYER_PREFS_ISUPGRADED = QStringLiteral("MINDFUL_REMINDER_UPGRADED");
    static inline const QString UPGRADED = QStringLiteral("Upgraded");
    static inline const QString REMINDER_TITLE = QStringLiteral("Mindfulness Reminder");
    static inline const QString REMINDER_BODY = QStringLiteral("Take a moment now to meditate");

    explicit ReminderUI(const dz::Platform &platform, QObject *parent = nullptr);

    HourSelector *Hour = nullptr;
    HourSelector *Minutes = nullptr;
    HourSelector *AMPM = nullptr;
    Switch *OnOffSwitch = nullptr;

    // Applies the current switch and wheel values.
    void TimeChanged();
    NotificationContent PrepareNotificationContent() const;
    // The end of the one-time adoption of a reminder scheduled by an earlier version.
    void GetPendingLocalNotificationsCallback(const QList<PendingNotification> &pending);

    bool busy() const { return m_running; }

signals:
    void busyChanged();
    // Every change asked for so far has been applied.
    void settled();

private:
    QCoro::Task<> applyAll();
    QCoro::Task<> apply();

    dz::Platform m_platform;
    bool m_running = false;
    bool m_again = false;
};

} // namespace dz
