#pragma once
#include "core/ApplicationLoader.h"
#include "core/IManager.h"
#include "core/Platform.h"
#include "core/Steps.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace dz {

class DataManager;
class ILocalNotifications;

// Keeps a rolling horizon of daily "Mindfulness Moment" notifications: one a day
// at 20:00 local time, up to 60 days ahead, each with a text of the catalogue,
// topped up at each start once no more than 30 days remain. The user can stop them
// (the reminder panel's "Daily mindful moments"); the user's own reminder is separate.
class NotificationManager : public QObject, public IManager {
    Q_OBJECT
    Q_INTERFACES(dz::IManager)
public:
    static inline NotificationManager *Instance = nullptr;

    static inline const QString PLAYER_PREFS_DAYSTARTED = QStringLiteral("DAY_STARTED");
    static inline const QString PLAYER_PREFS_REMINDERSEND = QStringLiteral("REMINDERS_END");
    static inline const QString NOTIFICATION_TITLE = QStringLiteral("Mindfulness Moment");
    // 1 or 0; absent means on, so a device that never chose gets the moments.
    static inline const QString PREFS_DAILY_MOMENTS = QStringLiteral("DAILY_MOMENTS");
    static constexpr int SECONDS_IN_DAY = 86400;
    static constexpr int BATCH_DAYS = 60;
    static constexpr int TOP_UP_WITHIN_DAYS = 30;
    static constexpr int NOTIFICATION_HOUR = 20;

    // The catalogue is asked for on each run, since the loader makes it alongside this
    // manager: a run waits until `catalogue` gives one that is initialised. With a loader,
    // the first run starts when the loader has loaded; without one, at SetupNotifications.
    NotificationManager(const dz::Platform &platform, std::function<dz::DataManager *()> catalogue,
                        dz::ApplicationLoader *loader = nullptr, QObject *parent = nullptr);
    ~NotificationManager() override;

    QCoro::Task<bool> Initialize() override;
    void OnAppLoaded(dz::ApplicationLoader *sender, dz::OnApplicationLoadedEvent event);
    // Starts the scheduling run and returns at once.
    void SetupNotifications();

    qint32 CurrentDay() const;
    qint32 DayStarted();
    qint32 RemindersEnd() const;

    bool DailyMomentsOn() const;
    // Stores the choice. Off cancels the pending moments and stops the top-ups; on schedules
    // a fresh batch at once. A choice that changes nothing does nothing.
    void SetDailyMoments(bool on);

    // Whether a scheduling run is under way (the command line waits for its end).
    bool isScheduling() const { return m_scheduling; }

signals:
    // A scheduling run ended; `count` notifications were scheduled in it.
    void schedulingFinished(int count);

private:
    Steps schedulingRun();
    // One batch as the horizon asks; how many were scheduled, or none when this manager went.
    QCoro::Task<std::optional<int>> scheduleBatch(ILocalNotifications *service, QStringList texts);
    // Cancels every pending moment; false when this manager went meanwhile.
    QCoro::Task<bool> cancelMoments(ILocalNotifications *service);
    void finish(int count);

    // The catalogue once it exists and is initialised, else null.
    DataManager *readyCatalogue() const;

    dz::Platform m_platform;
    std::function<dz::DataManager *()> m_catalogue;
    QPointer<dz::ApplicationLoader> m_loader;
    bool m_scheduling = false;
    // The choice changed: the run starts again from what is pending.
    bool m_restart = false;
};

} // namespace dz
