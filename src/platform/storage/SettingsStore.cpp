/*
 * Keeps integer and string settings in an INI file through QSettings. Setters and deleteKey()
 * change the QSettings object, and save() forces the changes out to the file. Getters fall back to
 * the caller's default when a key is missing.
 */
#include "platform/storage/SettingsStore.h"
#include "platform/PlatformLog.h"

namespace dz {

SettingsStore::SettingsStore(const QString &iniFile) : m_settings(iniFile, QSettings::IniFormat)
{ }

qint32 SettingsStore::getInt(const QString &key, qint32 defaultValue) const
{
    const QVariant value = m_settings.value(key);
    if (!value.isValid())
        return defaultValue;
    bool ok = false;
    // INI values come back as text, so "12" gives 12, while "abc" or a number beyond 32 bits
    // clears ok and gives the default.
    const qint32 result = value.toInt(&ok);
    return ok ? result : defaultValue;
}

QString SettingsStore::getString(const QString &key, const QString &defaultValue) const
{
    const QVariant value = m_settings.value(key);
    return value.isValid() ? value.toString() : defaultValue;
}

void SettingsStore::setInt(const QString &key, qint32 value)
{
    m_settings.setValue(key, value);
}

void SettingsStore::setString(const QString &key, const QString &value)
{
    m_settings.setValue(key, value);
}

bool SettingsStore::hasKey(const QString &key) const
{
    return m_settings.contains(key);
}

void SettingsStore::deleteKey(const QString &key)
{
    m_settings.remove(key);
}

void SettingsStore::save()
{
    m_settings.sync();
    // The caller gets no result, so a failed sync shows only in the log.
    if (m_settings.status() != QSettings::NoError)
        qCCritical(lcPlatform) << "Cannot save the settings to" << m_settings.fileName();
}

} // namespace dz
