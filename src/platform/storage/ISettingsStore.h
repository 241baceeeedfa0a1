#pragma once
#include <QString>

namespace dz {

// Small key-value store kept between runs (ints and strings). Writers call
// save() right after a write; until then a change may not be durable.
class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;
    virtual qint32 getInt(const QString &key, qint32 defaultValue = 0) const = 0;
    virtual QString getString(const QString &key, const QString &defaultValue = {}) const = 0;
    virtual void setInt(const QString &key, qint32 value) = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual bool hasKey(const QString &key) const = 0;
    virtual void deleteKey(const QString &key) = 0;
    virtual void save() = 0;
};

} // namespace dz
