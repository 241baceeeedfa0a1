#pragma once
#include "Texture.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

namespace dz {

class IHttpClient;
class IDataDirectory;
class IFileWriter;
class IImageDecoder;
struct Platform;

// Turns (remote picture address, cache path) into one picture, never an error: the content
// store is asked once per run (conditionally when a file exists), its answer is kept as the
// file, and the file or the shared placeholder stands in when the network or the server fails.
// The composition root makes one for the run; its set of revalidated paths lives as long as it.
class CacheUtils {
public:
    // Largest picture body taken, as sent and once decoded; a longer one is a failed fetch.
    static constexpr qint64 MAX_PICTURE_BYTES = qint64(16) * 1024 * 1024;

    // placeholder: the shared picture (the screen manager's NoImageTexture); never freed here.
    CacheUtils(IHttpClient *http, IDataDirectory *dataDir, IFileWriter *files, IImageDecoder *images,
               const QImage *placeholder = nullptr);
    CacheUtils(const Platform &platform, const QImage *placeholder = nullptr);
    void SetPlaceholder(const QImage *placeholder) { m_placeholder = placeholder; }

    // cachePath empty: the catalogue refused the record's path; nothing is read or written.
    QCoro::Task<Texture> GetCachedImage(QString url, QString cachePath);
    QCoro::Task<Texture> GetCachedTexture(QString cachePath);

    // Paths revalidated in this run (a full answer or 304); never cleared during a run.
    const QSet<QString> &RetrievedPaths() const { return m_retrievedPaths; }

private:
    Texture placeholder() const;

    IHttpClient *m_http;
    IDataDirectory *m_dataDir;
    IFileWriter *m_files;
    IImageDecoder *m_images;
    const QImage *m_placeholder;
    QSet<QString> m_retrievedPaths;
};

} // namespace dz
