#pragma once
#include "platform/storage/ICredentialStore.h"

#include <QHash>

// Credentials kept in memory. setFailReads(true) makes every read report Error
// (a keyring that is locked today), setFailWrites(true) makes writes and removals fail.
class MemoryCredentialStore : public dz::ICredentialStore {
public:
    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    QString backendName() const override { return QStringLiteral("memory"); }

    void setFailReads(bool fail) { m_failReads = fail; }
    void setFailWrites(bool fail) { m_failWrites = fail; }
    // Direct access for a test's set-up and checks, outside the async interface.
    void set(const QString &key, const QString &value) { m_values.insert(key, value); }
    bool contains(const QString &key) const { return m_values.contains(key); }
    QString value(const QString &key) const { return m_values.value(key); }

private:
    QHash<QString, QString> m_values;
    bool m_failReads = false;
    bool m_failWrites = false;
};
