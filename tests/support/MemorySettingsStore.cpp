/*
 * Reads typed settings out of one hash of variants, falling back to the caller's default.
 */
#include "MemorySettingsStore.h"

qint32 MemorySettingsStore::getInt(const QString &key, qint32 defaultValue) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return defaultValue;
    bool ok = false;
    const qint32 value = it->toInt(&ok);
    // Stored text "12" reads as 12, while "abc" gives defaultValue.
    return ok ? value : defaultValue;
}

QString MemorySettingsStore::getString(const QString &key, const QString &defaultValue) const
{
    const auto it = m_values.constFind(key);
    return it == m_values.cend() ? defaultValue : it->toString();
}
