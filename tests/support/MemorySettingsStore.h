/*
 * Holds settings in a hash that setters change at once, so a value can be read back before any
 * save; saving only counts the call.
 */
#pragma once
#include "platform/storage/ISettingsStore.h"

#include <QHash>
#include <QVariant>

// Settings kept in memory; saveCount() tells a test whether a writer saved.
class MemorySettingsStore : public dz::ISettingsStore {
public:
    qint32 getInt(const QString &key, qint32 defaultValue = 0) const override;
    QString getString(const QString &key, const QString &defaultValue = {}) const override;
    void setInt(const QString &key, qint32 value) override { m_values.insert(key, value); }
    void setString(const QString &key, const QString &value) override { m_values.insert(key, value); }
    bool hasKey(const QString &key) const override { return m_values.contains(key); }
    void deleteKey(const QString &key) override { m_values.remove(key); }
    // Writes nothing out: a test compares saveCount() before and after the step it checks.
    void save() override { ++m_saves; }

    int saveCount() const { return m_saves; }
    QStringList keys() const { return m_values.keys(); }

private:
    // Integers and strings share one key space, so setString replaces an integer under the same
    // key.
    QHash<QString, QVariant> m_values;
    int m_saves = 0;
};
