#pragma once
#include "Outcome.h"
#include "Result.h"

#include <QString>
#include <memory>

namespace dz::server {

// Pictures and audio from the content folder, laid out as the app forms the addresses:
// quietfern-images/{meditations,music,backgrounds,categories}/…, quietfern-audio/{meditations,
// backgrounds}/… and meditation-banners/…. Nothing outside the folder is ever served. The
// folder's real path is found once at start. A file once opened (beneath the folder) stays
// open for a second, so that a request for it then costs one fstat(), which also sees at
// once a file that was rewritten, replaced or deleted; after that second it is opened anew,
// so a link or a folder changed on the way to it is followed too. Files are streamed from
// disk rather than read into memory.
class ContentStore {
public:
    static inline const QStringList TOP_FOLDERS = {
        QStringLiteral("quietfern-images"), QStringLiteral("quietfern-audio"), QStringLiteral("meditation-banners")};

    // Fails when `directory` is missing or not a folder.
    static Result<ContentStore> open(const QString &directory);

    // `path` is the request path, percent-encoded as it came, e.g.
    // "/quietfern-images/meditations/a.jpg"; `ifModifiedSince` the raw header value or empty.
    Outcome get(const QByteArray &path, const QByteArray &ifModifiedSince) const;

    // How long an open file is used before it is opened again.
    static constexpr qint64 REOPEN_MS = 1000;
    // Open files kept at most (each holds a descriptor).
    static constexpr qsizetype MAX_OPEN_FILES = 64;

    // The path inside the folder that a request path names, or empty when it names none.
    static QString relativePath(const QString &path);
    // An open descriptor of the file at `relative`, or -1 when there is none inside the
    // folder. A link is followed only while it stays inside.
    int openInside(const QString &relative) const;

private:
    struct Root;
    struct OpenFile;
    const OpenFile *find(const QByteArray &path) const;
    explicit ContentStore(std::shared_ptr<Root> root) : m_root(std::move(root)) { }
    std::shared_ptr<Root> m_root; // the folder, opened once
};

} // namespace dz::server
