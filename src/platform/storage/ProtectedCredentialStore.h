#pragma once
#include "platform/storage/ICredentialStore.h"

#include <QObject>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace dz {

// The app's credential store. On first use it picks its backend: the one
// recorded for the state root (credential-backend, beside settings.ini) if any,
// else the keyring when one answers within the probe's time limit, else the
// owner-only file; a new choice is recorded. A recorded keyring stays in use
// even when it does not answer today, so a locked keyring makes reads fail with
// Error instead of making the credential look absent.
class ProtectedCredentialStore : public QObject, public ICredentialStore {
    Q_OBJECT
public:
    struct Options {
        QString service = QStringLiteral("duzuzuda");
        std::chrono::milliseconds probeTimeLimit = std::chrono::seconds(3);
        std::chrono::milliseconds keyringTimeLimit = std::chrono::seconds(30);
        // Replaces the keyring probe (tests); the default asks QtKeychain.
        std::function<QCoro::Task<bool>()> probe;
        // Keyring entries are this state root's own (KeychainCredentialStore::serviceFor).
        // Set for the default data directory only: an entry that an earlier version
        // kept under the bare service name, shared by every root, is moved over.
        bool adoptSharedEntries = false;
    };

    explicit ProtectedCredentialStore(const QString &stateRoot, QObject *parent = nullptr);
    ProtectedCredentialStore(const QString &stateRoot, Options options, QObject *parent = nullptr);
    ~ProtectedCredentialStore() override;

    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    // "keychain", "file", or "unselected" before the first use.
    QString backendName() const override;

    // Picks the backend now (it is otherwise picked on first use).
    QCoro::Task<> select();

    static QString choiceFileName() { return QStringLiteral("credential-backend"); }
    static QString credentialFileName() { return QStringLiteral("credentials.json"); }

private:
    QCoro::Task<> chooseAndWake();
    QCoro::Task<std::unique_ptr<ICredentialStore>> choose();
    std::unique_ptr<ICredentialStore> unreadableChoice(const QString &why) const;
    bool recordChoice(const QString &backend) const;

    QString m_root;
    Options m_options;
    std::unique_ptr<ICredentialStore> m_backend;
    bool m_selecting = false;
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace dz
