#pragma once
#include "ICredentialStore.h"

#include <QObject>
#include <chrono>

namespace QKeychain {
class Job;
}

namespace dz {

// Credentials in the system keyring through QtKeychain (the Secret Service on
// Linux). A job that does not answer in time counts as an error, never as absent.
class KeychainCredentialStore : public QObject, public ICredentialStore {
    Q_OBJECT
public:
    explicit KeychainCredentialStore(const QString &service = QStringLiteral("duzuzuda"),
                                     std::chrono::milliseconds timeLimit = std::chrono::seconds(30),
                                     QObject *parent = nullptr);

    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    QString backendName() const override { return QStringLiteral("keychain"); }

    // Whether a keyring answers within the time limit: a read of a key that is
    // not there comes back as found or absent, not as an error.
    static QCoro::Task<bool> probe(const QString &service, std::chrono::milliseconds timeLimit);

private:
    QString m_service;
    std::chrono::milliseconds m_timeLimit;
};

} // namespace dz
