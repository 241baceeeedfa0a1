/*
 * Reads, replaces, renames and deletes whole files under one root directory that is fixed at
 * construction. Each name passes through absolute() before it reaches the file system, and the
 * text calls are the byte calls with a UTF-8 conversion around them. Reads return nothing on
 * failure and changes return false. updateLocked() ties the parts together: it holds a
 * DataFileLock while it reads, calls back and writes.
 */
#include "platform/storage/DataDirectory.h"
#include "platform/storage/DataFileLock.h"
#include "platform/PlatformLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>

namespace dz {

// A relative root is resolved against the working directory once, here, so a later change of that
// directory does not move the data.
DataDirectory::DataDirectory(const QString &root) : m_root(QDir::cleanPath(QDir(root).absolutePath()))
{
    if (!QDir().mkpath(m_root))
        qCCritical(lcPlatform) << "Cannot create the data directory" << m_root;
}

QString DataDirectory::absolute(const QString &file) const
{
    if (QDir::isAbsolutePath(file))
        return QDir::cleanPath(file);
    return QDir::cleanPath(m_root + QLatin1Char('/') + file);
}

bool DataDirectory::exists(const QString &file) const
{
    return QFileInfo::exists(absolute(file));
}

std::optional<QByteArray> DataDirectory::readBytes(const QString &file) const
{
    QFile f(absolute(file));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    // readAll() hands back whatever it got before an error, so only this check tells a broken read
    // from a short or empty file. An empty file is a success with no bytes.
    if (f.error() != QFileDevice::NoError) {
        qCCritical(lcPlatform) << "Cannot read" << f.fileName() << f.errorString();
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> DataDirectory::readBytesWithRoom(const QString &file, std::size_t room) const
{
    QFile f(absolute(file));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read straight into the string: a file of megabytes is not copied again.
    std::string bytes;
    const qint64 expected = std::max<qint64>(f.size(), 0);
    // Reserving before resizing gets the spare room in one allocation. With 1000 bytes expected
    // and a room of 64, the capacity is at least 1064, and cutting the string down after a short
    // read does not give it up.
    bytes.reserve(std::size_t(expected) + room);
    bytes.resize(std::size_t(expected));
    qint64 got = 0;
    while (got < expected) {
        const qint64 n = f.read(bytes.data() + got, expected - got);
        // Zero is the end of a file that shrank, a negative value an error; the error check after
        // the loop tells them apart.
        if (n <= 0)
            break;
        got += n;
    }
    bytes.resize(std::size_t(got));
    // A file that grew since its size was taken, or one whose size is not known ahead.
    const QByteArray rest = f.error() == QFileDevice::NoError ? f.readAll() : QByteArray();
    if (f.error() != QFileDevice::NoError) {
        qCCritical(lcPlatform) << "Cannot read" << f.fileName() << f.errorString();
        return std::nullopt;
    }
    if (!rest.isEmpty()) {
        // The room is reserved anew behind the longer content: 1000 bytes read, 200 more found and
        // a room of 64 ask for 1264.
        bytes.reserve(bytes.size() + std::size_t(rest.size()) + room);
        bytes.append(rest.constData(), std::size_t(rest.size()));
    }
    return bytes;
}

std::optional<QString> DataDirectory::readText(const QString &file) const
{
    auto bytes = readBytes(file);
    if (!bytes)
        return std::nullopt;
    // Bytes that are not valid UTF-8 become replacement characters, so such a file does not
    // survive a readText() and writeText() round trip unchanged.
    return QString::fromUtf8(*bytes);
}

bool DataDirectory::writeText(const QString &file, const QString &text)
{
    return writeBytes(file, text.toUtf8());
}

bool DataDirectory::writeBytes(const QString &file, const QByteArray &bytes)
{
    const QString target = absolute(file);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QSaveFile writes a temporary file beside the target and renames it over
    // the old one on commit, so a crash never leaves half a file.
    QSaveFile out(target);
    // The order matters: commit() is reached only when every byte was accepted, so a failed open
    // or a short write leaves the old file in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        qCCritical(lcPlatform) << "Cannot write" << target << out.errorString();
        out.cancelWriting();
        return false;
    }
    return true;
}

bool DataDirectory::mkdirs(const QString &dir)
{
    return QDir().mkpath(absolute(dir));
}

bool DataDirectory::remove(const QString &file)
{
    const QString target = absolute(file);
    if (!QFileInfo::exists(target))
        return true;
    if (!QFile::remove(target)) {
        qCCritical(lcPlatform) << "Cannot delete" << target;
        return false;
    }
    return true;
}

bool DataDirectory::rename(const QString &from, const QString &to)
{
    const QString source = absolute(from);
    const QString target = absolute(to);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // std::rename replaces an existing target atomically; QFile::rename refuses to.
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
        qCCritical(lcPlatform) << "Cannot rename" << source << "to" << target;
        return false;
    }
    return true;
}

bool DataDirectory::updateLocked(const QString &file, const Change &change)
{
    const QString target = absolute(file);
    QDir().mkpath(QFileInfo(target).absolutePath());
    DataFileLock lock(target + QStringLiteral(".lock"));
    // The lock is released when this object goes out of scope, which is after the write in the
    // return statement has finished.
    if (!lock.tryLock(std::chrono::seconds(10))) {
        qCCritical(lcPlatform) << "Cannot lock" << target << "- another process holds it";
        return false;
    }
    std::optional<QByteArray> current;
    if (QFileInfo::exists(target)) {
        current = readBytes(file);
        // A file that exists but cannot be read must not reach the callback as "none", or it could
        // write fresh content over data that is still there.
        if (!current)
            return false;
    }
    const std::optional<QByteArray> next = change(current);
    // No value means nothing to write and counts as success; an empty array is a value and empties
    // the file.
    return !next || writeBytes(file, *next);
}

std::optional<QDateTime> DataDirectory::lastWriteTimeUtc(const QString &file) const
{
    const QFileInfo info(absolute(file));
    if (!info.exists())
        return std::nullopt;
    return info.lastModified().toUTC();
}

} // namespace dz
