/*
 * Keeps credentials as the string members of one JSON object in a file. Nothing is cached: each
 * call loads the whole file, and a change stores the whole object again. load() separates a
 * missing file, which is an empty object, from an unusable one, and write() and remove() stop at
 * the latter before they reach store(). The coroutines never suspend, so the file work is done on
 * the calling thread.
 */
#include "platform/storage/FileCredentialStore.h"
#include "platform/PlatformLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dz {

FileCredentialStore::FileCredentialStore(const QString &file) : m_file(file)
{ }

std::optional<QJsonObject> FileCredentialStore::load(QString *error) const
{
    QFile file(m_file);
    if (!file.exists())
        return QJsonObject{};
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open the credential file: %1").arg(file.errorString());
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    // An empty file fails to parse and a JSON array is not an object, so both count as damaged
    // rather than as a store without entries.
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("the credential file is damaged");
        return std::nullopt;
    }
    return doc.object();
}

bool FileCredentialStore::store(const QJsonObject &entries) const
{
    const QFileInfo info(m_file);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    const QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // The temporary file lies in the target's folder because rename() cannot cross file systems.
    // The random suffix keeps writers apart, and O_EXCL below refuses a name that is already
    // taken.
    const QByteArray temp = target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);

    // The mode is given to open() itself, so the file is never readable by others,
    // not even empty; fchmod undoes nothing the umask could widen.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        qCCritical(lcPlatform) << "Cannot create the credential file:" << std::strerror(errno);
        return false;
    }
    // The umask can take bits away from the mode given to open(): with a umask of 0400 the file
    // would start as 0200. This puts it back to 0600.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    qsizetype written = 0;
    // write() may accept only part: if 200 of 300 bytes go out, the next round starts at 200 with
    // 100 left. An interrupted call is repeated, and a result of zero counts as failure.
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        written += ok ? n : 0;
    }
    // The data is flushed before the rename, so that after a crash the real name does not lead to
    // content that never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // close() stands first so that it runs even when an earlier step failed; the other way round,
    // the descriptor would leak.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        qCCritical(lcPlatform) << "Cannot write the credential file:" << std::strerror(errno);
        ::unlink(temp.constData());
    }
    return ok;
}

QCoro::Task<ICredentialStore::ReadResult> FileCredentialStore::read(QString key)
{
    QString error;
    const auto entries = load(&error);
    if (!entries) {
        qCCritical(lcPlatform).noquote() << "Credential read failed:" << error;
        co_return ReadResult{Status::Error, {}, error};
    }
    const QJsonValue value = entries->value(key);
    // A missing key and a value that is not a string both read as Absent.
    if (!value.isString())
        co_return ReadResult{Status::Absent, {}, {}};
    co_return ReadResult{Status::Found, value.toString(), {}};
}

QCoro::Task<bool> FileCredentialStore::write(QString key, QString value)
{
    QString error;
    auto entries = load(&error);
    if (!entries) {
        // Writing now would throw away whatever else the damaged file holds.
        qCCritical(lcPlatform).noquote() << "Credential write refused:" << error;
        co_return false;
    }
    entries->insert(key, value);
    co_return store(*entries);
}

QCoro::Task<bool> FileCredentialStore::remove(QString key)
{
    QString error;
    auto entries = load(&error);
    if (!entries) {
        qCCritical(lcPlatform).noquote() << "Credential removal failed:" << error;
        co_return false;
    }
    // An absent key is already the wanted result, so the file is neither rewritten nor created.
    if (!entries->contains(key))
        co_return true;
    entries->remove(key);
    co_return store(*entries);
}

} // namespace dz
