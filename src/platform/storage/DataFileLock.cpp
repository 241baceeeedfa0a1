/*
 * Takes a QLockFile by polling and repairs the lock path between the attempts. Each round of
 * tryLock() first clears away a path that is not a regular file, then makes one attempt without
 * waiting, then looks for a file that names no owner, and only then sleeps. The repairs work on
 * the path itself, so they have to allow for other processes changing it at the same moment.
 */
#include "platform/storage/DataFileLock.h"
#include "platform/PlatformLog.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dz {

namespace {

// QLockFile writes the owner's process id on the first line.
bool namesAnOwner(const QByteArray &contents)
{
    // Without a newline left() gets -1 and gives an empty array, so an unfinished first line names
    // nobody. "4321\n" is an owner; "4321", "0\n" and "abc\n" are not.
    const QByteArray first = contents.left(contents.indexOf('\n'));
    bool ok = false;
    return first.toLongLong(&ok) > 0 && ok;
}

// Closes the descriptor on every way out of removeIfOrphaned(), which also lets go of the flock
// taken on it.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) { }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

// m_lock is built from m_path, which works because m_path is declared first in the class; keep
// that order.
DataFileLock::DataFileLock(QString path) : m_path(std::move(path)), m_lock(std::make_unique<QLockFile>(m_path))
{ }

// Defined here because unique_ptr needs the complete QLockFile to delete it, and the header only
// declares it.
DataFileLock::~DataFileLock() = default;

void DataFileLock::unlock()
{
    m_lock->unlock();
}

bool DataFileLock::tryLock(std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    int pauseMs = 10;
    for (;;) {
        if (!moveAsideIfNotAFile())
            return false;
        if (m_lock->tryLock(std::chrono::milliseconds(0)))
            return true;
        // Only LockFailedError, a lock held by someone else, can pass with time; other errors end
        // the wait at once.
        if (m_lock->error() != QLockFile::LockFailedError) {
            qCCritical(lcPlatform).noquote()
                << "Cannot create the lock file" << m_path
                << (m_lock->error() == QLockFile::PermissionError ? QStringLiteral("(permission denied)") : QString());
            return false;
        }
        // Retries without a pause and before the deadline check, so a file removed at the last
        // moment still earns another attempt.
        if (removeIfOrphaned())
            continue;
        if (deadline.hasExpired())
            return false;
        // The pauses run 10, 20, 40, 80 and then 100 ms, cut to the time left: with 7 ms to go, a
        // pause of 40 becomes 7.
        QThread::msleep(ulong(std::clamp<qint64>(deadline.remainingTime(), 1, pauseMs)));
        pauseMs = std::min(pauseMs * 2, 100);
    }
}

bool DataFileLock::moveAsideIfNotAFile()
{
    const QByteArray name = QFile::encodeName(m_path);
    struct stat st { };
    // lstat() looks at the link itself, so a symbolic link is moved aside even if it leads to a
    // regular file. A missing path is fine: QLockFile creates it.
    if (::lstat(name.constData(), &st) != 0 || S_ISREG(st.st_mode))
        return true;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = m_path + QStringLiteral(".bad-") + stamp;
    // rename() would replace a file already at the new name, so a number is added until the name
    // is free: first the bare stamp, then -1, -2 and so on.
    for (int n = 1; QFile::exists(aside); ++n)
        aside = m_path + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
    if (std::rename(name.constData(), QFile::encodeName(aside).constData()) == 0) {
        qCCritical(lcPlatform).noquote() << QStringLiteral(
                                                "%1 is not a lock file; it is moved aside to %2 and a new lock is made")
                                                .arg(m_path, aside);
        return true;
    }
    // Another process may have moved it in the meantime.
    if (errno == ENOENT)
        return true;
    if (!m_reportedUnusable)
        qCCritical(lcPlatform).noquote() << QStringLiteral("%1 is not a lock file and cannot be moved aside: %2")
                                                .arg(m_path, qt_error_string(errno));
    m_reportedUnusable = true;
    return false;
}

bool DataFileLock::removeIfOrphaned()
{
    const QByteArray name = QFile::encodeName(m_path);
    const Fd fd(::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return false;
    // A live owner keeps its hold on the file from before it writes its name until
    // it lets go; with the hold taken here nobody can take over the file meanwhile.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    char buffer[512];
    const ssize_t got = ::pread(fd.get(), buffer, sizeof buffer, 0);
    if (got < 0 || namesAnOwner(QByteArray(buffer, int(got))))
        return false;
    struct stat opened {
    }, named{};
    // The path may have been given to a new file since the open. unlink() goes by name, so without
    // this comparison it could delete another process's fresh lock.
    if (::fstat(fd.get(), &opened) != 0 || ::lstat(name.constData(), &named) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino)
        return false;
    const qint64 ageMs =
        QDateTime::currentMSecsSinceEpoch() - (qint64(opened.st_mtim.tv_sec) * 1000 + opened.st_mtim.tv_nsec / 1000000);
    // The absolute value lets a file dated well ahead, after the clock was set back, count as old
    // too; an age of -3600000 ms passes the grace time like +3600000.
    if (std::abs(ageMs) < ORPHAN_GRACE.count())
        return false;
    if (::unlink(name.constData()) != 0)
        return false;
    qCInfo(lcPlatform).noquote() << QStringLiteral("took over the lock %1, left without an owner").arg(m_path);
    return true;
}

} // namespace dz
