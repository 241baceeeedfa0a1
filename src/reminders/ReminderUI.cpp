/*
 * Replaces the scheduled reminder whenever the switch or a wheel changes: the stored identifier is
 * cancelled and, with the switch on, a new daily one is scheduled and its identifier stored.
 * TimeChanged is the way in and starts applyAll, which repeats apply until no change has come in
 * during a pass. The first pass on a device only looks for a reminder to adopt, then asks for
 * another pass.
 */
#include "ReminderUI.h"
#include "HourSelector.h"
#include "RemindersLog.h"
#include "Switch.h"

#include "platform/storage/ISettingsStore.h"
#include "platform/system/IWallClock.h"

#include <QPointer>

namespace dz {

ReminderUI::ReminderUI(const dz::Platform &platform, QObject *parent) : QObject(parent), m_platform(platform)
{ }

NotificationContent ReminderUI::PrepareNotificationContent() const
{
    return {REMINDER_TITLE, REMINDER_BODY};
}

void ReminderUI::TimeChanged()
{
    if (m_running) {
        // Many changes during one pass make a single further pass, which reads the switch and the
        // wheels afresh.
        m_again = true;
        return;
    }
    m_running = true;
    emit busyChanged();
    applyAll();
}

QCoro::Task<> ReminderUI::applyAll()
{
    // This object can be deleted while the coroutine waits, so the guard is checked after each
    // wait before a member is touched.
    QPointer<ReminderUI> self(this);
    do {
        // Cleared before the pass, not after it, so that a change made while apply() waits is
        // still seen by the loop's test.
        m_again = false;
        co_await apply();
        if (!self)
            co_return;
    } while (m_again);
    m_running = false;
    emit busyChanged();
    emit settled();
}

QCoro::Task<> ReminderUI::apply()
{
    QPointer<ReminderUI> self(this);
    ISettingsStore *settings = m_platform.settings;
    ILocalNotifications *service = m_platform.notifications;
    if (!service) {
        qCCritical(lcReminders) << "[Reminders] no local notification service; the reminder is not scheduled";
        co_return;
    }

    if (!settings->hasKey(PLAYER_PREFS_ISUPGRADED)) {
        const QList<PendingNotification> pending = co_await service->GetPending();
        if (!self)
            co_return;
        // TimeChanged, called in there, finds m_running set and only sets m_again; the loop in
        // applyAll then makes the pass that cancels and schedules.
        GetPendingLocalNotificationsCallback(pending);
        co_return;
    }

    if (settings->hasKey(PLAYER_PREFS_MINDFULREMINDERID)) {
        const QString id = settings->getString(PLAYER_PREFS_MINDFULREMINDERID);
        co_await service->Cancel(id);
        if (!self)
            co_return;
        // Deleted whatever the service did with it.
        settings->deleteKey(PLAYER_PREFS_MINDFULREMINDERID);
    }

    // With the switch off the work ends with the cancellation above.
    if (OnOffSwitch && OnOffSwitch->IsOn() && Hour && Minutes && AMPM) {
        if (!service->IsInitialized())
            service->InitializeLocalNotifications();
        const QDateTime now = m_platform.clock->nowLocal();
        const int half = AMPM->GetItemIndex();
        // The second remainder brings negative indices into range: -1 gives 11, and 13 gives 1.
        const int h = ((Hour->GetItemIndex() % 12) + 12) % 12;
        const int m = ((Minutes->GetItemIndex() % 60) + 60) % 60;
        // Index 0 stands for 12, so 12 AM is hour 0, 12 PM is 12 and 8 PM is 20.
        const int hour = half == 1 ? h + 12 : h;
        const QTimeZone zone = m_platform.clock->timeZone();
        QDateTime target(now.date(), QTime(hour, m), zone);
        // At 21:00 a choice of 20:00 means tomorrow. The date is moved, not 24 hours added, so the
        // clock time holds when daylight saving changes in between.
        if (target < now)
            target = QDateTime(now.date().addDays(1), QTime(hour, m), zone);
        const qint64 delay = now.msecsTo(target);
        const std::optional<QString> id =
            co_await service->ScheduleRepeating(delay, PrepareNotificationContent(), NotificationRepeat::Daily);
        if (!self)
            co_return;
        if (id) {
            settings->setString(PLAYER_PREFS_MINDFULREMINDERID, *id);
            qCInfo(lcReminders).noquote() << "[Reminders] reminder at" << target.toString(Qt::ISODate);
        } else {
            qCCritical(lcReminders) << "[Reminders] the notification service did not schedule the reminder";
        }
    }
    // Also reached when nothing was scheduled, so that the removal of the old identifier is saved
    // too.
    settings->save();
}

void ReminderUI::GetPendingLocalNotificationsCallback(const QList<PendingNotification> &pending)
{
    ISettingsStore *settings = m_platform.settings;
    // Marked whether or not a reminder is found, so the search is not repeated on later passes.
    settings->setString(PLAYER_PREFS_ISUPGRADED, UPGRADED);
    for (const PendingNotification &p : pending) {
        if (p.content.title && *p.content.title == REMINDER_TITLE) {
            settings->setString(PLAYER_PREFS_MINDFULREMINDERID, p.identifier);
            settings->save();
            TimeChanged();
            return;
        }
    }
    settings->save();
    // With no earlier reminder to adopt, the current switch and wheels still have
    // to be applied: otherwise the first switch-on after installing schedules nothing.
    TimeChanged();
}

} // namespace dz
