#pragma once
#include "platform/storage/ISettingsStore.h"

#include <QSettings>

namespace dz {

// ISettingsStore on QSettings, kept as an INI file (settings.ini under the
// state root). save() writes the changes to the file at once.
class SettingsStore : public ISettingsStore {
public:
    explicit SettingsStore(const QString &iniFile);

    qint32 getInt(const QString &key, qint32 defaultValue = 0) const override;
    QString getString(const QString &key, const QString &defaultValue = {}) const override;
    void setInt(const QString &key, qint32 value) override;
    void setString(const QString &key, const QString &value) override;
    bool hasKey(const QString &key) const override;
    void deleteKey(const QString &key) override;
    void save() override;

    QString fileName() const { return m_settings.fileName(); }

private:
    mutable QSettings m_settings;
};

} // namespace dz
