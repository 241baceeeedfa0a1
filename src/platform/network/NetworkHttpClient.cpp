#include "platform/network/NetworkHttpClient.h"
#include "platform/network/HttpBodyDecoder.h"
#include "platform/network/HttpUtil.h"
#include "platform/PlatformLog.h"

#include <QCoro/QCoroFuture>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <coroutine>

namespace dz {

namespace {

// Resumes its coroutine once when the reply finishes. When the request's context
// dies first, the reply is aborted and the coroutine is never resumed. It also ends
// the transfer, from the event loop, when a limit is passed: the whole time limit,
// the wait for the next bytes, the least progress, or the body size.
class ReplyWait : public QObject {
public:
    enum class Ended { Finished, TimeLimit, Inactive, TooSlow, TooLarge };

    ReplyWait(QNetworkReply *reply, const HttpRequest &request) : m_reply(reply)
    {
        connect(reply, &QNetworkReply::finished, this, &ReplyWait::onFinished);
        if (request.context)
            connect(request.context.data(), &QObject::destroyed, this, &ReplyWait::drop);
        if (request.timeoutSeconds) {
            m_timer.setSingleShot(true);
            connect(&m_timer, &QTimer::timeout, this, [this] { end(Ended::TimeLimit); });
            m_timer.start(std::max(0, int(*request.timeoutSeconds * 1000.0)));
        }
        if (request.inactivitySeconds > 0) {
            m_idle.setSingleShot(true);
            m_idle.setInterval(std::max(1, int(request.inactivitySeconds * 1000.0)));
            connect(&m_idle, &QTimer::timeout, this, [this] { end(Ended::Inactive); });
            // Any sign of life from the server: headers, body bytes, a redirect, upload progress.
            connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWait::active);
            connect(reply, &QNetworkReply::readyRead, this, &ReplyWait::active);
            connect(reply, &QNetworkReply::downloadProgress, this, &ReplyWait::active);
            connect(reply, &QNetworkReply::uploadProgress, this, &ReplyWait::active);
            connect(reply, &QNetworkReply::redirected, this, &ReplyWait::active);
            m_idle.start();
        }
        if (request.minimumRate && request.minimumRate->bytes > 0 && request.minimumRate->seconds > 0) {
            m_rate = *request.minimumRate;
            // Counted as it grows: a redirect starts the reply's own count again.
            connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
                m_received += received >= m_progress ? received - m_progress : received;
                m_progress = received;
            });
            m_pace.setInterval(std::max(1, int(m_rate.seconds * 1000.0)));
            connect(&m_pace, &QTimer::timeout, this, &ReplyWait::checkPace);
            m_pace.start();
        }
    }

    Ended ended() const { return m_ended; }

    // Ends the transfer because of a limit; the first reason stays. Aborted from the
    // event loop, not inside the signal that found it: the coroutine resumed by the
    // abort destroys this wait and its timers, and Qt may still be using the reply.
    void end(Ended why)
    {
        if (m_ended != Ended::Finished || m_finished)
            return;
        m_ended = why;
        stopTimers();
        if (m_reply)
            QMetaObject::invokeMethod(m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }

    struct Awaiter {
        ReplyWait *wait;
        bool await_ready() const noexcept { return wait->m_finished; }
        void await_suspend(std::coroutine_handle<> h) noexcept { wait->m_waiter = h; }
        void await_resume() const noexcept { }
    };
    Awaiter operator co_await() { return Awaiter{this}; }

private:
    void stopTimers()
    {
        m_timer.stop();
        m_idle.stop();
        m_pace.stop();
    }
    // Each window of the rate must bring its share of bytes.
    void checkPace()
    {
        if (m_received - m_windowStart < m_rate.bytes)
            end(Ended::TooSlow);
        else
            m_windowStart = m_received;
    }
    void active()
    {
        if (m_ended == Ended::Finished && !m_finished)
            m_idle.start();
    }
    void onFinished()
    {
        m_finished = true;
        stopTimers();
        if (auto h = std::exchange(m_waiter, {}))
            h.resume();
    }
    void drop()
    {
        m_waiter = {};
        stopTimers();
        if (!m_reply)
            return;
        disconnect(m_reply.data(), nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }

    QPointer<QNetworkReply> m_reply; // the client may be gone with its replies
    QTimer m_timer;
    QTimer m_idle;
    QTimer m_pace;
    HttpMinimumRate m_rate;
    qint64 m_received = 0;
    qint64 m_progress = 0;
    qint64 m_windowStart = 0;
    std::coroutine_handle<> m_waiter;
    bool m_finished = false;
    Ended m_ended = Ended::Finished;
};

// A complete response may still carry an HTTP error status (404, 500): Qt reports
// those as content or server errors. Everything else is a failed transfer.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299) ||
        error == QNetworkReply::ProtocolInvalidOperationError || (code >= 401 && code <= 499);
}

HttpResponse::Unreached unreachedBy(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return HttpResponse::Unreached::HostNotFound;
    case QNetworkReply::ConnectionRefusedError:
        return HttpResponse::Unreached::Refused;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return HttpResponse::Unreached::NoNetwork;
    default:
        return HttpResponse::Unreached::No;
    }
}

// Server, port and first path segment only: later segments and the query may
// carry identifiers that must not reach a log (a password-reset id, say).
QString logAddress(const QUrl &url)
{
    const QString first = url.path().section(QLatin1Char('/'), 1, 1);
    const bool more = url.path().count(QLatin1Char('/')) > 1 || url.hasQuery();
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString() +
        QLatin1Char('/') + first + (more ? QStringLiteral("/…") : QString());
}

} // namespace

NetworkHttpClient::NetworkHttpClient(bool offline, QObject *parent) : QObject(parent), m_offline(offline)
{
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_network.setStrictTransportSecurityEnabled(true);
}

QCoro::Task<HttpResponse> NetworkHttpClient::send(HttpRequest request)
{
    HttpResponse response;
    if (request.url.isLocalFile()) {
        response = co_await readFile(request);
    } else if (m_offline) {
        response.error = QStringLiteral("offline: no network requests are made");
        response.unreached = HttpResponse::Unreached::NoNetwork;
    } else if (auto reason = http::refusalReason(request.url)) {
        qCCritical(lcPlatform) << "HTTP request refused:" << *reason;
        response.error = *reason;
    } else {
        request = http::withDefaultLimits(std::move(request), m_defaults);
        response = co_await fetch(request);
    }
    co_return response;
}

QCoro::Task<HttpResponse> NetworkHttpClient::readFile(const HttpRequest &request)
{
    // Cached media files can be large: read them off the main loop.
    const QUrl url = request.url;
    const bool bound = !request.context.isNull();
    // Named, not a temporary inside the co_await: g++ 12 destroys such a lambda twice.
    const std::optional<qint64> maxBytes = request.maxBodyBytes;
    QFuture<HttpResponse> reading = QtConcurrent::run([url, maxBytes] { return http::readLocalFile(url, maxBytes); });
    HttpResponse response = co_await reading;
    if (bound && !request.context)
        co_await std::suspend_always{}; // the owner died meanwhile: never resume it
    if (request.onHeaders && response.completed)
        request.onHeaders(response);
    if (request.onData && response.completed && !response.body.isEmpty()) {
        const QByteArray body = std::exchange(response.body, {});
        request.onData(body, body.size(), body.size());
    }
    co_return response;
}

QCoro::Task<HttpResponse> NetworkHttpClient::fetch(const HttpRequest &request)
{
    QNetworkRequest netRequest(request.url);
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        netRequest.setRawHeader(name, value);
    // Compressed bodies are decoded here, not by Qt: Qt's own decoding counts a cut or
    // damaged stream as a whole body and hides the Content-Length to check it against.
    if (!netRequest.hasRawHeader("Accept-Encoding"))
        netRequest.setRawHeader("Accept-Encoding", "gzip, deflate");

    QNetworkReply *reply = nullptr;
    if (request.method == HttpRequest::Method::PostForm) {
        netRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                             QByteArrayLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
        reply = m_network.post(netRequest, http::encodeForm(request.form));
    } else {
        reply = m_network.get(netRequest);
    }

    // A redirect is followed only where the request itself could go, and never
    // from https down to http (Qt's no-less-safe rule alone allows http to any host).
    const auto redirects = QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        const QUrl from = reply->url();
        const bool downgrade = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
            target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
        if (const auto reason = http::refusalReason(target); reason || downgrade) {
            qCCritical(lcPlatform) << "HTTP redirect refused:" << (reason ? *reason : QStringLiteral("https to http"));
            // Not from inside Qt's own redirect handling, which goes on using the reply.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        emit reply->redirectAllowed();
    });

    ReplyWait wait(reply, request);
    HttpResponse response;
    qint64 received = 0;
    const std::optional<qint64> maxBody = request.maxBodyBytes;
    auto onData = request.onData;
    auto onHeaders = request.onHeaders;
    bool headersReported = false;
    // The final status: a redirect's own status is not the answer.
    const auto reportHeaders = [reply, onHeaders, &headersReported] {
        if (headersReported || !onHeaders)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || (status.toInt() >= 300 && status.toInt() < 400 && status.toInt() != 304))
            return;
        headersReported = true;
        HttpResponse head;
        head.status = status.toInt();
        for (const auto &[name, value] : reply->rawHeaderPairs())
            head.headers.append({QString::fromLatin1(name), QString::fromUtf8(value)});
        onHeaders(head);
    };
    // A Content-Length above the bound ends the transfer before any body is held.
    const auto headers =
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBody, &wait, reportHeaders] {
            reportHeaders();
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (maxBody && length.isValid() && length.toLongLong() > *maxBody)
                wait.end(ReplyWait::Ended::TooLarge);
        });
    std::optional<HttpBodyDecoder> decoder;
    qint64 encodedReceived = 0;
    bool undecodable = false;
    const auto reads = QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply, onData, maxBody] {
        reportHeaders();
        if (wait.ended() != ReplyWait::Ended::Finished || undecodable)
            return;
        const QByteArray encoded = reply->readAll();
        if (encoded.isEmpty())
            return;
        encodedReceived += encoded.size();
        if (maxBody && encodedReceived > *maxBody) {
            wait.end(ReplyWait::Ended::TooLarge);
            return;
        }
        if (!decoder)
            decoder = HttpBodyDecoder::forEncoding(reply->rawHeader("Content-Encoding"));
        std::optional<QByteArray> chunk =
            decoder ? decoder->feed(encoded, maxBody ? *maxBody - received : -1) : std::nullopt;
        if (!chunk && decoder && decoder->overflowed()) {
            wait.end(ReplyWait::Ended::TooLarge);
            return;
        }
        if (!chunk) {
            undecodable = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        if (chunk->isEmpty())
            return;
        received += chunk->size();
        if (maxBody && received > *maxBody) {
            wait.end(ReplyWait::Ended::TooLarge);
            return;
        }
        if (onData) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            onData(*chunk, received, length.isValid() && decoder->isIdentity() ? length.toLongLong() : -1);
        } else {
            response.body += *chunk;
        }
    });

    co_await wait;
    // Resumed only when the reply finished; the wait drops the coroutine otherwise.
    // Only our own connections: the reply's other signals drive Qt's own transfer machinery.
    QObject::disconnect(redirects);
    QObject::disconnect(headers);
    QObject::disconnect(reads);
    if (wait.ended() == ReplyWait::Ended::Finished)
        reportHeaders();
    reply->deleteLater();

    const QVariant statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusCode.isValid()) {
        response.status = statusCode.toInt();
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        response.reason = reason.trimmed().isEmpty() ? http::standardReason(response.status) : reason.trimmed();
        response.headers.append({QStringLiteral("STATUS"), http::statusLine(response.status, response.reason)});
        // The body handed on is decoded: a compressed body's Content-Length does not describe it.
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed();
        const bool encoded = !encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0;
        for (const auto &[name, value] : reply->rawHeaderPairs())
            if (!encoded || name.compare("Content-Length", Qt::CaseInsensitive) != 0)
                response.headers.append({QString::fromLatin1(name), QString::fromUtf8(value)});
    }
    // A body shorter than its Content-Length, one that does not decode, or a compressed
    // stream cut before its end mark is a failed transfer, whatever Qt says of it.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool bodyExpected = request.method == HttpRequest::Method::Get && response.status != 304 &&
        response.status != 204 && response.status >= 200;
    std::optional<QString> damaged;
    if (undecodable || (encodedReceived > 0 && !decoder))
        damaged = QStringLiteral("the body does not decode (%1)")
                      .arg(QString::fromLatin1(reply->rawHeader("Content-Encoding")));
    else if (bodyExpected && length.isValid() && encodedReceived < length.toLongLong())
        damaged = QStringLiteral("body ended after %1 of %2 bytes").arg(encodedReceived).arg(length.toLongLong());
    else if (decoder && !decoder->complete())
        damaged = QStringLiteral("the compressed body ends before its end");
    switch (wait.ended()) {
    case ReplyWait::Ended::TimeLimit:
        response.timedOut = true;
        response.error = QStringLiteral("time limit of %1 s reached").arg(*request.timeoutSeconds);
        break;
    case ReplyWait::Ended::Inactive:
        response.timedOut = true;
        response.error = QStringLiteral("no bytes for %1 s").arg(request.inactivitySeconds);
        break;
    case ReplyWait::Ended::TooSlow:
        response.timedOut = true;
        response.error = QStringLiteral("fewer than %1 bytes in %2 s")
                             .arg(request.minimumRate->bytes)
                             .arg(request.minimumRate->seconds);
        break;
    case ReplyWait::Ended::TooLarge:
        response.tooLarge = true;
        response.error = QStringLiteral("body larger than %1 bytes").arg(*maxBody);
        break;
    case ReplyWait::Ended::Finished:
        if (statusCode.isValid() && isHttpStatusError(reply->error()) && !damaged)
            response.completed = true;
        else {
            response.error = damaged && reply->error() == QNetworkReply::NoError ? *damaged : reply->errorString();
            response.unreached = unreachedBy(reply->error());
        }
        break;
    }
    if (!response.completed)
        response.body.clear();
    if (!response.completed)
        qCInfo(lcPlatform).noquote() << "HTTP" << logAddress(request.url) << "failed:" << response.error;
    co_return response;
}

} // namespace dz
