#include "CacheUtils.h"
#include "HttpDate.h"
#include "ImageDecoder.h"
#include "MediaLog.h"
#include "protocol/ResponseCode.h"

#include "platform/HttpClient.h"
#include "platform/IDataDirectory.h"

#include <QFileInfo>
#include <QUrl>

namespace dz {

void CacheUtils::Configure(const Configuration &configuration)
{
    s_config = configuration;
}

void CacheUtils::resetForTests()
{
    s_retrievedPaths.clear();
}

Texture CacheUtils::placeholder()
{
    return Texture::shared(s_config.noImageTexture);
}

QCoro::Task<Texture> CacheUtils::GetCachedImage(QString url, QString cachePath)
{
    IDataDirectory *dir = s_config.dataDir;
    const bool hasPath = !cachePath.isEmpty() && dir;
    const bool hasFile = hasPath && dir->exists(cachePath);
    if (hasFile && s_retrievedPaths.contains(cachePath))
        co_return co_await GetCachedTexture(cachePath);

    HttpRequest request;
    request.url = QUrl(url);
    if (hasFile) {
        if (const auto written = dir->lastWriteTimeUtc(cachePath))
            request.headers.append({"If-Modified-Since", toHttpDate(*written).toLatin1()});
    }
    if (!s_config.http) {
        qCCritical(lcMedia) << "picture requested before the media cache was configured:" << url;
        co_return placeholder();
    }
    const HttpResponse response = co_await s_config.http->send(std::move(request));
    if (!response.completed || response.status >= 400) {
        qCCritical(lcMedia) << "picture" << url << "not fetched:"
                            << (response.completed ? QString::number(response.status) : response.error);
        co_return co_await GetCachedTexture(cachePath);
    }
    if (hasPath)
        s_retrievedPaths.insert(cachePath);
    if (ResponseCode(response) == 304)
        co_return co_await GetCachedTexture(cachePath);

    if (hasPath) {
        const QString folder = QFileInfo(cachePath).absolutePath();
        if (!dir->mkdirs(folder) || !dir->writeBytes(cachePath, response.body)) {
            qCCritical(lcMedia) << "could not write the cached picture" << cachePath;
            co_return co_await GetCachedTexture(cachePath);
        }
    }
    QImage image = co_await ImageDecoder::decode(response.body);
    if (image.isNull()) {
        qCCritical(lcMedia) << "picture" << url << "could not be decoded";
        co_return placeholder();
    }
    co_return Texture::owned(std::move(image));
}

QCoro::Task<Texture> CacheUtils::GetCachedTexture(QString cachePath)
{
    if (cachePath.isEmpty() || !s_config.dataDir || !s_config.http || !s_config.dataDir->exists(cachePath))
        co_return placeholder();
    HttpRequest request;
    request.url = QUrl::fromLocalFile(cachePath);
    const HttpResponse response = co_await s_config.http->send(std::move(request));
    if (!response.succeeded()) {
        qCCritical(lcMedia) << "cached picture" << cachePath << "could not be read:" << response.error;
        co_return placeholder();
    }
    QImage image = co_await ImageDecoder::decode(response.body);
    if (image.isNull()) {
        qCCritical(lcMedia) << "cached picture" << cachePath << "could not be decoded";
        co_return placeholder();
    }
    co_return Texture::owned(std::move(image));
}

} // namespace dz
