#include "ContentStore.h"

#include "HttpDate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <chrono>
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

struct ContentStore::OpenFile {
    std::shared_ptr<QFile> file;
    qint64 openedMs = 0;
    qint64 modified = 0; // seconds since 1970
    qint64 size = 0;
    QByteArray lastModified;
    QByteArray contentType;
};

struct ContentStore::Root {
    QString path; // canonical, without a trailing "/"
    int fd = -1; // the folder, for opening beneath it
    QHash<QByteArray, OpenFile> open; // by request path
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

const ContentStore::OpenFile *ContentStore::find(const QByteArray &path) const
{
    using namespace std::chrono;
    const qint64 now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    auto &open = m_root->open;
    struct stat info;
    auto it = open.find(path);
    if (it != open.end()) {
        // Still the file it was: not unlinked (a file renamed over it unlinks it).
        if (now - it->openedMs < REOPEN_MS && ::fstat(it->file->handle(), &info) == 0 && info.st_nlink > 0 &&
            S_ISREG(info.st_mode)) {
            if (info.st_mtim.tv_sec != it->modified) {
                it->modified = info.st_mtim.tv_sec;
                it->lastModified = httpdate::format(it->modified);
            }
            it->size = info.st_size;
            return &*it;
        }
        open.erase(it);
    }

    const QString relative = relativePath(QString::fromUtf8(path));
    if (relative.isEmpty())
        return nullptr;
    const int fd = openInside(relative);
    if (fd < 0)
        return nullptr;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_shared<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    if (open.size() >= MAX_OPEN_FILES)
        open.clear(); // files being sent are held by their replies
    OpenFile entry{std::move(file),   now, info.st_mtim.tv_sec, info.st_size, httpdate::format(info.st_mtim.tv_sec),
                   mimeType(relative)};
    // The key is copied: `path` may point into a request that is about to go.
    return &*open.insert(QByteArray(path.constData(), path.size()), std::move(entry));
}

Outcome ContentStore::get(const QByteArray &path, const QByteArray &ifModifiedSince) const
{
    const OpenFile *found = find(path);
    if (!found)
        return Outcome::fail(Outcome::Failure::NotFound);
    if (!ifModifiedSince.isEmpty()) {
        const auto since = httpdate::parseSeconds(ifModifiedSince);
        if (since && found->modified <= *since) {
            Outcome notModified;
            notModified.status = 304;
            notModified.headers = {{"Last-Modified", found->lastModified}};
            return notModified;
        }
    }
    Outcome reply;
    reply.contentType = found->contentType;
    reply.file = found->file;
    reply.fileSize = found->size;
    reply.headers = {{"Last-Modified", found->lastModified}};
    return reply;
}

} // namespace dz::server
