/*
 * Three CLI commands work on reminders and local notifications through the objects the services
 * layer hands out, and print the resulting state as JSON. Each command is a coroutine that turns
 * away bad arguments with status 2, does its work, and waits for asynchronous work to settle
 * before it reads back what it reports. The reminder command drives a real panel object instead of
 * writing settings itself, so the panel's own rules apply. The notifications command can also stay
 * alive for a while, so that opening a notification it has shown can start the app.
 */
#include "CliCommand.h"

#include "common/AppServices.h"
#include "platform/notifications/ILocalNotifications.h"
#include "platform/notifications/INotificationPresenter.h"
#include "platform/storage/ISettingsStore.h"
#include "platform/system/IWallClock.h"
#include "platform/notifications/LocalNotificationService.h"
#include "reminders/HourSelector.h"
#include "reminders/NotificationManager.h"
#include "reminders/ReminderPanel.h"
#include "reminders/ReminderUI.h"
#include "reminders/Switch.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace {

using nlohmann::json;

std::string utf8(const QString &s)
{
    return s.toStdString();
}

QString localText(const QDateTime &utc, const QTimeZone &zone)
{
    // The date is pinned to the offset in force at that very moment, so a summer and a winter date
    // may carry different offsets. In a zone two hours ahead, 06:30 UTC comes out as
    // 08:30:00+02:00.
    return utc.toTimeZone(zone).toOffsetFromUtc(utc.toTimeZone(zone).offsetFromUtc()).toString(Qt::ISODate);
}

json pendingJson(const dz::PendingNotification &p, const QTimeZone &zone)
{
    // A missing title is written as null instead of being left out, so a reader finds the same
    // keys in each entry apart from "repeat".
    json item = {{"identifier", utf8(p.identifier)},
                 {"title", p.content.title ? json(utf8(*p.content.title)) : json(nullptr)},
                 {"body", utf8(p.content.body)},
                 {"nextDueLocal", utf8(localText(p.nextDueUtc, zone))},
                 {"nextDueUtc", utf8(p.nextDueUtc.toUTC().toString(Qt::ISODate))},
                 {"repeating", p.repeat == dz::NotificationRepeat::Daily}};
    // "repeating" is present in both cases, while "repeat" appears only for a daily notification.
    if (p.repeat == dz::NotificationRepeat::Daily)
        item["repeat"] = "daily";
    return item;
}

// Starts the app, with this command's device options, when a notification shown
// by this process is opened.
void openApp(dz::cli::CliContext &ctx)
{
    const dz::AppOptions &options = ctx.services().options();
    QStringList args{QStringLiteral("--data-dir"), options.dataDir};
    // Server and content are passed on only if they were set; otherwise the app is left to find
    // its own values.
    if (options.server)
        args << QStringLiteral("--server") << *options.server;
    if (options.content)
        args << QStringLiteral("--content") << *options.content;
    // The app is looked for next to this binary first, then in the sibling "app" directory. The
    // second path is not tested beforehand; if it is missing too, the start fails and is reported.
    const QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/duzuzuda");
    const QString fromBuild = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/duzuzuda");
    if (!QProcess::startDetached(QFile::exists(app) ? app : fromBuild, args))
        ctx.fail(QStringLiteral("the app could not be started"));
}

// notifications [deliver-due [--listen SECONDS]]
QCoro::Task<int> notificationsCommand(dz::cli::CliContext &ctx)
{
    dz::LocalNotificationService *service = ctx.services().notificationService();
    const QTimeZone zone = ctx.platform().clock->timeZone();
    const QString usage = QStringLiteral("usage: notifications [deliver-due [--listen SECONDS]]");
    if (ctx.args.isEmpty()) {
        const QList<dz::PendingNotification> pending = co_await service->GetPending();
        json list = json::array();
        for (const auto &p : pending)
            list.push_back(pendingJson(p, zone));
        ctx.printJson({{"store", utf8(service->storePath())}, {"count", list.size()}, {"pending", list}});
        co_return 0;
    }
    if (ctx.args.first() != QLatin1String("deliver-due"))
        co_return ctx.fail(usage, 2);
    // Zero means no waiting, which is also the result of "deliver-due" without "--listen".
    int listen = 0;
    if (ctx.args.size() == 3 && ctx.args[1] == QLatin1String("--listen")) {
        bool ok = false;
        listen = ctx.args[2].toInt(&ok);
        // The upper bound of one hour also keeps the later conversion to milliseconds well within
        // an int: 3600 * 1000 is 3,600,000.
        if (!ok || listen < 0 || listen > 3600)
            co_return ctx.fail(usage, 2);
    } else if (ctx.args.size() != 1) {
        co_return ctx.fail(usage, 2);
    }

    // Listened to from the start: a notification can be closed or opened before its delivery
    // has been reported here.
    dz::INotificationPresenter *presenter = ctx.services().notificationPresenter();
    // Both connections use this object as their context. They end with the coroutine, so the
    // lambdas, which capture its locals by reference, are not called after those locals are gone.
    QObject scope;
    // Which ids belong to this run is known only from the delivery report. Events that arrive
    // earlier are kept here and matched against the report afterwards.
    QSet<QString> closedEarly, activatedEarly;
    bool delivered = false;
    // Ids shown by this run that are still on the screen. It stays empty until the report is in.
    QSet<QString> open;
    // One timer ends the wait: at the time limit, or at once when the last one closes.
    QTimer finish;
    // The handlers call start(0) on this timer, which replaces whatever time is left, so the wait
    // ends on the next pass of the event loop.
    finish.setSingleShot(true);
    QObject::connect(presenter, &dz::INotificationPresenter::activated, &scope, [&](const QString &id) {
        if (!delivered) {
            activatedEarly.insert(id);
        } else if (open.contains(id)) {
            // Only ids from this run start the app. The first one opened ends the wait, even if
            // others are still on the screen.
            openApp(ctx);
            finish.start(0);
        }
    });
    QObject::connect(presenter, &dz::INotificationPresenter::closed, &scope, [&](const QString &id) {
        if (!delivered) {
            closedEarly.insert(id);
            return;
        }
        open.remove(id);
        if (open.isEmpty())
            finish.start(0);
    });

    const dz::LocalNotificationService::DeliveryReport report = co_await service->DeliverDue();
    // From here on the handlers act on the open set directly. Nothing is awaited between this line
    // and the filling of that set, so keep it that way or early events could be lost.
    delivered = true;
    json shown = json::array();
    for (const QString &id : report.shown)
        shown.push_back(utf8(id));
    // The report is printed before any waiting, and also when the store failed; in that case the
    // exit status is 1 and no listening follows.
    ctx.printJson({{"reachable", report.reachable}, {"shown", shown}, {"dropped", report.dropped}});
    if (report.storeFailed)
        co_return 1;

    // Opening a notification starts the app; this process waits for that while any
    // of its notifications is still on the screen, up to the time given.
    open = QSet<QString>(report.shown.begin(), report.shown.end());
    // This must be worked out before the closed ids are taken away: a notification that was opened
    // and then closed is in both early sets, and would otherwise no longer count as opened.
    const bool openedEarly = open.intersects(activatedEarly);
    open.subtract(closedEarly);
    if (listen > 0 && openedEarly) {
        openApp(ctx);
    } else if (listen > 0 && !open.isEmpty()) {
        finish.start(listen * 1000);
        // The timer's own awaitable: awaiting its private signal hands a null tag to the coroutine.
        co_await qCoro(finish).waitForTimeout();
    }
    co_return 0;
}

json reminderState(dz::cli::CliContext &ctx, dz::ReminderPanel &panel, const QList<dz::PendingNotification> &pending)
{
    dz::ISettingsStore &settings = *ctx.platform().settings;
    const QString id = settings.getString(dz::ReminderUI::PLAYER_PREFS_MINDFULREMINDERID);
    const QTimeZone zone = ctx.platform().clock->timeZone();
    json next = nullptr;
    // An empty id means that no reminder is stored, so it must not match anything in the list.
    for (const auto &p : pending)
        if (!id.isEmpty() && p.identifier == id)
            next = pendingJson(p, zone);
    // The wheel indices can lie outside their range, so they are folded back into it. An hour
    // index of -1 gives ((-1 % 12) + 12) % 12 = 11, and with the second half of the day selected
    // the hour is 23.
    const int half = panel.halfDay()->GetItemIndex() == 1 ? 12 : 0;
    const int hour = ((panel.hour()->GetItemIndex() % 12) + 12) % 12 + half;
    const int minute = ((panel.minutes()->GetItemIndex() % 60) + 60) % 60;
    // The raw wheel indices are reported beside the normalised time, so the two may differ by
    // whole turns of a wheel.
    return {
        {"on", panel.onOffSwitch()->IsOn()},
        {"time", utf8(QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0')))},
        {"shown", utf8(panel.timeText())},
        {"hourIndex", panel.hour()->GetItemIndex()},
        {"minuteIndex", panel.minutes()->GetItemIndex()},
        {"halfDayIndex", panel.halfDay()->GetItemIndex()},
        {"reminderId", id.isEmpty() ? json(nullptr) : json(utf8(id))},
        {"pending", next}};
}

// reminder [on HH:MM | off]: the reminder panel, driven as a user would.
QCoro::Task<int> reminderCommand(dz::cli::CliContext &ctx)
{
    const QString usage = QStringLiteral("usage: reminder [on HH:MM | off]");
    // Left empty when there are no arguments, in which case the panel is only read and not
    // changed.
    std::optional<bool> turnOn;
    int hour = 0, minute = 0;
    if (ctx.args.size() == 2 && ctx.args[0] == QLatin1String("on")) {
        // A one-digit hour is accepted but minutes need two digits: "7:05" passes, while "7:5" and
        // "24:00" are refused.
        static const QRegularExpression hhmm(QStringLiteral("^([01]?[0-9]|2[0-3]):([0-5][0-9])$"));
        const auto match = hhmm.match(ctx.args[1]);
        if (!match.hasMatch())
            co_return ctx.fail(QStringLiteral("'%1' is not a time HH:MM (00:00 to 23:59); %2").arg(ctx.args[1], usage),
                               2);
        hour = match.captured(1).toInt();
        minute = match.captured(2).toInt();
        turnOn = true;
    } else if (ctx.args.size() == 1 && ctx.args[0] == QLatin1String("off")) {
        turnOn = false;
    } else if (!ctx.args.isEmpty()) {
        co_return ctx.fail(usage, 2);
    }

    dz::ReminderPanel panel(ctx.platform());
    panel.shown();
    // The wheels restore their stored index at the end of the frame.
    co_await qCoro(&ctx.frames(), &dz::FrameLoop::endOfFrame);
    dz::ReminderUI *reminder = panel.reminder();

    if (turnOn) {
        // The time is set before the switch is touched, so the wheels already show the wanted time
        // when a tap turns the reminder on.
        if (*turnOn) {
            // Each wheel that shows another value is set there and settles, as after a snap.
            const struct {
                dz::HourSelector *wheel;
                // The 24-hour time is split over three wheels: 13:05 becomes half-day 1, hour 1,
                // minute 5, and 00:30 becomes 0, 0, 30.
                int index;
            } targets[] = {{panel.halfDay(), hour >= 12 ? 1 : 0}, {panel.hour(), hour % 12}, {panel.minutes(), minute}};
            for (const auto &t : targets) {
                const int n = t.wheel->count();
                // The current index is folded into 0 to n-1 before comparing, so on a wheel of 60
                // an index of -5 counts as 55. A wheel that already shows the right value is left
                // alone and saves nothing.
                if (((t.wheel->GetItemIndex() % n) + n) % n != t.index) {
                    t.wheel->SetItemIndex(t.index);
                    t.wheel->SaveValue();
                }
            }
        }
        // The switch is tapped only if it differs from the wish. "on 07:30" with the reminder
        // already on therefore changes just the wheels.
        if (panel.onOffSwitch()->IsOn() != *turnOn)
            panel.onOffSwitch()->tap();
    }
    // Without this check the await could wait for a signal that has already been sent or is never
    // coming.
    if (reminder->busy())
        co_await qCoro(reminder, &dz::ReminderUI::settled);
    const QList<dz::PendingNotification> pending = co_await ctx.platform().notifications->GetPending();
    ctx.printJson(reminderState(ctx, panel, pending));
    co_return 0;
}

// daily-moments [on|off]: the daily "Mindfulness Moment" notifications, as the reminder
// panel's switch sets them. Off cancels the pending ones; on schedules a fresh batch.
QCoro::Task<int> dailyMomentsCommand(dz::cli::CliContext &ctx)
{
    const QString usage = QStringLiteral("usage: daily-moments [on|off]");
    std::optional<bool> wanted;
    // The whole argument list is compared, so "on" followed by an extra word is a usage error.
    if (ctx.args == QStringList{QStringLiteral("on")})
        wanted = true;
    else if (ctx.args == QStringList{QStringLiteral("off")})
        wanted = false;
    else if (!ctx.args.isEmpty())
        co_return ctx.fail(usage, 2);

    // Start-up tops the horizon up as the stored choice says, before anything changes.
    if (!co_await ctx.startUp())
        co_return ctx.fail(QStringLiteral("start-up failed"));
    dz::NotificationManager *moments = dz::NotificationManager::Instance;
    if (!moments)
        co_return ctx.fail(QStringLiteral("the notification scheduler did not start"));
    // Read after start-up and before the change, so "changed" reflects this command alone.
    const bool was = moments->DailyMomentsOn();
    if (wanted) {
        moments->SetDailyMoments(*wanted);
        // Waits only while a batch is being scheduled, so that the count below includes the new
        // notifications.
        if (moments->isScheduling())
            co_await qCoro(moments, &dz::NotificationManager::schedulingFinished);
    }
    const QList<dz::PendingNotification> pending = co_await ctx.platform().notifications->GetPending();
    qsizetype count = 0;
    // Both tests are needed: a repeating notification is not counted even if it has the same
    // title, and one without a title never matches.
    for (const auto &p : pending)
        if (p.content.title == dz::NotificationManager::NOTIFICATION_TITLE && p.repeat == dz::NotificationRepeat::None)
            ++count;
    ctx.printJson(
        {{"on", moments->DailyMomentsOn()}, {"changed", moments->DailyMomentsOn() != was}, {"pending", count}});
    co_return 0;
}

} // namespace

DZ_CLI_COMMAND("daily-moments", "daily-moments [on|off]  show, start or stop the daily mindful moments",
               dailyMomentsCommand);
DZ_CLI_COMMAND("notifications",
               "notifications [deliver-due [--listen SECONDS]]  list the pending notifications, or show those due",
               notificationsCommand);
DZ_CLI_COMMAND("reminder", "reminder [on HH:MM | off]  show or set the daily reminder", reminderCommand);
