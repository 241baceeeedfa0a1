/*
 * Accepts connections and drives them from one epoll set on the event loop's thread. Readiness
 * reaches ready(), time limits are checked in sweep(), and replies come back through Responder
 * into deliver(), which finds the connection by id. Each of these entry points brackets its work
 * with enter() and leave(), so a connection closed midway stays allocated until the outermost call
 * ends.
 */
#include "HttpListener.h"

#include "HttpConnection.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dz::server {

void Responder::send(QByteArray bytes) const
{
    // The QPointer turns null when the listener is destroyed, so a reply kept longer than that is
    // dropped.
    if (m_listener)
        m_listener->deliver(*this, std::move(bytes), {}, 0);
}

void Responder::sendFile(QByteArray head, std::shared_ptr<QFile> file, qint64 length) const
{
    if (m_listener)
        m_listener->deliver(*this, std::move(head), std::move(file), length);
}

HttpListener::HttpListener(ConnectionLimits limits, QObject *parent)
    : QTcpServer(parent), m_limits(limits), m_readBuffer(64 * 1024, Qt::Uninitialized)
{
    m_clock.start();
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll >= 0) {
        // An epoll descriptor is itself readable while any descriptor in its set has events, so
        // one notifier covers them all.
        m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &HttpListener::ready);
    }
    // Often enough that no limit is overrun by more than a quarter of itself.
    const int shortest = std::min({m_limits.headerTimeoutMs, m_limits.bodyTimeoutMs, m_limits.idleTimeoutMs, 1000});
    // With the default limits the shortest is 1000, which gives a sweep every 250 ms.
    m_sweep.setInterval(std::clamp(shortest / 4, 10, 1000));
    connect(&m_sweep, &QTimer::timeout, this, &HttpListener::sweep);
    m_sweep.start();
}

HttpListener::~HttpListener()
{
    // The two containers never share a connection, since closed() moves it from one to the other.
    // Each destructor closes its own descriptor.
    qDeleteAll(m_connections);
    qDeleteAll(m_closed);
    delete m_notifier; // before its descriptor goes
    if (m_epoll >= 0)
        ::close(m_epoll);
}

void HttpListener::incomingConnection(qintptr descriptor)
{
    const int fd = int(descriptor);
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (m_epoll < 0 || ::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        ::close(fd);
        return;
    }
    // HttpConnection::readable() reads again after a full buffer; on a blocking socket that read
    // could stall every connection.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // Each reply leaves in one write: nothing is gained by holding it back.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    enter();
    // Taken before the connection is built, because its constructor stamps its last activity with
    // m_now.
    m_now = m_clock.elapsed();
    const QHostAddress peer(reinterpret_cast<const sockaddr *>(&address));
    // With a limit of 128, the 128th connection finds 127 and is counted; the 129th finds 128 and
    // gets the 503 below.
    const bool counted =
        m_limits.maxConnectionsPerAddress <= 0 || m_perAddress.value(peer) < m_limits.maxConnectionsPerAddress;
    auto *connection = new HttpConnection(*this, fd, m_nextId++, peer, counted);
    // Registered and counted before epoll_ctl(), so that abandon() can undo both through closed().
    m_connections.insert(connection->id(), connection);
    if (counted)
        ++m_perAddress[peer];
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = connection;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0)
        connection->abandon(); // it could not be watched
    else if (!counted)
        connection->refuse(503, "too many connections");
    leave();
}

void HttpListener::ready()
{
    enter();
    m_now = m_clock.elapsed();
    epoll_event events[64];
    // The zero timeout keeps the event loop from waiting here. Events beyond 64 stay pending and
    // wake the notifier again.
    const int n = ::epoll_wait(m_epoll, events, 64, 0);
    for (int i = 0; i < n; ++i) {
        auto *connection = static_cast<HttpConnection *>(events[i].data.ptr);
        // Work for an earlier event may have closed this connection; its object still exists until
        // leave().
        if (!connection->isClosed())
            connection->handle(events[i].events);
    }
    leave();
}

void HttpListener::sweep()
{
    enter();
    m_now = m_clock.elapsed();
    // A copy, because checkTime() may close a connection and so remove it from m_connections
    // during the loop.
    const QList<HttpConnection *> connections = m_connections.values();
    for (HttpConnection *connection : connections)
        if (!connection->isClosed())
            connection->checkTime(m_now);
    leave();
}

void HttpListener::deliver(const Responder &to, QByteArray bytes, std::shared_ptr<QFile> file, qint64 length)
{
    HttpConnection *connection = m_connections.value(to.m_connection);
    if (!connection)
        return; // the client went away while the reply was being made
    enter();
    // Depth 1 means the reply comes from outside a wake-up, so m_now is out of date. Within one,
    // the time already taken stands.
    if (m_depth == 1)
        m_now = m_clock.elapsed();
    connection->fill(to.m_slot, std::move(bytes), std::move(file), length, to.m_closes);
    leave();
}

void HttpListener::leave()
{
    if (--m_depth > 0)
        return;
    for (HttpConnection *connection : m_closed)
        delete connection;
    m_closed.clear();
}

void HttpListener::watch(HttpConnection *connection, bool writable, bool readable)
{
    if (connection->isClosed())
        return;
    epoll_event event{};
    // Both flags may be off; epoll still reports EPOLLHUP and EPOLLERR then.
    event.events = (readable ? uint32_t(EPOLLIN) : 0u) | (writable ? uint32_t(EPOLLOUT) : 0u);
    event.data.ptr = connection;
    // A connection that cannot be watched as it needs would hang: it is let go.
    if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection->fd(), &event) != 0)
        connection->abandon();
}

void HttpListener::closed(HttpConnection *connection)
{
    m_connections.remove(connection->id());
    if (connection->counted()) {
        auto it = m_perAddress.find(connection->peer());
        // Entries that reach zero go, so the table only holds addresses with counted connections
        // open.
        if (it != m_perAddress.end() && --it.value() <= 0)
            m_perAddress.erase(it);
    }
    // Not deleted here: the caller is a member function of this connection and is still running.
    m_closed.push_back(connection);
}

} // namespace dz::server
