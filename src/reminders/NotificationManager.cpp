/*
 * Keeps a run of daily local notifications scheduled ahead, taking the texts from the catalogue.
 * When the application has loaded, schedulingRun waits for the catalogue, then either does nothing
 * because the moments are off or lets scheduleBatch fill up the days. The settings store holds the
 * first day, the end of the scheduled stretch and the on/off choice. SetDailyMoments changes that
 * choice and raises m_restart, which a running pass checks after its waits so that it cancels what
 * is pending and begins again.
 */
#include "NotificationManager.h"
#include "RemindersLog.h"

#include "catalogue/DataManager.h"
#include "core/Waits.h"
#include "platform/notifications/ILocalNotifications.h"
#include "platform/storage/ISettingsStore.h"
#include "platform/system/IWallClock.h"

#include <QPointer>
#include <utility>

namespace dz {

NotificationManager::NotificationManager(const dz::Platform &platform, std::function<DataManager *()> catalogue,
                                         ApplicationLoader *loader, QObject *parent)
    : QObject(parent), m_platform(platform), m_catalogue(std::move(catalogue)), m_loader(loader)
{ }

NotificationManager::~NotificationManager()
{
    releaseSingletonPlace(Instance, this);
}

QCoro::Task<bool> NotificationManager::Initialize()
{
    if (m_loader)
        connect(m_loader, &ApplicationLoader::OnLoaded, this, &NotificationManager::OnAppLoaded);
    takeSingletonPlace(Instance, this);
    ILocalNotifications *service = m_platform.notifications;
    if (service && !service->IsInitialized())
        service->Initialize();
    co_return true;
}

void NotificationManager::OnAppLoaded(ApplicationLoader *, OnApplicationLoadedEvent)
{
    SetupNotifications();
}

void NotificationManager::SetupNotifications()
{
    m_scheduling = true;
    schedulingRun();
}

qint32 NotificationManager::CurrentDay() const
{
    // Counts whole days since 1970 in UTC, so the number changes at midnight UTC, not at local
    // midnight.
    return qint32(m_platform.clock->nowUtc().toSecsSinceEpoch() / SECONDS_IN_DAY);
}

// The first call fixes the day from which scheduleBatch counts its way through the texts; later
// calls return the stored one.
qint32 NotificationManager::DayStarted()
{
    ISettingsStore *settings = m_platform.settings;
    if (settings->hasKey(PLAYER_PREFS_DAYSTARTED))
        return settings->getInt(PLAYER_PREFS_DAYSTARTED);
    const qint32 today = CurrentDay();
    settings->setInt(PLAYER_PREFS_DAYSTARTED, today);
    settings->save();
    return today;
}

qint32 NotificationManager::RemindersEnd() const
{
    const qint32 today = CurrentDay();
    if (!m_platform.settings->hasKey(PLAYER_PREFS_REMINDERSEND))
        return today;
    // An end in the past is raised to today, so the days ahead are never negative and a batch
    // never exceeds BATCH_DAYS.
    return std::max(m_platform.settings->getInt(PLAYER_PREFS_REMINDERSEND), today);
}

DataManager *NotificationManager::readyCatalogue() const
{
    DataManager *data = m_catalogue ? m_catalogue() : nullptr;
    // Null until the data manager exists and is initialized; schedulingRun waits on exactly this.
    return data && data->Initialized() ? data : nullptr;
}

void NotificationManager::finish(int count)
{
    // Cleared before the signal, so a slot that changes the choice directly starts a new run
    // instead of leaving a flag for one that has ended.
    m_scheduling = false;
    emit schedulingFinished(count);
}

bool NotificationManager::DailyMomentsOn() const
{
    // Counts as on when no choice has been stored.
    return m_platform.settings->getInt(PREFS_DAILY_MOMENTS, 1) > 0;
}

void NotificationManager::SetDailyMoments(bool on)
{
    const bool was = DailyMomentsOn();
    m_platform.settings->setInt(PREFS_DAILY_MOMENTS, on ? 1 : 0);
    m_platform.settings->save();
    if (was == on)
        return;
    qCInfo(lcReminders).noquote() << (on ? "[Reminders] daily moments on" : "[Reminders] daily moments off");
    // A run in progress picks the flag up by itself; a new one is started only when none is
    // working.
    m_restart = true;
    if (!m_scheduling)
        SetupNotifications();
}

Steps NotificationManager::schedulingRun()
{
    // The waits are bound to this manager: a newer one that replaces it drops this run.
    co_await waitUntil(
        this, [this] { return readyCatalogue() != nullptr; }, m_platform.frames);
    ILocalNotifications *service = m_platform.notifications;
    if (!service) {
        qCCritical(lcReminders) << "[Reminders] no local notification service; nothing is scheduled";
        m_restart = false;
        finish(0);
        co_return;
    }
    service->InitializeLocalNotifications();
    QStringList texts;
    for (const Notification &n : readyCatalogue()->GetNotifications())
        texts.append(n.description);

    int scheduled = 0;
    // A choice made while this run works makes it start again from what is pending.
    for (;;) {
        // The flag is taken and cleared in one step, so a choice made during the waits below
        // raises it afresh and is not lost.
        if (std::exchange(m_restart, false)) {
            if (!co_await cancelMoments(service))
                co_return;
            // The horizon starts again: switched on, the batch is a fresh one from today.
            m_platform.settings->deleteKey(PLAYER_PREFS_REMINDERSEND);
            m_platform.settings->save();
            scheduled = 0;
            // The choice changed again while cancelling, so the loop starts over before anything
            // is scheduled.
            if (m_restart)
                continue;
        }
        if (!DailyMomentsOn()) {
            qCInfo(lcReminders) << "[Reminders] the daily moments are off; nothing is scheduled";
            if (m_restart)
                continue;
            break;
        }
        // No value means the manager was destroyed during the batch, so the run must end without
        // touching its members.
        const std::optional<int> count = co_await scheduleBatch(service, texts);
        if (!count)
            co_return;
        scheduled = *count;
        if (!m_restart)
            break;
    }
    finish(scheduled);
}

QCoro::Task<bool> NotificationManager::cancelMoments(ILocalNotifications *service)
{
    QPointer<NotificationManager> self(this);
    const QList<PendingNotification> pending = co_await service->GetPending();
    if (!self)
        co_return false;
    int cancelled = 0;
    for (const PendingNotification &p : pending) {
        // Only one-off notifications with this title are the daily moments; repeating ones and
        // other titles stay pending.
        if (p.repeat != NotificationRepeat::None || p.content.title != NOTIFICATION_TITLE)
            continue;
        const bool gone = co_await service->Cancel(p.identifier);
        // Checked after each wait, as the manager may have been destroyed meanwhile.
        if (!self)
            co_return false;
        if (gone)
            ++cancelled;
        else
            qCCritical(lcReminders) << "[Reminders] a pending moment could not be cancelled";
    }
    qCInfo(lcReminders).noquote() << QStringLiteral("[Reminders] cancelled %1 pending moments").arg(cancelled);
    co_return true;
}

QCoro::Task<std::optional<int>> NotificationManager::scheduleBatch(ILocalNotifications *service, QStringList texts)
{
    const qint32 a = DayStarted();
    const qint32 b = RemindersEnd();
    const qint32 c = CurrentDay();
    const qint32 count = qint32(texts.size());
    // Enough days are still covered, or there are no texts. The zero test also protects the
    // remainders by count below.
    if (count == 0 || b - c > TOP_UP_WITHIN_DAYS) {
        qCInfo(lcReminders).noquote()
            << QStringLiteral("[Reminders] nothing to schedule (%1 texts, %2 days ahead)").arg(count).arg(b - c);
        co_return 0;
    }

    qint32 firstDay = c;
    qint32 batch = BATCH_DAYS;
    qint32 offset = 0;
    if (b > c) {
        // The stored end itself gets no notification: the top-up starts one day later.
        firstDay = b + 1;
        // Only the missing days are added. With today 100 and a stored end of 103, the batch
        // starts on day 104 and is BATCH_DAYS - 3 long.
        batch = BATCH_DAYS - (b - c);
        // Continues through the texts by days since the first one: first day 90, today 100 and 7
        // texts give 10 % 7 = 3.
        offset = (c - a) % count;
    }

    const QTimeZone zone = m_platform.clock->timeZone();
    const QDate firstDate = QDate(1970, 1, 1).addDays(firstDay);
    QDateTime moment(firstDate, QTime(NOTIFICATION_HOUR, 0), zone);
    // When the hour has already passed on the first day, the whole batch moves on by one day,
    // since each later moment is counted from this one.
    if (moment < m_platform.clock->nowUtc())
        moment = QDateTime(firstDate.addDays(1), QTime(NOTIFICATION_HOUR, 0), zone);

    QPointer<NotificationManager> self(this);
    int scheduled = 0;
    for (qint32 i = 0; i < batch; ++i) {
        // A negative offset (a clock set back before the first day) still picks a text.
        const qint32 index = ((offset + i) % count + count) % count;
        NotificationContent content{NOTIFICATION_TITLE, texts[index]};
        const std::optional<QString> id = co_await service->ScheduleAt(moment, std::move(content));
        if (!self)
            co_return std::nullopt;
        if (!id) {
            qCCritical(lcReminders).noquote()
                << QStringLiteral(
                       "[Reminders] the notification service failed after %1 of %2; the horizon is not moved")
                       .arg(scheduled)
                       .arg(batch);
            co_return scheduled;
        }
        ++scheduled;
        // A new choice: the run starts again, and what this batch scheduled is cancelled there.
        if (m_restart)
            co_return scheduled;
        // Built from the next date rather than by adding 24 hours, so the local hour stays the
        // same across a daylight saving change.
        moment = QDateTime(moment.date().addDays(1), QTime(NOTIFICATION_HOUR, 0), zone);
    }
    // Reached only when the whole batch was scheduled; a failure or a new choice returns earlier
    // and leaves the stored end as it was.
    m_platform.settings->setInt(PLAYER_PREFS_REMINDERSEND, firstDay + batch);
    m_platform.settings->save();
    qCInfo(lcReminders).noquote() << QStringLiteral("[Reminders] scheduled %1 from day %2").arg(batch).arg(firstDay);
    co_return scheduled;
}

} // namespace dz
