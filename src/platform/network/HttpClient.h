#pragma once
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace dz {

struct HttpResponse;

// The least a running transfer must move: at least `bytes` bytes from the server in every
// `seconds`, counted from the request. A server that trickles (one byte a second never lets
// the quiet limit pass) then fails the request with timedOut. Zero bytes: no such bound.
struct HttpMinimumRate {
    qint64 bytes = 0;
    double seconds = 0;
};

// The bounds a client gives a request that sets none of its own, so that no request runs
// for ever. A body held whole (a catalogue or account reply, a picture) is small enough
// to have a limit on the whole request; a body handed to onData (audio) may be large and
// take long, but must keep moving.
struct HttpDefaultLimits {
    double heldBodySeconds = 120.0;
    HttpMinimumRate minimumRate{32 * 1024, 30.0};
};

struct HttpRequest {
    enum class Method { Get, PostForm };
    Method method = Method::Get;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Form fields for PostForm, in order; percent-encoded by the client
    // as application/x-www-form-urlencoded ("+" and "&" in values survive).
    QList<QPair<QString, QString>> form;
    // Per-request time limit in seconds; the request fails with timedOut when it passes.
    // Not set: the client's default for a held body, none for a body handed to onData.
    std::optional<double> timeoutSeconds;
    // Not set: the client's default. Not applied to file URLs.
    std::optional<HttpMinimumRate> minimumRate;
    // Longest wait for the next bytes (headers or body), in seconds: a server that goes
    // quiet fails the request with timedOut, while a slow transfer that keeps moving
    // goes on however long it takes. Zero or less waits for ever.
    double inactivitySeconds = 20.0;
    // Largest body taken, in bytes, as sent and once decoded (a small compressed body can
    // inflate to gigabytes): a longer one, or a Content-Length above it, fails the request
    // with tooLarge, whether the body is held or handed to onData.
    std::optional<qint64> maxBodyBytes;
    // Called on the main loop as body bytes arrive (chunk, bytes so far, expected total
    // from Content-Length or -1). When set, it consumes the body: HttpResponse::body stays empty.
    std::function<void(const QByteArray &chunk, qint64 received, qint64 total)> onData;
    // Called on the main loop once the final status and headers are known (after redirects),
    // before any body byte reaches onData: a receiver can tell an error page from the body it
    // wants. The response given has no body and is not yet complete.
    std::function<void(const HttpResponse &head)> onHeaders;
    // When set, the transfer is aborted when this object is destroyed, and the awaiting
    // coroutine is never resumed: a reply that arrives after its owner died is dropped.
    QPointer<QObject> context;
};

struct HttpResponse {
    // True when a complete response arrived (any status); false on transport error,
    // loss of the connection mid-body, a body shorter than its Content-Length, a body
    // that cannot be decoded, time-out, or refusal (offline, insecure address).
    bool completed = false;
    bool timedOut = false; // the time limit passed, the server went quiet or moved too slowly
    bool tooLarge = false; // the body passed maxBodyBytes
    // Why no response came, where the transport tells: the host name did not resolve, the
    // host refused the connection, or there was no network to use (offline mode included).
    enum class Unreached { No, HostNotFound, Refused, NoNetwork };
    Unreached unreached = Unreached::No;
    int status = 0;
    QString reason;
    // Header names as received; look them up with header(), which ignores case.
    // Always holds "STATUS" = "HTTP/1.1 {code} {reason}" for a completed response.
    QList<QPair<QString, QString>> headers;
    QByteArray body;
    QString error;

    // Success as the server protocol defines it: complete and status below 400.
    bool succeeded() const { return completed && status > 0 && status < 400; }
    std::optional<QString> header(const QString &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return std::nullopt;
    }
};

class IHttpClient {
public:
    virtual ~IHttpClient() = default;
    // Never throws: failures are reported in the response.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
};

} // namespace dz
