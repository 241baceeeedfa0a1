#include "HttpConnection.h"

#include "ServerLog.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dz::server {

namespace {

QByteArray closingReply(int status, const QByteArray &text)
{
    return ReplyWriter::statusLine(status) +
        "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(text.size()) +
        "\r\nConnection: close\r\n\r\n" + text;
}

// After its last reply the connection keeps reading (and dropping) what the client still
// sends for a moment, so that the client sees the reply rather than a reset; then it is cut.
constexpr int LINGER_MS = 1000;
constexpr qint64 LINGER_BYTES = 4 * 1024 * 1024;

} // namespace

HttpConnection::HttpConnection(HttpListener &listener, int fd, quint64 id, QHostAddress peer, bool counted)
    : m_listener(listener), m_fd(fd), m_id(id), m_peer(std::move(peer)), m_counted(counted),
      m_framing(listener.m_limits.framing), m_writer(fd)
{
    progress();
}

HttpConnection::~HttpConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void HttpConnection::handle(uint32_t events)
{
    // Both directions are down (or the socket failed): nobody is left to read a reply.
    if (events & (EPOLLHUP | EPOLLERR))
        return reset();
    if (events & EPOLLIN)
        readable();
    if (!isClosed() && (events & EPOLLOUT))
        flush();
}

void HttpConnection::readable()
{
    char *buffer = m_listener.m_readBuffer.data();
    const qsizetype capacity = m_listener.m_readBuffer.size();
    // A few reads at most, then the other connections get their turn.
    for (int round = 0; round < 8 && !isClosed(); ++round) {
        const ssize_t n = ::read(m_fd, buffer, size_t(capacity));
        if (n > 0) {
            progress();
            if (m_refusing || m_ending) {
                // Answered for good: what comes now is dropped, up to a point.
                if ((m_lingered += n) > LINGER_BYTES)
                    return reset();
            } else {
                received(buffer, n);
            }
            if (n < capacity)
                return;
            continue;
        }
        if (n == 0) {
            m_peerDone = true;
            if (m_refusing || m_shut || m_writer.idle())
                return close();
            // The client has sent all it will; its replies still go out, then it ends.
            m_listener.watch(this, m_writable, false);
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            reset();
        return;
    }
}

qint64 HttpConnection::unsentCost() const
{
    return m_writer.pendingCost();
}

void HttpConnection::received(const char *data, qsizetype size)
{
    // A client that sends request after request and reads none of the replies would make
    // them pile up here.
    if (unsentCost() > m_listener.m_limits.maxUnsentBytes) {
        qCInfo(lcServer) << "closed a connection whose client does not read its replies";
        return reset();
    }
    const bool wasInHead = m_framing.inHead();
    const bool wasInBody = m_framing.inBody();
    ++m_batch;
    const auto refusal = m_framing.feed(data, size);
    std::vector<HttpRequest> &requests = m_framing.ready();
    for (HttpRequest &request : requests) {
        if (m_ending || isClosed())
            break; // the connection ends with the reply before: nothing after it is read
        request.m_peer = m_peer;
        const quint64 slot = m_writer.reserve();
        m_ending = request.closesConnection();
        m_listener.m_handler(request, Responder(&m_listener, m_id, slot, m_ending));
    }
    requests.clear();
    --m_batch;
    if (isClosed())
        return;
    if (refusal)
        return refuse(refusal->status, refusal->reason);
    if (m_framing.takeContinue() && !m_ending)
        m_writer.append("HTTP/1.1 100 Continue\r\n\r\n");
    // The head's time runs from its first byte, the body's from the end of the head; a new
    // request (after a complete one) starts both anew.
    const bool sameRequest = m_framing.completeRequests() == m_seenComplete;
    if (m_framing.inHead() && (!wasInHead || !sameRequest))
        m_headStartedMs = m_lastActivityMs;
    else if (!m_framing.inHead())
        m_headStartedMs = -1;
    if (m_framing.inBody() && (!wasInBody || !sameRequest))
        m_bodyStartedMs = m_lastActivityMs;
    else if (!m_framing.inBody())
        m_bodyStartedMs = -1;
    m_seenComplete = m_framing.completeRequests();
    flush();
}

void HttpConnection::fill(quint64 slot, QByteArray bytes, std::shared_ptr<QFile> file, qint64 length, bool closes)
{
    if (isClosed() || m_refusing || m_shut)
        return;
    if (file && m_writer.waitingFiles() >= ReplyWriter::MAX_WAITING_FILES) {
        qCInfo(lcServer) << "closed a connection whose client asks for files and reads none";
        return reset();
    }
    if (m_writer.fill(slot, std::move(bytes), std::move(file), length, closes))
        flush();
}

void HttpConnection::refuse(int status, const QByteArray &text)
{
    if (m_refusing || m_shut || isClosed())
        return;
    m_refusing = true;
    m_headStartedMs = -1;
    m_bodyStartedMs = -1;
    if (status != 408)
        qCInfo(lcServer).noquote() << "refused a request:" << status << text;
    // After the replies already made, so the client reads them in order; a reply still
    // being worked on is dropped.
    m_writer.dropUnfilled();
    m_writer.append(closingReply(status, text), true);
    progress();
    flush();
}

void HttpConnection::flush()
{
    if (m_batch > 0 || isClosed() || m_shut)
        return;
    const qint64 before = m_writer.pendingCost();
    const ReplyWriter::Drained drained = m_writer.drain();
    if (m_writer.pendingCost() != before)
        progress();
    switch (drained) {
    case ReplyWriter::Drained::Failed:
        return reset();
    case ReplyWriter::Drained::Blocked:
        if (!m_writable) {
            m_writable = true;
            m_listener.watch(this, true, !m_peerDone);
        }
        return;
    case ReplyWriter::Drained::Closing:
        ::shutdown(m_fd, SHUT_WR);
        m_shut = true;
        m_ending = true;
        if (m_peerDone)
            return close();
        break;
    case ReplyWriter::Drained::Done:
        if (m_peerDone && m_writer.idle())
            return close();
        break;
    }
    if (m_writable) {
        m_writable = false;
        m_listener.watch(this, false, !m_peerDone);
    }
}

void HttpConnection::checkTime(qint64 nowMs)
{
    const ConnectionLimits &limits = m_listener.m_limits;
    if (m_refusing || m_shut) {
        if (nowMs - m_lastActivityMs > LINGER_MS)
            reset();
        return;
    }
    if (m_headStartedMs >= 0 && nowMs - m_headStartedMs > limits.headerTimeoutMs)
        return refuse(408, "request timeout");
    // A body that keeps trickling in is as much a held connection as a head that does.
    if (m_bodyStartedMs >= 0 && nowMs - m_bodyStartedMs > limits.bodyTimeoutMs)
        return refuse(408, "request timeout");
    if (nowMs - m_lastActivityMs > limits.idleTimeoutMs) {
        // A kept-alive connection nobody uses, or a client that stopped reading its replies.
        if (unsentCost() > 0)
            return reset();
        if (m_framing.betweenRequests())
            return close();
        refuse(408, "request timeout");
    }
}

void HttpConnection::close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    m_listener.closed(this);
}

void HttpConnection::reset()
{
    // A reset, not a close behind what the kernel still holds for this client: those
    // buffers are freed at once, and the client cannot take a cut reply for a whole one.
    if (m_fd >= 0) {
        const linger reset{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    close();
}

} // namespace dz::server
