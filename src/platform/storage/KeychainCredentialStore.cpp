/*
 * Turns QtKeychain jobs into coroutines with a time limit and maps their outcome to found, absent
 * or error. Reads, writes and removals go to the entry of m_service. When m_adoptFrom is set, it
 * names a second, older service: read() falls back to it and moves what it finds, and remove()
 * clears it as well. serviceFor() derives a service name that is particular to one state root, and
 * probe() tests whether a keyring really works.
 */
#include "platform/storage/KeychainCredentialStore.h"
#include "platform/PlatformLog.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

namespace dz {

namespace {

// Deletion waits for the event loop because the coroutine may be resumed from inside the job's own
// finished signal, where deleting the job at once would destroy an object still in use.
struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
using JobPtr = std::unique_ptr<QKeychain::Job, JobDeleter>;

// Runs a job and waits for it; false when it did not finish within the limit.
QCoro::Task<bool> run(QKeychain::Job *job, std::chrono::milliseconds timeLimit)
{
    // A job deletes itself after finishing by default. The callers still read its error and text
    // after run() returns, and their JobPtr owns it.
    job->setAutoDelete(false);
    // Without a keyring the job must fail rather than fall back to storing the secret unprotected.
    job->setInsecureFallback(false);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, timeLimit);
    co_return finished.has_value();
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(const QString &service, std::chrono::milliseconds timeLimit,
                                                 std::optional<QString> adoptFrom, QObject *parent)
    : QObject(parent), m_service(service), m_timeLimit(timeLimit), m_adoptFrom(std::move(adoptFrom))
{ }

QString KeychainCredentialStore::serviceFor(const QString &service, const QString &stateRoot)
{
    // Resolving links gives one folder the same name however it is spelled. The result is empty
    // when the folder does not exist; then the cleaned absolute path is used, which does not
    // resolve links.
    const QString canonical = QFileInfo(stateRoot).canonicalFilePath();
    const QString root = canonical.isEmpty() ? QDir::cleanPath(QDir(stateRoot).absolutePath()) : canonical;
    // Sixteen hex digits are the first 8 bytes of the hash, so a service "app" becomes "app-"
    // followed by 16 digits.
    const QByteArray hash = QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return service + QLatin1Char('-') + QString::fromLatin1(hash);
}

QCoro::Task<ICredentialStore::ReadResult> KeychainCredentialStore::read(QString key)
{
    ReadResult own = co_await readFrom(m_service, key);
    // Only a definite Absent leads on to the older entry. After an error, falling back could
    // overwrite this root's own credential, which may exist, with an outdated one.
    if (own.status != Status::Absent || !m_adoptFrom)
        co_return own;
    ReadResult older = co_await readFrom(*m_adoptFrom, key);
    if (older.status != Status::Found)
        co_return older;
    // Kept under the shared entry by an earlier version: it becomes this root's own.
    if (co_await write(key, older.value)) {
        (void)co_await removeFrom(*m_adoptFrom, key);
        qCInfo(lcPlatform).noquote() << "Keyring: moved" << key << "to the entry of this data directory";
    }
    // The value is good even if the move failed. The older entry is removed only after the new one
    // is written, so a failed write leaves it for the next read to try again.
    co_return older;
}

// Both strings are taken by value because the coroutine goes on after its first wait, when the
// caller's temporaries may be gone.
QCoro::Task<ICredentialStore::ReadResult> KeychainCredentialStore::readFrom(QString service, QString key)
{
    auto *readJob = new QKeychain::ReadPasswordJob(service);
    JobPtr job(readJob);
    readJob->setKey(key);
    if (!co_await run(readJob, m_timeLimit)) {
        qCCritical(lcPlatform) << "Keyring read timed out";
        co_return ReadResult{Status::Error, {}, QStringLiteral("the keyring did not answer")};
    }
    switch (readJob->error()) {
    case QKeychain::NoError:
        co_return ReadResult{Status::Found, readJob->textData(), {}};
    case QKeychain::EntryNotFound:
        co_return ReadResult{Status::Absent, {}, {}};
    // Every other failure, such as refused access, stays an error, so that it is not taken for a
    // missing credential.
    default:
        qCCritical(lcPlatform).noquote() << "Keyring read failed:" << readJob->errorString();
        co_return ReadResult{Status::Error, {}, readJob->errorString()};
    }
}

QCoro::Task<bool> KeychainCredentialStore::write(QString key, QString value)
{
    auto *writeJob = new QKeychain::WritePasswordJob(m_service);
    JobPtr job(writeJob);
    writeJob->setKey(key);
    writeJob->setTextData(value);
    const bool answered = co_await run(writeJob, m_timeLimit);
    // The answer is checked first: a job that ran out of time has no outcome to ask for.
    if (!answered || writeJob->error() != QKeychain::NoError) {
        qCCritical(lcPlatform).noquote() << "Keyring write failed:"
                                         << (answered ? writeJob->errorString() : QStringLiteral("no answer"));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> KeychainCredentialStore::remove(QString key)
{
    const bool own = co_await removeFrom(m_service, key);
    if (!m_adoptFrom)
        co_return own;
    // Runs even when the first removal failed. An older entry left behind would be adopted by the
    // next read() and bring the removed credential back.
    const bool older = co_await removeFrom(*m_adoptFrom, key);
    co_return own &&older;
}

QCoro::Task<bool> KeychainCredentialStore::removeFrom(QString service, QString key)
{
    auto *deleteJob = new QKeychain::DeletePasswordJob(service);
    JobPtr job(deleteJob);
    deleteJob->setKey(key);
    const bool answered = co_await run(deleteJob, m_timeLimit);
    // An entry that was not there is as good as removed.
    if (answered && (deleteJob->error() == QKeychain::NoError || deleteJob->error() == QKeychain::EntryNotFound))
        co_return true;
    qCCritical(lcPlatform).noquote() << "Keyring removal failed:"
                                     << (answered ? deleteJob->errorString() : QStringLiteral("no answer"));
    co_return false;
}

// The service name is a reference that is used again after the waits, so the caller must keep it
// alive until the task finishes. Each job has its own limit, so the whole probe may take up to
// three of them.
QCoro::Task<bool> KeychainCredentialStore::probe(const QString &service, std::chrono::milliseconds timeLimit)
{
    // A keyring that answers reads may still be locked: its first write then
    // waits for an unlock prompt that may never come. Only a full round trip
    // (write, read back, delete) within the limit counts as a working keyring.
    const QString key = QStringLiteral("__probe__");
    // The time in milliseconds makes the value differ from one left by an earlier probe, so
    // reading back old content does not pass.
    const QString value = QString::number(QDateTime::currentMSecsSinceEpoch());

    auto *writeJob = new QKeychain::WritePasswordJob(service);
    JobPtr writing(writeJob);
    writeJob->setKey(key);
    writeJob->setTextData(value);
    if (!co_await run(writeJob, timeLimit)) {
        qCInfo(lcPlatform) << "No keyring: a write got no answer in time (locked?)";
        co_return false;
    }
    if (writeJob->error() != QKeychain::NoError) {
        qCInfo(lcPlatform).noquote() << "No keyring:" << writeJob->errorString();
        co_return false;
    }

    auto *readJob = new QKeychain::ReadPasswordJob(service);
    JobPtr reading(readJob);
    readJob->setKey(key);
    const bool readAnswered = co_await run(readJob, timeLimit);
    const bool readBack = readAnswered && readJob->error() == QKeychain::NoError && readJob->textData() == value;

    // Runs whether or not the read succeeded, so that the probe entry is not left behind; its own
    // result does not change the answer.
    auto *deleteJob = new QKeychain::DeletePasswordJob(service);
    JobPtr deleting(deleteJob);
    deleteJob->setKey(key);
    (void)co_await run(deleteJob, timeLimit);

    if (!readBack)
        qCInfo(lcPlatform) << "No keyring: a value written could not be read back";
    co_return readBack;
}

} // namespace dz
