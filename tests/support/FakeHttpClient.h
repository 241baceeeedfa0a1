#pragma once
#include "platform/network/HttpClient.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

namespace dz {
class FrameLoop;
}

// One scripted answer. Times are virtual seconds on the test's frame loop.
struct FakeReply {
    int status = 200;
    QString reason{}; // empty: the standard phrase of the status
    QList<QPair<QString, QString>> headers{};
    QByteArray body{};
    double delay = 0; // virtual seconds before the response starts
    bool transportError = false; // connection refused/reset, no response
    bool neverAnswers = false; // hangs until the request's time limit or quiet limit
    double bytesPerSecond = 0; // 0: whole body at once; else streamed in chunks per frame
    qint64 failAfterBytes = -1; // network loss after this many body bytes
    // What a transport error says of itself (refused by default; a name that does not resolve, no network).
    dz::HttpResponse::Unreached unreached = dz::HttpResponse::Unreached::Refused;
};

// A request as the client under test sent it.
struct SentRequest {
    QString method; // "GET" or "POST"
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QList<QPair<QString, QString>> form;
    std::optional<double> timeoutSeconds;

    std::optional<QByteArray> header(const QByteArray &name) const; // name without regard to case
    std::optional<QString> formValue(const QString &name) const;
};

// IHttpClient with scripted replies on the virtual clock.
// - on(method, route, reply): route is matched against url.path() (query ignored),
//   or, when it contains "://", against scheme, host, port and path. Several
//   replies for one route are used in order and the last one repeats. A full-URL
//   route wins over a path route. Unknown routes answer 404; a file URL without a
//   route reads the local file as the real client does.
// - The request's limits hold as with the real client: its time limit, its quiet
//   limit (no headers or body bytes for inactivitySeconds, counted from the request
//   until the reply starts, then from the last bytes), its minimum rate and maxBodyBytes.
//   The client's default limits apply only once setDefaultLimits() gives them: most
//   tests stream their small fake bodies far slower than any real server would.
// - A reply with no delay starts on the next turn of the event loop; everything
//   timed (delay, streaming, time limits) moves only with the loop's frames.
// - A request whose context dies is dropped: its transfer stops and the caller is
//   never resumed, as with the real client.
class FakeHttpClient : public QObject, public dz::IHttpClient {
    Q_OBJECT
public:
    explicit FakeHttpClient(dz::FrameLoop *loop, QObject *parent = nullptr);
    ~FakeHttpClient() override;

    void on(const QString &method, const QString &route, FakeReply reply);
    QCoro::Task<dz::HttpResponse> send(dz::HttpRequest request) override;

    QList<SentRequest> requests() const { return m_requests; }
    // Requests sent so far whose route (path, or full URL) is `route`.
    int count(const QString &route) const;
    // Forgets the requests sent so far; routes stay.
    void clear() { m_requests.clear(); }
    // Forgets the routes and the requests.
    void reset();
    // Transfers started and not yet answered, failed or dropped.
    int pending() const { return m_pending; }
    // Answers nothing more: every transfer in flight is dropped.
    void dropAll();
    // The bounds the real client gives a request that sets none of its own.
    void setDefaultLimits(std::optional<dz::HttpDefaultLimits> limits) { m_defaults = limits; }

private:
    class Transfer;
    struct Route {
        QList<FakeReply> replies;
        int next = 0;
    };
    static bool matches(const QString &route, const QUrl &url);
    std::optional<FakeReply> take(const QString &method, const QUrl &url);

    dz::FrameLoop *m_loop;
    QList<QPair<QString, QString>> m_routeOrder; // (method, route) in the order first scripted
    QHash<QString, Route> m_routes; // key: method + ' ' + route
    QList<SentRequest> m_requests;
    QList<Transfer *> m_live;
    std::optional<dz::HttpDefaultLimits> m_defaults;
    int m_pending = 0;
};
