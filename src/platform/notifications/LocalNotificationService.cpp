/*
 * Keeps notification requests in a shared store and shows them when they fall due. Scheduling and
 * cancelling change the store in a worker job, then rearm() reads it again and sets one timer for
 * the earliest moment. When that fires, DeliverDue() claims what is due, shows it entry by entry,
 * removes what was shown, puts back what failed and calls rearm() again. The coroutines resume on
 * the main loop, where the service may have been destroyed meanwhile, so those that still need it
 * check a QPointer after each wait.
 */
#include "platform/notifications/LocalNotificationService.h"
#include "platform/notifications/INotificationPresenter.h"
#include "platform/system/ITaskRunner.h"
#include "platform/system/IWallClock.h"
#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QUuid>
#include <algorithm>

namespace dz {

namespace {

// A QTimer interval is an int of milliseconds; a later moment is reached in steps.
constexpr qint64 MAX_TIMER_MS = 24LL * 24 * 3600 * 1000;
// With no daemon (or a locked store) what is due is tried again after this.
constexpr qint64 RETRY_MS = 60 * 1000;

// The id is made here, before anything is stored, so add() can return it without asking the store.
// The repeat fields keep their defaults; ScheduleRepeating() fills them in.
NotificationStore::Entry entryFor(NotificationContent content, qint64 dueUtc)
{
    NotificationStore::Entry e;
    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.title = std::move(content.title);
    e.body = std::move(content.body);
    e.dueUtc = dueUtc;
    return e;
}

PendingNotification pendingFor(const NotificationStore::Entry &e)
{
    PendingNotification p;
    p.identifier = e.id;
    p.content = {e.title, e.body};
    p.nextDueUtc = QDateTime::fromSecsSinceEpoch(e.dueUtc, Qt::UTC);
    p.repeat = e.daily ? NotificationRepeat::Daily : NotificationRepeat::None;
    p.localTime = e.localTime;
    return p;
}

} // namespace

LocalNotificationService::LocalNotificationService(QString directory, IWallClock *clock, ITaskRunner *tasks,
                                                   INotificationPresenter *presenter, QObject *parent)
    : QObject(parent), m_store(std::make_shared<NotificationStore>(std::move(directory))), m_clock(clock),
      m_tasks(tasks), m_presenter(presenter)
{
    m_timer.setSingleShot(true);
    // Qt's default coarse timers may be off by about 5 percent, which is three minutes on a wait
    // of one hour.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LocalNotificationService::onTimer);
}

// A job still queued holds its own share of the store, so the store outlives the service until
// that job is done.
LocalNotificationService::~LocalNotificationService() = default;

// Callers keep the returned awaitable in a named local before awaiting it: g++ 12
// destroys the captures of a lambda written inside a co_await expression twice.
template<typename F>
auto LocalNotificationService::onWorker(F work)
{
    // One queue, the store's path: changes reach the file in the order they were asked for.
    return offMainLoop(
        *m_tasks, [store = m_store, work = std::move(work)] { return work(*store); }, m_store->filePath());
}

void LocalNotificationService::Initialize()
{
    m_initialized = true;
}

void LocalNotificationService::InitializeLocalNotifications()
{
    // A desktop asks no permission to show notifications.
    m_initialized = true;
}

QCoro::Task<std::optional<QString>> LocalNotificationService::ScheduleAt(QDateTime moment, NotificationContent content)
{
    // Fractions of a second are cut off here, while ScheduleRepeating() rounds: 10:00:00.900
    // becomes 10:00:00.
    return add(entryFor(std::move(content), moment.toSecsSinceEpoch()));
}

QCoro::Task<std::optional<QString>> LocalNotificationService::add(NotificationStore::Entry entry)
{
    if (!NotificationStore::usableMoment(entry.dueUtc)) {
        qCCritical(lcPlatform).noquote() << "[Notifications] not scheduled: the moment" << entry.dueUtc
                                         << "is not a usable time";
        co_return std::nullopt;
    }
    QPointer<LocalNotificationService> self(this);
    // The job gets a copy of the entry, since the id is still needed here afterwards. The inner
    // function returns whether it changed the list; Cancel() follows the same rule.
    auto job = onWorker([entry](NotificationStore &store) {
        return store.update([&](QList<NotificationStore::Entry> &entries) {
            entries.append(entry);
            return true;
        });
    });
    const bool ok = co_await job;
    if (!ok)
        co_return std::nullopt;
    // Once stored, the request counts even if the service is gone, so the id is returned either
    // way. rearm() is not awaited: the caller gets the id without waiting for the timer.
    if (self)
        rearm();
    co_return entry.id;
}

QCoro::Task<std::optional<QString>>
LocalNotificationService::ScheduleRepeating(qint64 delayMs, NotificationContent content, NotificationRepeat repeat)
{
    // Adding 500 before the division rounds to the nearest second: 60,003 ms becomes 60,503 / 1000
    // = 60, and 59,998 ms becomes 60,498 / 1000 = 60 as well.
    const QDateTime due = m_clock->nowUtc().addMSecs(delayMs);
    // Whole seconds: the moment the caller aimed at, not the microseconds it took to get here.
    const qint64 dueSecs = (due.toMSecsSinceEpoch() + 500) / 1000;
    NotificationStore::Entry entry = entryFor(std::move(content), dueSecs);
    if (repeat == NotificationRepeat::Daily) {
        entry.daily = true;
        // Taken from the rounded moment, so that it agrees with dueUtc: 07:00 UTC in a zone two
        // hours ahead is kept as 09:00.
        entry.localTime = QDateTime::fromSecsSinceEpoch(dueSecs, m_clock->timeZone()).time();
    }
    return add(std::move(entry));
}

QCoro::Task<QList<PendingNotification>> LocalNotificationService::GetPending()
{
    auto job = onWorker([](NotificationStore &store) { return store.read(); });
    const auto entries = co_await job;
    QList<PendingNotification> out;
    // A store that cannot be read looks the same to the caller as one with no requests.
    if (!entries)
        co_return out;
    for (const auto &e : *entries)
        out.append(pendingFor(e));
    // Requests due at the same moment keep their order from the store.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.nextDueUtc < b.nextDueUtc; });
    co_return out;
}

QCoro::Task<bool> LocalNotificationService::Cancel(QString identifier)
{
    QPointer<LocalNotificationService> self(this);
    auto job = onWorker([identifier](NotificationStore &store) {
        return store.update([&](QList<NotificationStore::Entry> &entries) {
            return entries.removeIf([&](const auto &e) { return e.id == identifier; }) > 0;
        });
    });
    const bool ok = co_await job;
    // Otherwise the timer would stay set for a moment whose request is gone.
    if (self)
        rearm();
    co_return ok;
}

QCoro::Task<LocalNotificationService::DeliveryReport> LocalNotificationService::DeliverDue()
{
    QPointer<LocalNotificationService> self(this);
    DeliveryReport report;
    // Asked before anything is claimed, so without a daemon the store is left untouched.
    report.reachable = co_await m_presenter->IsReachable();
    if (!self)
        co_return report;
    if (!report.reachable) {
        if (!m_unreachableLogged)
            qCCritical(lcPlatform).noquote()
                << "[Notifications] no notification daemon answers on the session bus; notifications stay pending";
        m_unreachableLogged = true;
        // Try again later rather than at once: what is due stays due.
        rearm(RETRY_MS);
        emit delivered(report);
        co_return report;
    }
    // Lets the next outage be logged again.
    m_unreachableLogged = false;

    // Read once on the main loop and copied into the jobs, so claiming and putting back work with
    // the same moment and zone.
    const qint64 now = m_clock->nowUtc().toSecsSinceEpoch();
    const QTimeZone zone = m_clock->timeZone();
    const qint64 owner = QCoreApplication::applicationPid();
    auto job = onWorker([now, zone, owner](NotificationStore &store) { return store.claimDue(now, zone, owner); });
    const auto claim = co_await job;
    if (!self)
        co_return report;
    if (!claim) {
        // Tells the caller this run apart from one that found nothing due.
        report.storeFailed = true;
        rearm(RETRY_MS);
        emit delivered(report);
        co_return report;
    } else {
        report.dropped = claim->dropped;
        QList<NotificationStore::Entry> failed;
        // One at a time: each entry is shown and taken out of the store before the next is tried.
        // A failure does not stop the loop; those entries are collected and put back in a single
        // job.
        for (const auto &e : claim->show) {
            const bool shown = co_await m_presenter->Show(e.id, e.title.value_or(QString()), e.body);
            if (!self)
                co_return report;
            if (shown) {
                report.shown.append(e.id);
                qCInfo(lcPlatform).noquote() << "[Notifications] shown" << e.id << e.title.value_or(QString());
                // Only now does it leave the store: a run that ends before this point
                // leaves it to the next run.
                auto done = onWorker([e](NotificationStore &store) { return store.shown(e); });
                co_await done;
                if (!self)
                    co_return report;
            } else {
                failed.append(e);
            }
        }
        if (!failed.isEmpty()) {
            auto putBack =
                onWorker([failed, now, zone](NotificationStore &store) { return store.unclaim(failed, now, zone); });
            co_await putBack;
            if (!self)
                co_return report;
        }
    }
    rearm();
    // Sent on each path that ends with the service still alive, including those with no daemon or
    // a failed store, so that whoever waits for a run is released.
    emit delivered(report);
    co_return report;
}

void LocalNotificationService::setDeliveryTimerEnabled(bool enabled)
{
    // Set before anything else, because a rearm() still waiting for its read checks it and then
    // leaves the timer alone.
    m_timerEnabled = enabled;
    if (!enabled) {
        m_timer.stop();
        m_timerDue.reset();
        delete m_watcher;
        m_watcher = nullptr;
        return;
    }
    // The watch starts before the store is read, so a change by another process in between is not
    // missed.
    watchStore();
    rearm();
}

void LocalNotificationService::watchStore()
{
    if (m_watcher)
        return;
    // The store is replaced by a rename, which the directory sees (the file's own
    // watch would end with the old file). Another process's change re-arms the timer too.
    m_watcher = new QFileSystemWatcher(this);
    const QString dir = QFileInfo(m_store->filePath()).absolutePath();
    // The watcher can only add a folder that exists.
    QDir().mkpath(dir);
    m_watcher->addPath(dir);
    // Size and both times together identify one version of the file. A missing file has a state of
    // its own, so creating or deleting it counts as a change.
    const auto storeState = [this] {
        const QFileInfo info(m_store->filePath());
        return info.exists() ? QStringLiteral("%1 %2 %3")
                                   .arg(info.size())
                                   .arg(info.lastModified().toMSecsSinceEpoch())
                                   .arg(info.fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch())
                             : QString();
    };
    m_seenStore = storeState();
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this, storeState] {
        const QString now = storeState();
        if (now == m_seenStore)
            return; // only the lock file came or went
        // Must be updated before rearm(), whose read touches the lock file and so triggers this
        // handler again; with the old state kept, the two would set each other off endlessly.
        m_seenStore = now;
        rearm();
    });
}

QCoro::Task<> LocalNotificationService::rearm(qint64 minDelayMs)
{
    if (!m_timerEnabled)
        co_return;
    QPointer<LocalNotificationService> self(this);
    auto job = onWorker([](NotificationStore &store) { return store.read(); });
    const auto entries = co_await job;
    // The timer may have been switched off during the read.
    if (!self || !m_timerEnabled)
        co_return;
    const std::optional<qint64> due = entries ? NotificationStore::nextDue(*entries) : std::nullopt;
    if (!due) {
        m_timer.stop();
        m_timerDue.reset();
        co_return;
    }
    // An entry 5 s overdue gives -5000, raised to 0, or to 60,000 when DeliverDue() asks for a
    // pause. One due in 30 days is cut to 24; the timer then fires early, and the rearm() at the
    // end of that run covers the remaining 6 days.
    const qint64 ms = std::clamp(*due * 1000 - m_clock->nowUtc().toMSecsSinceEpoch(), minDelayMs, MAX_TIMER_MS);
    // The real due moment, even when the timer has been cut short and will fire before it.
    m_timerDue = QDateTime::fromSecsSinceEpoch(*due, Qt::UTC);
    m_timer.start(int(ms));
}

void LocalNotificationService::onTimer()
{
    // The single-shot timer is spent, so no moment is set until DeliverDue() reaches rearm().
    m_timerDue.reset();
    DeliverDue();
}

} // namespace dz
