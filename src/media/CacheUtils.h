#pragma once
#include "Texture.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

namespace dz {

class IHttpClient;
class IDataDirectory;

// Turns (remote picture address, cache path) into one picture, never an error: the content
// store is asked once per run (conditionally when a file exists), its answer is kept as the
// file, and the file or the shared placeholder stands in when the network or the server fails.
struct CacheUtilsConfiguration {
    IHttpClient *http = nullptr;
    IDataDirectory *dataDir = nullptr;
    // The shared placeholder (the screen manager's NoImageTexture); never freed here.
    const QImage *noImageTexture = nullptr;
};

class CacheUtils {
public:
    using Configuration = CacheUtilsConfiguration;
    static void Configure(const Configuration &configuration);
    static const Configuration &configuration() { return s_config; }

    // cachePath empty: the catalogue refused the record's path; nothing is read or written.
    static QCoro::Task<Texture> GetCachedImage(QString url, QString cachePath);
    static QCoro::Task<Texture> GetCachedTexture(QString cachePath);

    // Paths revalidated in this run (a full answer or 304); never cleared during a run.
    static const QSet<QString> &RetrievedPaths() { return s_retrievedPaths; }
    // Tests only: a fresh run.
    static void resetForTests();

private:
    static Texture placeholder();
    static inline Configuration s_config;
    static inline QSet<QString> s_retrievedPaths;
};

} // namespace dz
