#include "ContentStore.h"

#include "HttpDate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dz::server {

namespace {

QByteArray mimeType(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("webp"))
        return "image/webp";
    if (suffix == QLatin1String("mp3"))
        return "audio/mpeg";
    return "application/octet-stream";
}

} // namespace

struct ContentStore::Root {
    QString path; // canonical, without a trailing "/"
    int fd = -1; // the folder, for opening beneath it
    ~Root()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

Result<ContentStore> ContentStore::open(const QString &directory)
{
    const QFileInfo info(directory);
    if (directory.isEmpty() || !info.exists())
        return Result<ContentStore>::failure(QStringLiteral("content folder %1 does not exist").arg(directory));
    if (!info.isDir())
        return Result<ContentStore>::failure(QStringLiteral("content folder %1 is not a folder").arg(directory));
    auto root = std::make_shared<Root>();
    root->path = info.canonicalFilePath();
    root->fd = ::open(QFile::encodeName(root->path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root->fd < 0)
        return Result<ContentStore>::failure(QStringLiteral("cannot open the content folder %1").arg(directory));
    return ContentStore(std::move(root));
}

QString ContentStore::relativePath(const QString &path)
{
    // Decode once, then judge the pieces: an encoded "%2e%2e" or "%2f" is as good as the real thing.
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(path.toUtf8()));
    if (!decoded.startsWith(QLatin1Char('/')) || decoded.contains(QLatin1Char('\\')) || decoded.contains(QChar(0)))
        return {};
    const QStringList pieces = decoded.mid(1).split(QLatin1Char('/'));
    if (pieces.size() < 2 || !TOP_FOLDERS.contains(pieces.first()))
        return {};
    for (const QString &piece : pieces) {
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return {};
    }
    return pieces.join(QLatin1Char('/'));
}

int ContentStore::openInside(const QString &relative) const
{
    const QByteArray name = QFile::encodeName(relative);
    // The kernel resolves the path beneath the folder and refuses any step (a "..", an
    // absolute link, a link that climbs out) that would leave it.
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, m_root->fd, name.constData(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EXDEV))
        return int(fd);

    // A kernel without openat2, or a link given as an absolute path (which may still point
    // inside): judge where the file really is, then open that.
    const QByteArray joined = QFile::encodeName(m_root->path + QLatin1Char('/')) + name;
    char real[PATH_MAX];
    if (!::realpath(joined.constData(), real))
        return -1;
    if (!QFile::decodeName(real).startsWith(m_root->path + QLatin1Char('/')))
        return -1;
    return ::open(real, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

Outcome ContentStore::get(const QString &path, const QByteArray &ifModifiedSince) const
{
    const QString relative = relativePath(path);
    if (relative.isEmpty())
        return Outcome::fail(Outcome::Failure::NotFound);
    const int fd = openInside(relative);
    if (fd < 0)
        return Outcome::fail(Outcome::Failure::NotFound);
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Outcome::fail(Outcome::Failure::NotFound);
    }
    const qint64 modified = info.st_mtim.tv_sec;
    const QByteArray lastModified = httpdate::format(modified);

    if (!ifModifiedSince.isEmpty()) {
        const auto since = httpdate::parseSeconds(ifModifiedSince);
        if (since && modified <= *since) {
            ::close(fd);
            Outcome notModified;
            notModified.status = 304;
            notModified.headers = {{"Last-Modified", lastModified}};
            return notModified;
        }
    }
    auto file = std::make_shared<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Outcome::fail(Outcome::Failure::NotFound);
    }
    Outcome reply;
    reply.contentType = mimeType(relative);
    reply.file = std::move(file);
    reply.fileSize = info.st_size;
    reply.headers = {{"Last-Modified", lastModified}};
    return reply;
}

} // namespace dz::server
