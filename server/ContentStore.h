#pragma once
#include "Outcome.h"
#include "Result.h"

#include <QString>

namespace dz::server {

// Pictures and audio from the content folder, laid out as the app forms the addresses:
// quietfern-images/{meditations,music,backgrounds,categories}/…, quietfern-audio/{meditations,
// backgrounds}/… and meditation-banners/…. Nothing outside the folder is ever served.
class ContentStore {
public:
    static inline const QStringList TOP_FOLDERS = {QStringLiteral("quietfern-images"),
                                                   QStringLiteral("quietfern-audio"),
                                                   QStringLiteral("meditation-banners")};
    static constexpr qint64 MAX_FILE_BYTES = qint64(512) * 1024 * 1024;

    // Fails when `directory` is missing or not a folder.
    static Result<ContentStore> open(const QString &directory);

    // `path` is the request path as it came, e.g. "/quietfern-images/meditations/a.jpg";
    // `ifModifiedSince` the raw header value or empty.
    Outcome get(const QString &path, const QByteArray &ifModifiedSince) const;

    // The file a request path names, or empty when it names none or leaves the folder.
    QString resolve(const QString &path) const;

private:
    explicit ContentStore(QString root) : m_root(std::move(root)) {}
    QString m_root;   // canonical, without a trailing "/"
};

} // namespace dz::server
