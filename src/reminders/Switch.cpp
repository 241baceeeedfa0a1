/*
 * Keeps an on/off state in the settings store: shown() reads it back, and tap() flips it, saves it
 * and then tells the listeners. They come last because they may read IsOn() or the stored value,
 * and both must be new by then.
 */
#include "Switch.h"
#include "ReminderUI.h"

#include "platform/storage/ISettingsStore.h"

namespace dz {

Switch::Switch(const dz::Platform &platform, QObject *parent) : QObject(parent), m_platform(platform)
{ }

void Switch::setOn(bool on)
{
    if (on == m_isOn)
        return;
    m_isOn = on;
    emit isOnChanged();
}

void Switch::trigger(const QString &name)
{
    m_animation = name;
    emit animationTriggered(name);
}

void Switch::shown()
{
    // Any stored number above 0 counts as on.
    setOn(m_platform.settings->getInt(PreferenceVariable, DefaultOn ? 1 : 0) > 0);
    trigger(m_isOn ? START_ON : START_OFF);
}

void Switch::tap()
{
    const bool old = m_isOn;
    setOn(!old);
    trigger(old ? SWITCH_OFF : SWITCH_ON);
    m_platform.settings->setInt(PreferenceVariable, m_isOn ? 1 : 0);
    m_platform.settings->save();
    emit toggled(m_isOn);
    if (reminderUI)
        reminderUI->TimeChanged();
}

} // namespace dz
