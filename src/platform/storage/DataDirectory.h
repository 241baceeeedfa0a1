#pragma once
#include "platform/storage/IDataDirectory.h"

namespace dz {

// IDataDirectory on the local file system. Every name is relative to the root
// (absolute names are taken as they are); the root is created when missing.
class DataDirectory : public IDataDirectory {
public:
    explicit DataDirectory(const QString &root);

    QString path() const override { return m_root; }
    bool exists(const QString &file) const override;
    std::optional<QString> readText(const QString &file) const override;
    std::optional<QByteArray> readBytes(const QString &file) const override;
    std::optional<std::string> readBytesWithRoom(const QString &file, std::size_t room) const override;
    bool writeText(const QString &file, const QString &text) override;
    bool writeBytes(const QString &file, const QByteArray &bytes) override;
    bool mkdirs(const QString &dir) override;
    bool remove(const QString &file) override;
    bool rename(const QString &from, const QString &to) override;
    std::optional<QDateTime> lastWriteTimeUtc(const QString &file) const override;
    // The lock is the file's name with ".lock" added, beside it.
    bool updateLocked(const QString &file, const Change &change) override;

private:
    QString absolute(const QString &file) const;
    QString m_root;
};

} // namespace dz
