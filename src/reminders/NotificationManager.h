#pragma once
#include "core/ApplicationLoader.h"
#include "core/IManager.h"
#include "core/Platform.h"
#include "core/Steps.h"

#include <QObject>
#include <QString>

namespace dz {

// Keeps a rolling horizon of daily "Mindfulness Moment" notifications: one a day
// at 20:00 local time, up to 60 days ahead, each with a text of the catalogue,
// topped up at each start once no more than 30 days remain.
class NotificationManager : public QObject, public IManager {
    Q_OBJECT
    Q_INTERFACES(dz::IManager)
public:
    static inline NotificationManager *Instance = nullptr;

    static inline const QString PLAYER_PREFS_DAYSTARTED = QStringLiteral("DAY_STARTED");
    static inline const QString PLAYER_PREFS_REMINDERSEND = QStringLiteral("REMINDERS_END");
    static inline const QString NOTIFICATION_TITLE = QStringLiteral("Mindfulness Moment");
    static constexpr int SECONDS_IN_DAY = 86400;
    static constexpr int BATCH_DAYS = 60;
    static constexpr int TOP_UP_WITHIN_DAYS = 30;
    static constexpr int NOTIFICATION_HOUR = 20;

    explicit NotificationManager(const dz::Platform &platform, QObject *parent = nullptr);
    ~NotificationManager() override;

    QCoro::Task<bool> Initialize() override;
    void OnAppLoaded(dz::ApplicationLoader *sender, dz::OnApplicationLoadedEvent event);
    // Starts the scheduling run and returns at once.
    void SetupNotifications();

    qint32 CurrentDay() const;
    qint32 DayStarted();
    qint32 RemindersEnd() const;

    // Whether a scheduling run is under way (the command line waits for its end).
    bool isScheduling() const { return m_scheduling; }

signals:
    // A scheduling run ended; `count` notifications were scheduled in it.
    void schedulingFinished(int count);

private:
    Steps schedulingRun();
    void finish(int count);

    dz::Platform m_platform;
    bool m_scheduling = false;
};

} // namespace dz
