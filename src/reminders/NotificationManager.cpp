#include "NotificationManager.h"
#include "RemindersLog.h"

#include "catalogue/DataManager.h"
#include "core/Waits.h"
#include "platform/ILocalNotifications.h"
#include "platform/ISettingsStore.h"
#include "platform/IWallClock.h"

#include <QPointer>

namespace dz {

NotificationManager::NotificationManager(const dz::Platform &platform, QObject *parent)
    : QObject(parent), m_platform(platform)
{
}

NotificationManager::~NotificationManager()
{
    releaseSingletonPlace(Instance, this);
}

QCoro::Task<bool> NotificationManager::Initialize()
{
    if (ApplicationLoader::Instance)
        connect(ApplicationLoader::Instance, &ApplicationLoader::OnLoaded, this, &NotificationManager::OnAppLoaded);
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
    return qint32(m_platform.clock->nowUtc().toSecsSinceEpoch() / SECONDS_IN_DAY);
}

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
    return std::max(m_platform.settings->getInt(PLAYER_PREFS_REMINDERSEND), today);
}

void NotificationManager::finish(int count)
{
    m_scheduling = false;
    emit schedulingFinished(count);
}

Steps NotificationManager::schedulingRun()
{
    // The waits are bound to this manager: a newer one that replaces it drops this run.
    co_await waitUntil(this, [] { return DataManager::Instance && DataManager::Instance->Initialized(); },
                       m_platform.frames);
    ILocalNotifications *service = m_platform.notifications;
    if (!service) {
        qCCritical(lcReminders) << "[Reminders] no local notification service; nothing is scheduled";
        finish(0);
        co_return;
    }
    service->InitializeLocalNotifications();

    const qint32 a = DayStarted();
    const qint32 b = RemindersEnd();
    const qint32 c = CurrentDay();
    QStringList texts;
    for (const Notification &n : DataManager::Instance->GetNotifications())
        texts.append(n.description);
    const qint32 count = qint32(texts.size());
    if (count == 0 || b - c > TOP_UP_WITHIN_DAYS) {
        qCInfo(lcReminders).noquote() << QStringLiteral("[Reminders] nothing to schedule (%1 texts, %2 days ahead)")
                                             .arg(count)
                                             .arg(b - c);
        finish(0);
        co_return;
    }

    qint32 firstDay = c;
    qint32 batch = BATCH_DAYS;
    qint32 offset = 0;
    if (b > c) {
        // The stored end itself gets no notification: the top-up starts one day later.
        firstDay = b + 1;
        batch = BATCH_DAYS - (b - c);
        offset = (c - a) % count;
    }

    const QTimeZone zone = m_platform.clock->timeZone();
    const QDate firstDate = QDate(1970, 1, 1).addDays(firstDay);
    QDateTime moment(firstDate, QTime(NOTIFICATION_HOUR, 0), zone);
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
            co_return;
        if (!id) {
            qCCritical(lcReminders).noquote()
                << QStringLiteral("[Reminders] the notification service failed after %1 of %2; the horizon is not moved")
                       .arg(scheduled)
                       .arg(batch);
            finish(scheduled);
            co_return;
        }
        ++scheduled;
        moment = QDateTime(moment.date().addDays(1), QTime(NOTIFICATION_HOUR, 0), zone);
    }
    m_platform.settings->setInt(PLAYER_PREFS_REMINDERSEND, firstDay + batch);
    m_platform.settings->save();
    qCInfo(lcReminders).noquote() << QStringLiteral("[Reminders] scheduled %1 from day %2").arg(batch).arg(firstDay);
    finish(scheduled);
}

} // namespace dz
