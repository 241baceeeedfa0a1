/*
 * Fetches pictures by URL and keeps a copy of each at its cache path. GetCachedImage asks the
 * server about a path until one request for it succeeds, then serves the file directly, with
 * m_retrievedPaths as the memory between calls. GetCachedTexture reads the stored file and is also
 * the fallback when the network gives nothing new; it ends in the placeholder when there is no
 * usable file.
 */
#include "CacheUtils.h"
#include "HttpDate.h"
#include "MediaLog.h"
#include "protocol/ResponseCode.h"

#include "core/Platform.h"
#include "platform/network/HttpClient.h"
#include "platform/storage/IDataDirectory.h"
#include "platform/storage/IFileWriter.h"
#include "platform/system/IImageDecoder.h"

#include <QUrl>

namespace dz {

CacheUtils::CacheUtils(IHttpClient *http, IDataDirectory *dataDir, IFileWriter *files, IImageDecoder *images,
                       const QImage *placeholder)
    : m_http(http), m_dataDir(dataDir), m_files(files), m_images(images), m_placeholder(placeholder)
{
    // Only these two are required; a null HTTP client or data directory is handled in the methods,
    // which then fall back to the placeholder or do without the cache.
    Q_ASSERT(m_files && m_images);
}

CacheUtils::CacheUtils(const Platform &platform, const QImage *placeholder)
    : CacheUtils(platform.http, platform.dataDir, platform.files, platform.images, placeholder)
{ }

Texture CacheUtils::placeholder() const
{
    return Texture::shared(m_placeholder);
}

// The strings are taken by value because the coroutine still uses them after it has suspended,
// when a caller's temporaries may be gone.
QCoro::Task<Texture> CacheUtils::GetCachedImage(QString url, QString cachePath)
{
    const bool hasPath = !cachePath.isEmpty() && m_dataDir;
    const bool hasFile = hasPath && m_dataDir->exists(cachePath);
    // Both conditions are needed: if the file has been deleted since, the picture is downloaded
    // again although its path is marked.
    if (hasFile && m_retrievedPaths.contains(cachePath))
        co_return co_await GetCachedTexture(cachePath);

    HttpRequest request;
    request.url = QUrl(url);
    request.maxBodyBytes = MAX_PICTURE_BYTES;
    // Without a stored file the request stays unconditional, since a 304 would leave nothing to
    // show.
    if (hasFile) {
        if (const auto written = m_dataDir->lastWriteTimeUtc(cachePath))
            request.headers.append({"If-Modified-Since", toHttpDate(*written).toLatin1()});
    }
    if (!m_http) {
        qCCritical(lcMedia) << "picture requested with no HTTP client:" << url;
        co_return placeholder();
    }
    const HttpResponse response = co_await m_http->send(std::move(request));
    if (!response.completed || response.status >= 400) {
        qCCritical(lcMedia) << "picture" << url << "not fetched:"
                            << (response.completed ? QString::number(response.status) : response.error);
        co_return co_await GetCachedTexture(cachePath);
    }
    // Reached for a 304 as well as for a new body. A failed request has returned above without
    // marking the path, so the next call asks the server again.
    if (hasPath)
        m_retrievedPaths.insert(cachePath);
    if (ResponseCode(response) == 304)
        co_return co_await GetCachedTexture(cachePath);

    // Written and decoded off the main loop, at the same time.
    if (hasPath) {
        // Decoding starts only after this write has finished; without a cache path the body is
        // decoded straight away.
        const bool written = co_await m_files->write(cachePath, response.body);
        if (!written) {
            qCCritical(lcMedia) << "could not write the cached picture" << cachePath;
            co_return co_await GetCachedTexture(cachePath);
        }
    }
    QImage image = co_await m_images->decode(response.body);
    if (image.isNull()) {
        qCCritical(lcMedia) << "picture" << url << "could not be decoded";
        co_return placeholder();
    }
    co_return Texture::owned(std::move(image));
}

QCoro::Task<Texture> CacheUtils::GetCachedTexture(QString cachePath)
{
    // The HTTP client is needed here too, because the file is read through it as a local file URL.
    if (cachePath.isEmpty() || !m_dataDir || !m_http || !m_dataDir->exists(cachePath))
        co_return placeholder();
    HttpRequest request;
    request.url = QUrl::fromLocalFile(cachePath);
    request.maxBodyBytes = MAX_PICTURE_BYTES;
    const HttpResponse response = co_await m_http->send(std::move(request));
    if (!response.succeeded()) {
        qCCritical(lcMedia) << "cached picture" << cachePath << "could not be read:" << response.error;
        co_return placeholder();
    }
    QImage image = co_await m_images->decode(response.body);
    if (image.isNull()) {
        qCCritical(lcMedia) << "cached picture" << cachePath << "could not be decoded";
        co_return placeholder();
    }
    co_return Texture::owned(std::move(image));
}

} // namespace dz
