#pragma once
#include "platform/storage/ICredentialStore.h"

#include <QObject>
#include <chrono>
#include <optional>

namespace QKeychain {
class Job;
}

namespace dz {

// Credentials in the system keyring through QtKeychain (the Secret Service on
// Linux). A job that does not answer in time counts as an error, never as absent.
class KeychainCredentialStore : public QObject, public ICredentialStore {
    Q_OBJECT
public:
    // With `adoptFrom`, a key missing under `service` is looked for once under that
    // older service name too and moved over when found; removing a key removes it
    // there as well, so a sign-out cannot bring an old entry back.
    explicit KeychainCredentialStore(const QString &service = QStringLiteral("duzuzuda"),
                                     std::chrono::milliseconds timeLimit = std::chrono::seconds(30),
                                     std::optional<QString> adoptFrom = std::nullopt, QObject *parent = nullptr);

    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    QString backendName() const override { return QStringLiteral("keychain"); }

    // Whether a keyring answers within the time limit: a read of a key that is
    // not there comes back as found or absent, not as an error.
    static QCoro::Task<bool> probe(const QString &service, std::chrono::milliseconds timeLimit);

    // The service name of the entries that belong to one state root (data
    // directory): `service` and a hash of the root's absolute path, so two data
    // directories never share a saved sign-in.
    static QString serviceFor(const QString &service, const QString &stateRoot);

private:
    QCoro::Task<ReadResult> readFrom(QString service, QString key);
    QCoro::Task<bool> removeFrom(QString service, QString key);

    QString m_service;
    std::chrono::milliseconds m_timeLimit;
    std::optional<QString> m_adoptFrom;
};

} // namespace dz
