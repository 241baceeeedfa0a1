/*
 * Puts one credential interface over a backend picked at run time. Each read, write and remove
 * first awaits select(), which starts a single choice and holds callers until m_backend is set,
 * then forwards to that backend. The choice comes from the file recorded under the state root, or
 * else from a probe whose outcome is recorded for later starts. Once set, m_backend is not
 * replaced, so later calls skip the wait.
 */
#include "platform/storage/ProtectedCredentialStore.h"
#include "platform/storage/FileCredentialStore.h"
#include "platform/storage/KeychainCredentialStore.h"
#include "platform/PlatformLog.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace dz {

namespace {

// Stands for a recorded choice that cannot be read back: reads report Error and
// writes fail, so nothing is mistaken for an absent credential or overwritten.
class UnavailableCredentialStore : public ICredentialStore {
public:
    explicit UnavailableCredentialStore(QString why) : m_why(std::move(why)) { }
    QCoro::Task<ReadResult> read(QString) override { co_return ReadResult{Status::Error, {}, m_why}; }
    QCoro::Task<bool> write(QString, QString) override { co_return false; }
    QCoro::Task<bool> remove(QString) override { co_return false; }
    QString backendName() const override { return QStringLiteral("unavailable"); }

private:
    QString m_why;
};

} // namespace

ProtectedCredentialStore::ProtectedCredentialStore(const QString &stateRoot, QObject *parent)
    : ProtectedCredentialStore(stateRoot, Options{}, parent)
{ }

ProtectedCredentialStore::ProtectedCredentialStore(const QString &stateRoot, Options options, QObject *parent)
    : QObject(parent), m_root(QDir(stateRoot).absolutePath()), m_options(std::move(options))
{ }

ProtectedCredentialStore::~ProtectedCredentialStore() = default;

QString ProtectedCredentialStore::backendName() const
{
    return m_backend ? m_backend->backendName() : QStringLiteral("unselected");
}

QCoro::Task<> ProtectedCredentialStore::select()
{
    // Returning early here keeps a later call from starting a second choice.
    if (m_backend)
        co_return;
    // Every early operation waits in line, so they run in the order they were
    // asked for once the backend is known.
    struct Wait {
        ProtectedCredentialStore *store;
        bool await_ready() const noexcept { return store->m_backend != nullptr; }
        void await_suspend(std::coroutine_handle<> h) { store->m_waiting.push_back(h); }
        void await_resume() const noexcept { }
    };
    // Only the first caller starts the choice; the others just queue. The task is not awaited
    // here: it runs at once up to its first suspension. With a recorded choice it may finish
    // before the next line, and then await_ready() is true and nothing is queued.
    if (!m_selecting) {
        m_selecting = true;
        chooseAndWake();
    }
    co_await Wait{this};
}

QCoro::Task<> ProtectedCredentialStore::chooseAndWake()
{
    auto backend = co_await choose();
    // The backend must be in place before any waiter resumes, since each one dereferences
    // m_backend straight after select().
    m_backend = std::move(backend);
    m_selecting = false;
    qCInfo(lcPlatform).noquote() << "Credential store backend:" << m_backend->backendName();
    // The list is emptied before the first resume, so the loop runs over its own copy whatever the
    // resumed coroutines do to the member.
    for (auto h : std::exchange(m_waiting, {}))
        h.resume();
}

QCoro::Task<std::unique_ptr<ICredentialStore>> ProtectedCredentialStore::choose()
{
    const QString choicePath = m_root + QLatin1Char('/') + choiceFileName();
    const QString filePath = m_root + QLatin1Char('/') + credentialFileName();
    auto keychain = [this] {
        return std::make_unique<KeychainCredentialStore>(
            KeychainCredentialStore::serviceFor(m_options.service, m_root), m_options.keyringTimeLimit,
            m_options.adoptSharedEntries ? std::optional<QString>(m_options.service) : std::nullopt);
    };

    QFile choiceFile(choicePath);
    if (choiceFile.exists()) {
        if (!choiceFile.open(QIODevice::ReadOnly))
            co_return unreadableChoice(QStringLiteral("cannot read %1").arg(choicePath));
        // Trimming removes the newline recordChoice() adds, so "keychain\n" compares equal to
        // "keychain". An empty file matches neither name and ends as an unavailable store, not as
        // a new probe.
        const QString recorded = QString::fromUtf8(choiceFile.readAll()).trimmed();
        if (recorded == QLatin1String("keychain"))
            co_return keychain();
        if (recorded == QLatin1String("file"))
            co_return std::make_unique<FileCredentialStore>(filePath);
        co_return unreadableChoice(QStringLiteral("unknown backend recorded in %1").arg(choicePath));
    }

    const bool keyringAnswers = m_options.probe
        ? co_await m_options.probe()
        : co_await KeychainCredentialStore::probe(m_options.service, m_options.probeTimeLimit);
    const QString backend = keyringAnswers ? QStringLiteral("keychain") : QStringLiteral("file");
    // A failed recording is only logged: this run goes on with the backend just chosen.
    if (!recordChoice(backend))
        qCCritical(lcPlatform) << "Cannot record the credential backend in" << choicePath;
    if (keyringAnswers)
        co_return keychain();
    co_return std::make_unique<FileCredentialStore>(filePath);
}

std::unique_ptr<ICredentialStore> ProtectedCredentialStore::unreadableChoice(const QString &why) const
{
    qCCritical(lcPlatform).noquote() << "Credential store unavailable:" << why;
    return std::make_unique<UnavailableCredentialStore>(why);
}

bool ProtectedCredentialStore::recordChoice(const QString &backend) const
{
    if (!QDir().mkpath(m_root))
        return false;
    // QSaveFile puts the new content in place only at commit(), so an interrupted write leaves no
    // half-written name for choose() to reject.
    QSaveFile out(m_root + QLatin1Char('/') + choiceFileName());
    const QByteArray bytes = backend.toUtf8() + '\n';
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

QCoro::Task<ICredentialStore::ReadResult> ProtectedCredentialStore::read(QString key)
{
    co_await select();
    co_return co_await m_backend->read(std::move(key));
}

QCoro::Task<bool> ProtectedCredentialStore::write(QString key, QString value)
{
    co_await select();
    co_return co_await m_backend->write(std::move(key), std::move(value));
}

QCoro::Task<bool> ProtectedCredentialStore::remove(QString key)
{
    co_await select();
    co_return co_await m_backend->remove(std::move(key));
}

} // namespace dz
