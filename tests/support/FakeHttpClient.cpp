/*
 * Plays an HTTP server in virtual time. send() records the request, picks a scripted reply with
 * take() and awaits a Transfer that lives in its own coroutine frame. The loop's frames call
 * Transfer::onFrame(), which starts the reply, hands out body bytes by elapsed time, checks the
 * request's limits and, once there is an outcome, resumes the waiting coroutine. A transfer ends
 * through finish() or drop(), and both go through release(), which keeps m_live and m_pending in
 * step.
 */
#include "FakeHttpClient.h"

#include "core/FrameLoop.h"
#include "platform/network/HttpUtil.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <coroutine>

using dz::HttpRequest;
using dz::HttpResponse;

std::optional<QByteArray> SentRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return std::nullopt;
}

std::optional<QString> SentRequest::formValue(const QString &name) const
{
    for (const auto &f : form)
        if (f.first == name)
            return f.second;
    return std::nullopt;
}

// One scripted transfer, advanced by the frame loop. It resumes its awaiting
// coroutine once, when it answers or fails; dropped, it never resumes.
class FakeHttpClient::Transfer : public QObject {
public:
    Transfer(FakeHttpClient *client, HttpRequest request, FakeReply reply)
        : m_client(client), m_request(std::move(request)), m_reply(std::move(reply)), m_hold(client->m_loop),
          m_start(client->m_loop->realtime()), m_windowStart(m_start)
    {
        ++m_client->m_pending;
        m_client->m_live.append(this);
        connect(m_client->m_loop, &dz::FrameLoop::frame, this, &Transfer::onFrame);
        if (m_request.context)
            connect(m_request.context.data(), &QObject::destroyed, this, &Transfer::drop);
        // Frames are connected as well, so whichever comes first begins the reply; m_started keeps
        // the other from beginning it again.
        if (m_reply.delay <= 0)
            QTimer::singleShot(0, this, &Transfer::onFrame);
    }
    ~Transfer() override { drop(); }

    void drop()
    {
        // Makes a second call harmless: release() must run once per transfer, or m_pending would
        // be decremented twice. The destructor relies on this after a normal finish.
        if (m_done || m_dropped)
            return;
        m_dropped = true;
        release();
    }

    struct Awaiter {
        Transfer *transfer;
        bool await_ready() const noexcept { return transfer->m_done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { transfer->m_waiter = h; }
        HttpResponse await_resume() { return std::move(transfer->m_response); }
    };
    Awaiter operator co_await() { return Awaiter{this}; }

private:
    double now() const { return m_client->m_loop->realtime(); }

    void onFrame()
    {
        if (m_done || m_dropped)
            return;
        const double elapsed = now() - m_start;
        // The small tolerance is for frame times that add up to just under the limit in floating
        // point. Replies are advanced before limits are checked, so a whole-body reply with a
        // delay of 5 s beats a time limit of 5 s.
        if (!m_started && elapsed >= m_reply.delay - 1e-9)
            begin();
        if (!m_done && !m_dropped && m_started && m_streaming)
            stream();
        if (!m_done && !m_dropped && m_request.timeoutSeconds && elapsed >= *m_request.timeoutSeconds - 1e-9)
            fail(QStringLiteral("time limit of %1 s reached").arg(*m_request.timeoutSeconds), true);
        // Each window of the minimum rate must bring its share of the body.
        if (!m_done && !m_dropped && m_request.minimumRate && m_request.minimumRate->bytes > 0 &&
            m_request.minimumRate->seconds > 0 && now() - m_windowStart >= m_request.minimumRate->seconds - 1e-9) {
            // With a minimum of 1000 bytes in 5 s, a window that opened at 3000 bytes and closes
            // at 4200 passes with 1200. The first window opens with the request, so the reply's
            // delay counts against it.
            if (m_sent - m_windowBytes < m_request.minimumRate->bytes) {
                fail(QStringLiteral("fewer than %1 bytes in %2 s")
                         .arg(m_request.minimumRate->bytes)
                         .arg(m_request.minimumRate->seconds),
                     true);
            } else {
                m_windowStart = now();
                m_windowBytes = m_sent;
            }
        }
        // A server that sends nothing (no headers, no more body) for the quiet limit.
        const double quiet = now() - (m_started && !m_reply.neverAnswers ? m_lastBytes : m_start);
        if (!m_done && !m_dropped && m_request.inactivitySeconds > 0 && quiet >= m_request.inactivitySeconds - 1e-9)
            fail(QStringLiteral("no bytes for %1 s").arg(m_request.inactivitySeconds), true);
        // Last: resuming may end the coroutine that owns this transfer.
        if (m_done)
            if (auto h = std::exchange(m_waiter, {}))
                h.resume();
    }

    void begin()
    {
        m_started = true;
        m_bodyStart = now();
        m_lastBytes = now();
        if (m_reply.neverAnswers)
            return;
        if (m_reply.transportError) {
            m_response.unreached = m_reply.unreached;
            fail(QStringLiteral("connection refused"), false);
            return;
        }
        m_response.status = m_reply.status;
        m_response.reason = m_reply.reason.isEmpty() ? dz::http::standardReason(m_reply.status) : m_reply.reason;
        m_response.headers = m_reply.headers;
        m_response.headers.prepend({QStringLiteral("STATUS"), dz::http::statusLine(m_reply.status, m_response.reason)});
        m_total = m_reply.body.size();
        // A scripted Content-Length overrides the real body size, which lets a test announce a
        // size it does not send. An unreadable number leaves the total unknown, as -1.
        if (auto length = m_response.header(QStringLiteral("Content-Length"))) {
            bool ok = false;
            const qint64 declared = length->toLongLong(&ok);
            m_total = ok ? declared : -1;
        }
        // On a 10-byte body, failAfterBytes 4 delivers 4 bytes and then fails; 10 or more is
        // capped to 10, and the transfer completes.
        m_limit = m_reply.failAfterBytes >= 0 ? std::min<qint64>(m_reply.failAfterBytes, m_reply.body.size())
                                              : m_reply.body.size();
        m_streaming = m_reply.bytesPerSecond > 0;
        if (m_request.onHeaders) {
            QPointer<Transfer> self(this);
            m_request.onHeaders(m_response);
            if (!self || m_dropped)
                return;
        }
        if (!m_streaming)
            deliverUpTo(m_limit);
    }

    void stream()
    {
        const double seconds = now() - m_bodyStart;
        // At 100 bytes a second, 0.25 s allows 25 bytes in total, not per frame. The added 1e-6
        // keeps a product such as 24.9999999 from being floored to 24.
        const auto target = qint64(std::floor(seconds * m_reply.bytesPerSecond + 1e-6));
        deliverUpTo(std::min(target, m_limit));
    }

    void deliverUpTo(qint64 target)
    {
        // The announced total counts as well as the bytes due, so a 10-byte body declared as 5000
        // is refused under a limit of 1000 before any of it is delivered.
        if (m_request.maxBodyBytes && std::max(target, m_total) > *m_request.maxBodyBytes) {
            m_response.tooLarge = true;
            m_response.body.clear();
            fail(QStringLiteral("body larger than %1 bytes").arg(*m_request.maxBodyBytes), false);
            return;
        }
        if (target > m_sent) {
            m_lastBytes = now();
            const QByteArray chunk = m_reply.body.mid(m_sent, target - m_sent);
            m_sent = target;
            // With a callback the chunks go only there, and the body of the final response stays
            // empty.
            if (m_request.onData) {
                QPointer<Transfer> self(this);
                m_request.onData(chunk, m_sent, m_total);
                if (!self || m_dropped)
                    return;
            } else {
                m_response.body += chunk;
            }
        }
        if (m_sent < m_limit)
            return;
        // All deliverable bytes are out; a limit short of the body means the scripted network loss
        // comes now.
        if (m_limit < m_reply.body.size())
            fail(QStringLiteral("connection lost after %1 bytes").arg(m_sent), false);
        else
            finish(true);
    }

    void fail(const QString &error, bool timedOut)
    {
        m_response.error = error;
        m_response.timedOut = timedOut;
        finish(false);
    }

    // Only records the outcome. onFrame() resumes the waiter as its last step, because resuming
    // may destroy this object.
    void finish(bool completed)
    {
        m_response.completed = completed;
        m_done = true;
        release();
    }

    void release()
    {
        disconnect(m_client->m_loop, nullptr, this, nullptr);
        if (m_request.context)
            disconnect(m_request.context.data(), nullptr, this, nullptr);
        m_hold.reset();
        --m_client->m_pending;
        m_client->m_live.removeOne(this);
    }

    FakeHttpClient *m_client;
    HttpRequest m_request;
    FakeReply m_reply;
    dz::FrameLoop::Hold m_hold;
    HttpResponse m_response;
    std::coroutine_handle<> m_waiter;
    double m_start;
    double m_windowStart;
    qint64 m_windowBytes = 0;
    double m_bodyStart = 0;
    double m_lastBytes = 0;
    qint64 m_total = -1;
    qint64 m_limit = 0;
    qint64 m_sent = 0;
    bool m_started = false;
    bool m_streaming = false;
    bool m_done = false;
    bool m_dropped = false;
};

FakeHttpClient::FakeHttpClient(dz::FrameLoop *loop, QObject *parent) : QObject(parent), m_loop(loop)
{
    Q_ASSERT(loop);
}

FakeHttpClient::~FakeHttpClient()
{
    dropAll();
}

void FakeHttpClient::dropAll()
{
    // Iterates over a copy, since each drop() removes its transfer from m_live.
    const auto live = m_live;
    for (Transfer *transfer : live)
        transfer->drop();
}

void FakeHttpClient::on(const QString &method, const QString &route, FakeReply reply)
{
    const QString key = method.toUpper() + QLatin1Char(' ') + route;
    if (!m_routes.contains(key))
        m_routeOrder.append({method.toUpper(), route});
    m_routes[key].replies.append(std::move(reply));
}

void FakeHttpClient::reset()
{
    m_routes.clear();
    m_routeOrder.clear();
    m_requests.clear();
}

bool FakeHttpClient::matches(const QString &route, const QUrl &url)
{
    if (!route.contains(QLatin1String("://")))
        return url.path() == route;
    const QUrl pattern(route);
    // Ports are compared as written: a URL without a port gives -1, so a route with ":80" does not
    // match the same URL without it.
    return pattern.scheme().compare(url.scheme(), Qt::CaseInsensitive) == 0 &&
        pattern.host().compare(url.host(), Qt::CaseInsensitive) == 0 && pattern.port() == url.port() &&
        pattern.path() == url.path();
}

int FakeHttpClient::count(const QString &route) const
{
    return int(std::count_if(m_requests.cbegin(), m_requests.cend(),
                             [&](const SentRequest &r) { return matches(route, r.url); }));
}

std::optional<FakeReply> FakeHttpClient::take(const QString &method, const QUrl &url)
{
    const QPair<QString, QString> *best = nullptr;
    for (const auto &entry : m_routeOrder) {
        if (entry.first != method || !matches(entry.second, url))
            continue;
        const bool fullUrl = entry.second.contains(QLatin1String("://"));
        if (!best || (fullUrl && !best->second.contains(QLatin1String("://"))))
            best = &entry;
    }
    if (!best)
        return std::nullopt;
    Route &route = m_routes[best->first + QLatin1Char(' ') + best->second];
    // With replies A and B, the calls get A, B, B and so on. next stops at the size of the list,
    // so a reply C scripted after both were used is served on the following call.
    const FakeReply reply = route.replies.at(std::min<int>(route.next, route.replies.size() - 1));
    if (route.next < route.replies.size())
        ++route.next;
    return reply;
}

QCoro::Task<HttpResponse> FakeHttpClient::send(HttpRequest request)
{
    const QString method = request.method == HttpRequest::Method::Get ? QStringLiteral("GET") : QStringLiteral("POST");
    // Recorded before the default limits are filled in, so tests see the time limit the caller
    // itself set.
    m_requests.append(SentRequest{method, request.url, request.headers, request.form, request.timeoutSeconds});

    if (m_defaults)
        request = dz::http::withDefaultLimits(std::move(request), *m_defaults);
    std::optional<FakeReply> reply = take(method, request.url);
    if (!reply) {
        if (request.url.isLocalFile()) {
            HttpResponse response = dz::http::readLocalFile(request.url, request.maxBodyBytes);
            if (request.onHeaders && response.completed)
                request.onHeaders(response);
            if (request.onData && response.completed && !response.body.isEmpty()) {
                request.onData(response.body, response.body.size(), response.body.size());
                // The callback has had the bytes, so the response carries none, just as in a
                // Transfer.
                response.body.clear();
            }
            co_return response;
        }
        reply = FakeReply{.status = 404};
    }
    // A local of this coroutine: it lives while the coroutine is suspended, and its address stays
    // valid for m_live and the signal connections.
    Transfer transfer(this, std::move(request), std::move(*reply));
    co_return co_await transfer;
}
