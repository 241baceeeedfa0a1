#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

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
    virtual bool writeText(const QString &file, const QString &text) = 0;
    virtual bool writeBytes(const QString &file, const QByteArray &bytes) = 0;
    virtual bool mkdirs(const QString &dir) = 0;
    virtual bool remove(const QString &file) = 0;
    virtual bool rename(const QString &from, const QString &to) = 0;
    virtual std::optional<QDateTime> lastWriteTimeUtc(const QString &file) const = 0;
};

} // namespace dz
