#pragma once
#include "HourSelector.h"
#include "ReminderUI.h"
#include "Switch.h"
#include "core/Platform.h"
#include "ui/UiElement.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace dz {

// The reminder panel's back end, whole: the switch, the three wheels (hours
// 12, 1 ... 11; minutes 00 ... 59; AM/PM) and the reminder they drive. The
// minute wheel rolls the hour wheel and the hour wheel toggles the half-day
// wheel. Default 8:00 in the morning. Any screen can embed it: showing it (its
// UiElement visibility) restores the stored values.
class ReminderPanel : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen that shows it")
    Q_PROPERTY(dz::Switch *onOffSwitch READ onOffSwitch CONSTANT)
    Q_PROPERTY(dz::Switch *dailyMomentsSwitch READ dailyMomentsSwitch CONSTANT)
    Q_PROPERTY(dz::HourSelector *hour READ hour CONSTANT)
    Q_PROPERTY(dz::HourSelector *minutes READ minutes CONSTANT)
    Q_PROPERTY(dz::HourSelector *halfDay READ halfDay CONSTANT)
    Q_PROPERTY(dz::ReminderUI *reminder READ reminder CONSTANT)
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeTextChanged)
public:
    static inline const QString PREFS_HOUR = QStringLiteral("REMINDER_HOUR_INDEX");
    static inline const QString PREFS_MINUTES = QStringLiteral("REMINDER_MINUTE_INDEX");
    static inline const QString PREFS_HALF_DAY = QStringLiteral("REMINDER_HALF_DAY_INDEX");
    static constexpr int DEFAULT_HOUR_INDEX = 8;
    static constexpr int DEFAULT_MINUTE_INDEX = 0;
    static constexpr int DEFAULT_HALF_DAY_INDEX = 0;
    // Seven rows show; the selected one is the fourth.
    static constexpr int ROW_HEIGHT = 40;
    static constexpr int VISIBLE_ROWS = 7;

    explicit ReminderPanel(const dz::Platform &platform, QObject *parent = nullptr);

    Switch *onOffSwitch() const { return m_switch; }
    // The daily "Mindfulness Moment" notifications, on unless the user stops them; separate
    // from the user's own reminder.
    Switch *dailyMomentsSwitch() const { return m_dailyMoments; }
    HourSelector *hour() const { return m_hour; }
    HourSelector *minutes() const { return m_minutes; }
    HourSelector *halfDay() const { return m_halfDay; }
    ReminderUI *reminder() const { return m_reminder; }
    // The selected time, e.g. "8:00 AM".
    QString timeText() const;

    // The panel becomes visible: the switch and the wheels show their stored values.
    Q_INVOKABLE void shown();
    // The back button or Escape: the screen that shows the panel closes it.
    Q_INVOKABLE void back() { emit backRequested(); }

signals:
    void timeTextChanged();
    void backRequested();
    // The user switched the daily moments on or off (the switch has stored it).
    void dailyMomentsChanged(bool on);

protected:
    void onShown() override { shown(); }

private:
    ReminderUI *m_reminder;
    Switch *m_switch;
    Switch *m_dailyMoments;
    HourSelector *m_hour;
    HourSelector *m_minutes;
    HourSelector *m_halfDay;
};

} // namespace dz
