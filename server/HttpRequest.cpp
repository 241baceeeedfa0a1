#include "HttpRequest.h"

namespace dz::server {

QByteArrayView HttpRequest::rawPath() const
{
    const QByteArrayView target = this->target();
    const qsizetype question = target.indexOf('?');
    return question < 0 ? target : target.first(question);
}

bool HttpRequest::plainPath() const
{
    // A plain path is its own URL path; anything else (an escape, a byte outside ASCII, an
    // absolute form) is left to QUrl.
    const QByteArrayView path = rawPath();
    bool plain = path.startsWith('/');
    for (char c : path)
        plain = plain && c > 0x20 && c < 0x7f && c != '%';
    return plain;
}

QByteArray HttpRequest::routePath() const
{
    const QByteArrayView path = rawPath();
    return plainPath() ? QByteArray::fromRawData(path.data(), path.size()) : url().path().toUtf8();
}

QByteArray HttpRequest::encodedPath() const
{
    const QByteArrayView path = rawPath();
    return plainPath() ? QByteArray::fromRawData(path.data(), path.size()) : url().path(QUrl::FullyEncoded).toLatin1();
}

QUrl HttpRequest::url() const
{
    return QUrl::fromEncoded(target().toByteArray());
}

QUrlQuery HttpRequest::query() const
{
    return QUrlQuery(url());
}

QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const Field &field : m_fields)
        if (view(field.name).compare(name, Qt::CaseInsensitive) == 0)
            return view(field.value).toByteArray();
    return {};
}

QList<QPair<QByteArray, QByteArray>> HttpRequest::headers() const
{
    QList<QPair<QByteArray, QByteArray>> all;
    all.reserve(qsizetype(m_fields.size()));
    for (const Field &field : m_fields)
        all.append({view(field.name).toByteArray(), view(field.value).toByteArray()});
    return all;
}

} // namespace dz::server
