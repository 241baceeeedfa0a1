/*
 * Holds the parts of HTTP work that need no connection: building status lines, form bodies and
 * dates, judging whether an address may be fetched, filling in default limits, and answering a
 * file URL as if a server had replied. The functions share no state and can be called in any
 * order. NetworkHttpClient sends local files to readLocalFile first, and for the rest asks
 * refusalReason before it applies the limits and starts a transfer.
 */
#include "platform/network/HttpUtil.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>

namespace dz::http {

QString standardReason(int status)
{
    // An unlisted code must still give a phrase that is not empty, since statusLine relies on it
    // for the third part.
    switch (status) {
    case 100:
        return QStringLiteral("Continue");
    case 101:
        return QStringLiteral("Switching Protocols");
    case 200:
        return QStringLiteral("OK");
    case 201:
        return QStringLiteral("Created");
    case 202:
        return QStringLiteral("Accepted");
    case 203:
        return QStringLiteral("Non-Authoritative Information");
    case 204:
        return QStringLiteral("No Content");
    case 205:
        return QStringLiteral("Reset Content");
    case 206:
        return QStringLiteral("Partial Content");
    case 300:
        return QStringLiteral("Multiple Choices");
    case 301:
        return QStringLiteral("Moved Permanently");
    case 302:
        return QStringLiteral("Found");
    case 303:
        return QStringLiteral("See Other");
    case 304:
        return QStringLiteral("Not Modified");
    case 307:
        return QStringLiteral("Temporary Redirect");
    case 308:
        return QStringLiteral("Permanent Redirect");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 406:
        return QStringLiteral("Not Acceptable");
    case 408:
        return QStringLiteral("Request Timeout");
    case 409:
        return QStringLiteral("Conflict");
    case 410:
        return QStringLiteral("Gone");
    case 411:
        return QStringLiteral("Length Required");
    case 412:
        return QStringLiteral("Precondition Failed");
    case 413:
        return QStringLiteral("Content Too Large");
    case 414:
        return QStringLiteral("URI Too Long");
    case 415:
        return QStringLiteral("Unsupported Media Type");
    case 416:
        return QStringLiteral("Range Not Satisfiable");
    case 422:
        return QStringLiteral("Unprocessable Content");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    case 505:
        return QStringLiteral("HTTP Version Not Supported");
    default:
        return QStringLiteral("Unknown");
    }
}

QString statusLine(int status, const QString &reason)
{
    // A reason of nothing but spaces counts as empty: status 404 with " " gives "HTTP/1.1 404 Not
    // Found".
    const QString phrase = reason.trimmed().isEmpty() ? standardReason(status) : reason.trimmed();
    return QStringLiteral("HTTP/1.1 %1 %2").arg(status).arg(phrase);
}

QByteArray encodeForm(const QList<QPair<QString, QString>> &form)
{
    QByteArray body;
    for (const auto &[name, value] : form) {
        // Even a field with an empty name and value adds "=", so an empty body here means the
        // first field.
        if (!body.isEmpty())
            body += '&';
        // A space becomes "%20", not "+": the pair "q", "a b+c" is sent as "q=a%20b%2Bc".
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

std::optional<QString> refusalReason(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("invalid address");
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return std::nullopt;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return std::nullopt;
    // Schemes other than http and https end here too, even on a loopback host. The message names
    // just scheme and host, keeping path and query out of logs.
    return QStringLiteral("refused insecure address %1://%2 (https is required off this machine)")
        .arg(scheme, url.host());
}

QString httpDate(const QDateTime &time)
{
    // The quoted GMT is plain text, so the time must be in UTC first: 14:30 at two hours ahead
    // prints as 12:30:00 GMT. The C locale keeps day and month names in English.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

HttpRequest withDefaultLimits(HttpRequest request, const HttpDefaultLimits &defaults)
{
    if (request.url.isLocalFile())
        return request;
    // A request with onData keeps its time limit unset, so a long download is bounded by its pace
    // below and not by its total time.
    if (!request.timeoutSeconds && !request.onData)
        request.timeoutSeconds = defaults.heldBodySeconds;
    // A rate of zero bytes set by the request counts as set and stays, which is how a caller turns
    // this bound off.
    if (!request.minimumRate)
        request.minimumRate = defaults.minimumRate;
    return request;
}

HttpResponse readLocalFile(const QUrl &url, std::optional<qint64> maxBytes)
{
    HttpResponse response;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    // Prepends, so STATUS comes first even though the success path has already added its other
    // headers.
    auto complete = [&](int status) {
        response.completed = true;
        response.status = status;
        response.reason = standardReason(status);
        response.headers.prepend({QStringLiteral("STATUS"), statusLine(status, response.reason)});
    };
    // A missing file is a completed answer, as from a server; the failures further down leave
    // completed false and status 0.
    if (!info.exists()) {
        complete(404);
        return response;
    }
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        response.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return response;
    }
    // Read one byte past the bound at most, whatever size the file claims.
    response.body = maxBytes ? file.read(*maxBytes + 1) : file.readAll();
    // With a bound of 1000, a file of exactly 1000 bytes passes, while a longer one yields 1001
    // and is dropped whole, so no cut body gets out.
    if (maxBytes && response.body.size() > *maxBytes) {
        response.body.clear();
        response.tooLarge = true;
        response.error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(*maxBytes);
        return response;
    }
    // Counted from the bytes read and not from the file's reported size, so it matches the body
    // even if the file changes meanwhile.
    response.headers.append({QStringLiteral("Content-Length"), QString::number(response.body.size())});
    response.headers.append({QStringLiteral("Last-Modified"), httpDate(info.lastModified())});
    complete(200);
    return response;
}

} // namespace dz::http
