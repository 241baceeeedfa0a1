#pragma once
#include "platform/storage/ICredentialStore.h"

#include <QJsonObject>
#include <optional>

namespace dz {

// Credentials in an owner-only (0600) JSON file under the state root, for
// machines where no keyring answers. Never the settings file. The file is
// replaced whole: a temporary file, created 0600 before any byte is written,
// is flushed and renamed over the old one.
class FileCredentialStore : public ICredentialStore {
public:
    explicit FileCredentialStore(const QString &file);

    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    QString backendName() const override { return QStringLiteral("file"); }

    QString fileName() const { return m_file; }

private:
    // The stored entries; nothing when the file exists but cannot be read.
    std::optional<QJsonObject> load(QString *error) const;
    bool store(const QJsonObject &entries) const;

    QString m_file;
};

} // namespace dz
