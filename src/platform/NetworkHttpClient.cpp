#include "NetworkHttpClient.h"
#include "HttpUtil.h"
#include "PlatformLog.h"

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
// dies first, the reply is aborted and the coroutine is never resumed.
class ReplyWait : public QObject {
public:
    ReplyWait(QNetworkReply *reply, const HttpRequest &request) : m_reply(reply)
    {
        connect(reply, &QNetworkReply::finished, this, &ReplyWait::onFinished);
        if (request.context)
            connect(request.context.data(), &QObject::destroyed, this, &ReplyWait::drop);
        if (request.timeoutSeconds) {
            m_timer.setSingleShot(true);
            // Aborted from the event loop, not inside the timer's own signal: the
            // coroutine resumed by the abort destroys this wait and its timer.
            connect(&m_timer, &QTimer::timeout, this, [this] {
                m_timedOut = true;
                if (m_reply)
                    QMetaObject::invokeMethod(m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
            });
            m_timer.start(std::max(0, int(*request.timeoutSeconds * 1000.0)));
        }
    }

    bool timedOut() const { return m_timedOut; }

    struct Awaiter {
        ReplyWait *wait;
        bool await_ready() const noexcept { return wait->m_finished; }
        void await_suspend(std::coroutine_handle<> h) noexcept { wait->m_waiter = h; }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() { return Awaiter{this}; }

private:
    void onFinished()
    {
        m_finished = true;
        m_timer.stop();
        if (auto h = std::exchange(m_waiter, {}))
            h.resume();
    }
    void drop()
    {
        m_waiter = {};
        m_timer.stop();
        if (!m_reply)
            return;
        disconnect(m_reply.data(), nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }

    QPointer<QNetworkReply> m_reply;   // the client may be gone with its replies
    QTimer m_timer;
    std::coroutine_handle<> m_waiter;
    bool m_finished = false;
    bool m_timedOut = false;
};

// A complete response may still carry an HTTP error status (404, 500): Qt reports
// those as content or server errors. Everything else is a failed transfer.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299)
        || error == QNetworkReply::ProtocolInvalidOperationError || (code >= 401 && code <= 499);
}

// Server, port and first path segment only: later segments and the query may
// carry identifiers that must not reach a log (a password-reset id, say).
QString logAddress(const QUrl &url)
{
    const QString first = url.path().section(QLatin1Char('/'), 1, 1);
    const bool more = url.path().count(QLatin1Char('/')) > 1 || url.hasQuery();
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString()
        + QLatin1Char('/') + first + (more ? QStringLiteral("/…") : QString());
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
    } else if (auto reason = http::refusalReason(request.url)) {
        qCCritical(lcPlatform) << "HTTP request refused:" << *reason;
        response.error = *reason;
    } else {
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
    QFuture<HttpResponse> reading = QtConcurrent::run([url] { return http::readLocalFile(url); });
    HttpResponse response = co_await reading;
    if (bound && !request.context)
        co_await std::suspend_always{};   // the owner died meanwhile: never resume it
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
        const bool downgrade = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            && target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
        if (const auto reason = http::refusalReason(target); reason || downgrade) {
            qCCritical(lcPlatform) << "HTTP redirect refused:" << (reason ? *reason : QStringLiteral("https to http"));
            // Not from inside Qt's own redirect handling, which goes on using the reply.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        emit reply->redirectAllowed();
    });

    HttpResponse response;
    qint64 received = 0;
    auto onData = request.onData;
    const auto reads = QObject::connect(reply, &QNetworkReply::readyRead, reply, [&response, &received, reply, onData] {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        received += chunk.size();
        if (onData) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            onData(chunk, received, length.isValid() ? length.toLongLong() : -1);
        } else {
            response.body += chunk;
        }
    });

    ReplyWait wait(reply, request);
    co_await wait;
    // Resumed only when the reply finished; the wait drops the coroutine otherwise.
    // Only our own connections: the reply's other signals drive Qt's own transfer machinery.
    QObject::disconnect(redirects);
    QObject::disconnect(reads);
    reply->deleteLater();

    const QVariant statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusCode.isValid()) {
        response.status = statusCode.toInt();
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        response.reason = reason.trimmed().isEmpty() ? http::standardReason(response.status) : reason.trimmed();
        response.headers.append({QStringLiteral("STATUS"), http::statusLine(response.status, response.reason)});
        for (const auto &[name, value] : reply->rawHeaderPairs())
            response.headers.append({QString::fromLatin1(name), QString::fromUtf8(value)});
    }
    if (wait.timedOut()) {
        response.timedOut = true;
        response.error = QStringLiteral("time limit of %1 s reached").arg(*request.timeoutSeconds);
    } else if (statusCode.isValid() && isHttpStatusError(reply->error())) {
        response.completed = true;
    } else {
        response.error = reply->errorString();
    }
    if (!response.completed)
        qCInfo(lcPlatform).noquote() << "HTTP" << logAddress(request.url) << "failed:" << response.error;
    co_return response;
}

} // namespace dz
