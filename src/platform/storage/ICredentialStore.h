#pragma once
#include <QCoro/QCoroTask>
#include <QString>

namespace dz {

// Protected storage for credentials (the login hash). Reading tells an absent
// key apart from a store that could not be read: a caller must never take a
// read error for "no credential".
class ICredentialStore {
public:
    enum class Status { Found, Absent, Error };
    struct ReadResult {
        Status status = Status::Absent;
        QString value; // only meaningful when status == Found
        QString error; // human-readable reason when status == Error (never the secret)
    };

    virtual ~ICredentialStore() = default;
    virtual QCoro::Task<ReadResult> read(QString key) = 0;
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;
    // Name of the backend in use ("keychain", "file"), for logs.
    virtual QString backendName() const = 0;
};

} // namespace dz
