/*
 * Collects bytes in a temporary file beside the target and renames it into place, with the disk
 * work handed to the task runner under the target path as queue key. A one-shot write does
 * everything in a single job with its own PartFile. A stream shares one PartFile among the jobs of
 * its appends, its commit and its destructor, and relies on the queue to run them in order. Stream
 * errors are remembered in that shared state and reach the caller only through the result of
 * commit().
 */
#include "platform/storage/FileWriter.h"
#include "platform/PlatformLog.h"

#include "platform/system/ITaskRunner.h"
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dz {

namespace {

// The partial file of one path, touched only on the worker.
struct PartFile {
    QString path;
    // Empty when there is nothing on disk to clean up: before the first open, after a commit and
    // after a discard.
    QByteArray temp;
    int fd = -1;
    // Stays set once an open or a write fails, so a later append cannot start a new file that
    // lacks the earlier bytes.
    bool failed = false;

    bool open()
    {
        if (fd >= 0 || failed)
            return !failed;
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder)) {
            qCCritical(lcPlatform) << "cannot create" << folder;
            failed = true;
            return false;
        }
        // mkstemp() replaces the six X characters in this buffer with the name it chose, and
        // creates the file readable and writable by its owner only.
        temp = QFile::encodeName(path) + ".part-XXXXXX";
        fd = ::mkstemp(temp.data());
        if (fd < 0) {
            qCCritical(lcPlatform) << "cannot write beside" << path << std::strerror(errno);
            failed = true;
        }
        return !failed;
    }
    bool append(const QByteArray &bytes)
    {
        if (!open())
            return false;
        const char *at = bytes.constData();
        qint64 left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, at, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                qCCritical(lcPlatform) << "cannot write" << path << std::strerror(errno);
                failed = true;
                return false;
            }
            at += n;
            left -= n;
        }
        return true;
    }
    bool commit()
    {
        // A stream committed without any append gets its file here and lands as an empty one.
        if (!open())
            return false;
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        // Forgetting the number keeps discard() from closing it again, when it may already belong
        // to another file.
        fd = -1;
        if (!synced || ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
            qCCritical(lcPlatform) << "cannot write" << path << std::strerror(errno);
            discard();
            return false;
        }
        temp.clear();
        return true;
    }
    // Can be called repeatedly: a failed commit() discards, and the job that called it discards
    // once more to no effect.
    void discard()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (!temp.isEmpty())
            ::unlink(temp.constData());
        temp.clear();
    }
};

class FileStream : public IFileStream {
public:
    FileStream(ITaskRunner &tasks, QString path) : m_tasks(tasks), m_part(std::make_shared<PartFile>())
    {
        m_part->path = std::move(path);
    }
    ~FileStream() override
    {
        // Queued rather than done here, because earlier appends may still be waiting; the cleanup
        // has to run after them. The job holds its own reference, so the PartFile outlives the
        // stream.
        if (!m_committed)
            m_tasks.post([part = m_part] { part->discard(); }, {}, m_part->path);
    }
    void append(const QByteArray &bytes) override
    {
        if (bytes.isEmpty() || m_committed)
            return;
        m_tasks.post(
            [part = m_part, bytes] {
                if (!part->failed)
                    part->append(bytes);
            },
            {}, m_part->path);
    }
    QCoro::Task<bool> commit() override
    {
        // A second commit reports false even if the first one succeeded.
        if (m_committed)
            co_return false;
        // Set before the wait: from here on appends are ignored, and destroying the stream no
        // longer queues a discard, since the landing job cleans up after itself.
        m_committed = true;
        const std::shared_ptr<PartFile> part = m_part;
        // Named, not a temporary inside the co_await: g++ 12 destroys such a lambda's captures twice.
        auto landing = [part] {
            const bool landed = !part->failed && part->commit();
            if (!landed)
                part->discard();
            return landed;
        };
        auto committing = offMainLoop(m_tasks, std::move(landing), part->path);
        const bool ok = co_await committing;
        co_return ok;
    }

private:
    ITaskRunner &m_tasks;
    std::shared_ptr<PartFile> m_part;
    bool m_committed = false;
};

} // namespace

QCoro::Task<bool> FileWriter::write(QString path, QByteArray bytes)
{
    // Named, not a temporary inside the co_await: g++ 12 destroys such a lambda's captures twice.
    auto work = [path, bytes] {
        // Lives only inside this job. Empty input still opens the file in append(), so it lands as
        // an empty file.
        PartFile part;
        part.path = path;
        if (part.append(bytes) && part.commit())
            return true;
        part.discard();
        return false;
    };
    auto writing = offMainLoop(m_tasks, std::move(work), path);
    const bool ok = co_await writing;
    co_return ok;
}

std::unique_ptr<IFileStream> FileWriter::openStream(QString path)
{
    return std::make_unique<FileStream>(m_tasks, std::move(path));
}

} // namespace dz
