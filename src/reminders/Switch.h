#pragma once
#include "core/Platform.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

namespace dz {

class ReminderUI;

// The reminder's on/off switch. Its state is kept in the settings store as 1 or
// 0; the view plays the named animation that `animation` names whenever
// `animationTriggered` is emitted ("StartOn", "StartOff" when shown, "SwitchOn",
// "SwitchOff" on a change).
class Switch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the reminder panel")
    Q_PROPERTY(bool isOn READ IsOn NOTIFY isOnChanged)
    Q_PROPERTY(QString animation READ animation NOTIFY animationTriggered)
public:
    static inline const QString START_ON = QStringLiteral("StartOn");
    static inline const QString START_OFF = QStringLiteral("StartOff");
    static inline const QString SWITCH_ON = QStringLiteral("SwitchOn");
    static inline const QString SWITCH_OFF = QStringLiteral("SwitchOff");

    explicit Switch(const dz::Platform &platform, QObject *parent = nullptr);

    QString PreferenceVariable = QStringLiteral("REMINDER_TOGGLE");
    // The state while nothing is stored yet.
    bool DefaultOn = false;
    ReminderUI *reminderUI = nullptr;

    bool IsOn() const { return m_isOn; }
    QString animation() const { return m_animation; }

    // The switch becomes visible: shows the stored state.
    Q_INVOKABLE void shown();
    // The user taps it.
    Q_INVOKABLE void tap();

signals:
    void isOnChanged();
    void animationTriggered(const QString &name);
    // A tap changed the state (already stored).
    void toggled(bool isOn);

private:
    void setOn(bool on);
    void trigger(const QString &name);

    dz::Platform m_platform;
    bool m_isOn = false;
    QString m_animation;
};

} // namespace dz
