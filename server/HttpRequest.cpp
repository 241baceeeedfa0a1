/*
 * Answers questions about a received request from the views stored over its head buffer. Paths and
 * queries made of plain characters are read straight from those bytes; the rest go through QUrl
 * and QUrlQuery, which cost more. Nothing is cached, so each call does its work again.
 */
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
    // Bytes above 0x7f fail whether char is signed or not: as negative values they miss the first
    // bound, otherwise the second.
    for (char c : path)
        plain = plain && c > 0x20 && c < 0x7f && c != '%';
    return plain;
}

QByteArray HttpRequest::routePath() const
{
    const QByteArrayView path = rawPath();
    // fromRawData() only points into the head, so the result has no terminating zero of its own
    // and must be copied to outlive the request.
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

std::optional<QString> HttpRequest::queryItem(QByteArrayView name) const
{
    const QByteArrayView target = this->target();
    const qsizetype question = target.indexOf('?');
    QByteArrayView rest = question < 0 ? QByteArrayView() : target.sliced(question + 1);
    // A query of plain items is read as it stands; one with escapes, a fragment or bytes
    // outside ASCII is left to QUrlQuery.
    for (char c : rest)
        if (c == '%' || c == '#' || c <= 0x20 || c >= 0x7f) {
            const QUrlQuery query = this->query();
            const QString key = QString::fromUtf8(name);
            if (!query.hasQueryItem(key))
                return std::nullopt;
            return query.queryItemValue(key, QUrl::FullyDecoded);
        }
    // The condition only keeps out targets without "?"; the loop itself ends by return or break.
    // In "a=1&b&a=2", "a" gives "1", "b" gives an empty string and "c" gives nullopt.
    while (question >= 0) {
        const qsizetype amp = rest.indexOf('&');
        const QByteArrayView item = amp < 0 ? rest : rest.first(amp);
        const qsizetype equals = item.indexOf('=');
        if ((equals < 0 ? item : item.first(equals)) == name)
            return QString::fromLatin1(equals < 0 ? QByteArrayView() : item.sliced(equals + 1));
        if (amp < 0)
            break;
        rest = rest.sliced(amp + 1);
    }
    return std::nullopt;
}

QByteArray HttpRequest::header(QByteArrayView name) const
{
    // A field with an empty value and a missing field look the same to the caller.
    for (const Field &field : m_fields)
        if (view(field.name).compare(name, Qt::CaseInsensitive) == 0)
            return view(field.value).toByteArray();
    return {};
}

QList<QPair<QByteArray, QByteArray>> HttpRequest::headers() const
{
    QList<QPair<QByteArray, QByteArray>> all;
    all.reserve(qsizetype(m_fields.size()));
    // Repeated names stay separate entries, whereas header() gives only the first.
    for (const Field &field : m_fields)
        all.append({view(field.name).toByteArray(), view(field.value).toByteArray()});
    return all;
}

} // namespace dz::server
