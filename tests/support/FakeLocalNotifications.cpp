/*
 * Keeps scheduled notifications in a list in place of a system service. Both schedule methods
 * build an entry and pass it to add(), which applies failAfter, gives the entry its identifier and
 * stores it. Due times are kept in UTC, and repeats are reckoned from the fake clock, so they move
 * only with the test.
 */
#include "FakeLocalNotifications.h"
#include "FakeWallClock.h"

QString FakeLocalNotifications::nextId()
{
    return QStringLiteral("n%1").arg(++m_ids);
}

void FakeLocalNotifications::Initialize()
{
    initialized = true;
    ++runtimeInitializations;
}

void FakeLocalNotifications::InitializeLocalNotifications()
{
    initialized = true;
    ++notificationInitializations;
}

std::optional<QString> FakeLocalNotifications::add(dz::PendingNotification p)
{
    // With failAfter at 2, two schedules succeed and the third is refused. Refusals are not
    // counted in scheduleCalls, and a negative value never refuses.
    if (failAfter >= 0 && scheduleCalls >= failAfter)
        return std::nullopt;
    ++scheduleCalls;
    p.identifier = nextId();
    pending.append(p);
    return p.identifier;
}

QCoro::Task<std::optional<QString>> FakeLocalNotifications::ScheduleAt(QDateTime moment,
                                                                       dz::NotificationContent content)
{
    dz::PendingNotification p;
    p.content = std::move(content);
    p.nextDueUtc = moment.toUTC();
    co_return add(std::move(p));
}

QCoro::Task<std::optional<QString>> FakeLocalNotifications::ScheduleRepeating(qint64 delayMs,
                                                                              dz::NotificationContent content,
                                                                              dz::NotificationRepeat repeat)
{
    dz::PendingNotification p;
    p.content = std::move(content);
    p.nextDueUtc = m_clock->nowUtc().addMSecs(delayMs);
    p.repeat = repeat;
    // The time of day in the clock's zone: due at 08:30 UTC in a zone one hour ahead gives 09:30.
    p.localTime = p.nextDueUtc.toTimeZone(m_clock->timeZone()).time();
    co_return add(std::move(p));
}

QCoro::Task<QList<dz::PendingNotification>> FakeLocalNotifications::GetPending()
{
    // A copy: QCoro's promise moves from whatever lvalue it is given.
    QList<dz::PendingNotification> copy = pending;
    co_return copy;
}

QCoro::Task<bool> FakeLocalNotifications::Cancel(QString identifier)
{
    // Identifiers that match nothing pending are recorded too, and the call still reports true.
    cancelled.append(identifier);
    pending.removeIf([&](const dz::PendingNotification &p) { return p.identifier == identifier; });
    co_return true;
}

QString FakeLocalNotifications::addPending(std::optional<QString> title, const QDateTime &dueUtc)
{
    dz::PendingNotification p;
    p.identifier = nextId();
    p.content = {std::move(title), QStringLiteral("earlier")};
    p.nextDueUtc = dueUtc;
    // Goes around add(), so failAfter and scheduleCalls are not involved.
    pending.append(p);
    return p.identifier;
}
