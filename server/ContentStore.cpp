#include "ContentStore.h"

#include "HttpDate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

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

Result<ContentStore> ContentStore::open(const QString &directory)
{
    const QFileInfo info(directory);
    if (directory.isEmpty() || !info.exists())
        return Result<ContentStore>::failure(QStringLiteral("content folder %1 does not exist").arg(directory));
    if (!info.isDir())
        return Result<ContentStore>::failure(QStringLiteral("content folder %1 is not a folder").arg(directory));
    return ContentStore(info.canonicalFilePath());
}

QString ContentStore::resolve(const QString &path) const
{
    // Decode once, then judge the pieces: an encoded "%2e%2e" or "%2f" is as good as the real thing.
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(path.toUtf8()));
    if (!decoded.startsWith(QLatin1Char('/')) || decoded.contains(QLatin1Char('\\'))
        || decoded.contains(QChar(0)))
        return {};
    const QStringList pieces = decoded.mid(1).split(QLatin1Char('/'));
    if (pieces.size() < 2 || !TOP_FOLDERS.contains(pieces.first()))
        return {};
    for (const QString &piece : pieces) {
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return {};
    }
    // A link inside the folder may still point out of it: judge where the file really is.
    const QByteArray joined = QFile::encodeName(m_root + QLatin1Char('/') + pieces.join(QLatin1Char('/')));
    char real[PATH_MAX];
    if (!::realpath(joined.constData(), real))
        return {};
    const QString resolved = QFile::decodeName(real);
    if (!resolved.startsWith(m_root + QLatin1Char('/')))
        return {};
    return resolved;
}

Outcome ContentStore::get(const QString &path, const QByteArray &ifModifiedSince) const
{
    const QString fileName = resolve(path);
    if (fileName.isEmpty())
        return Outcome::fail(Outcome::Failure::NotFound);
    struct stat info;
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return Outcome::fail(Outcome::Failure::NotFound);
    const qint64 modified = info.st_mtim.tv_sec;
    const QByteArray lastModified = httpdate::format(modified);

    if (!ifModifiedSince.isEmpty()) {
        const auto since = httpdate::parseSeconds(ifModifiedSince);
        if (since && modified <= *since) {
            Outcome notModified;
            notModified.status = 304;
            notModified.headers = {{"Last-Modified", lastModified}};
            return notModified;
        }
    }
    if (info.st_size > MAX_FILE_BYTES)
        return Outcome::internal(QStringLiteral("content file too large to serve"));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Outcome::fail(Outcome::Failure::NotFound);
    Outcome reply;
    reply.contentType = mimeType(fileName);
    reply.body = file.readAll();
    reply.headers = {{"Last-Modified", lastModified}};
    return reply;
}

} // namespace dz::server
