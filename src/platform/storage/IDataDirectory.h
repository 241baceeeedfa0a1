#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace dz {

// The app's private data directory. Paths are absolute (path() joined with a
// relative name via filePath()). Writes replace the file whole: a temporary file
// beside it is flushed and renamed over the old one.
class IDataDirectory {
public:
    virtual ~IDataDirectory() = default;
    virtual QString path() const = 0;
    QString filePath(const QString &relative) const { return path() + QLatin1Char('/') + relative; }

    virtual bool exists(const QString &file) const = 0;
    virtual std::optional<QString> readText(const QString &file) const = 0;
    virtual std::optional<QByteArray> readBytes(const QString &file) const = 0;
    // The same bytes in a string with at least `room` bytes allocated after its end,
    // for a parser that reads ahead of the end: it can then read the buffer as it is.
    virtual std::optional<std::string> readBytesWithRoom(const QString &file, std::size_t room) const
    {
        const std::optional<QByteArray> bytes = readBytes(file);
        if (!bytes)
            return std::nullopt;
        std::string out;
        out.reserve(std::size_t(bytes->size()) + room);
        out.assign(bytes->constData(), std::size_t(bytes->size()));
        return out;
    }
    virtual bool writeText(const QString &file, const QString &text) = 0;
    virtual bool writeBytes(const QString &file, const QByteArray &bytes) = 0;
    virtual bool mkdirs(const QString &dir) = 0;
    virtual bool remove(const QString &file) = 0;
    virtual bool rename(const QString &from, const QString &to) = 0;
    virtual std::optional<QDateTime> lastWriteTimeUtc(const QString &file) const = 0;

    // Read-modify-write of one file that other processes (the app, the command line)
    // change too: under a lock on the file that all of them take, `change` gets the
    // file as it is now (none when it does not exist) and returns what to write
    // (none: write nothing). False when the lock, the read or the write failed.
    // Blocking (the lock may be held by another process): run it off the main loop.
    using Change = std::function<std::optional<QByteArray>(const std::optional<QByteArray> &current)>;
    virtual bool updateLocked(const QString &file, const Change &change) = 0;
};

} // namespace dz
