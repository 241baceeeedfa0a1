#pragma once
#include <QString>
#include <chrono>
#include <memory>

class QLockFile;

namespace dz {

// A lock file in the data directory that every process using the directory takes
// before it changes the file the lock stands for (the app, the command line and
// the scheduled deliverer run side by side). QLockFile underneath, with two repairs:
// a lock path that is not a file (a directory, say) is moved aside once instead of
// failing every run for good, and a lock file that is empty or garbled while nobody
// holds it (its maker was killed between creating and writing it) is taken over at
// once instead of after half a minute. A well-formed lock naming a process that
// has ended is taken over by QLockFile itself. Blocking: use it off the main loop.
class DataFileLock {
public:
    explicit DataFileLock(QString path);
    ~DataFileLock();
    DataFileLock(const DataFileLock &) = delete;
    DataFileLock &operator=(const DataFileLock &) = delete;

    // False when another live process held the lock for the whole wait, or the
    // lock cannot be made at all (the reason is logged).
    bool tryLock(std::chrono::milliseconds wait);
    void unlock();
    QString path() const { return m_path; }

    // A lock file left by a maker that died before it wrote its name counts as
    // abandoned only when it is at least this old: its maker may be between
    // creating it and taking its hold on it.
    static constexpr std::chrono::milliseconds ORPHAN_GRACE{1000};

private:
    bool moveAsideIfNotAFile();
    bool removeIfOrphaned();

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_reportedUnusable = false;
};

} // namespace dz
