#include "GuardedTcpServer.h"

#include "ReplyWriter.h"
#include "ServerLog.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace dz::server {

namespace {

QByteArray closingReply(int status, const QByteArray &text)
{
    return ReplyWriter::statusLine(status) +
        "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(text.size()) +
        "\r\nConnection: close\r\n\r\n" + text;
}

// After its reply the guard keeps reading (and dropping) what the client still sends for a
// moment, so that the client sees the reply rather than a reset; then it cuts the connection.
constexpr int LINGER_MS = 1000;
constexpr qint64 LINGER_BYTES = 4 * 1024 * 1024;

} // namespace

// One per accepted connection, a child of its socket. Its time limits are checked by the
// server's sweep, so a request costs no timer calls.
class ConnectionGuard : public QObject {
public:
    ConnectionGuard(QTcpSocket *socket, const ConnectionLimits &limits,
                    std::shared_ptr<GuardedTcpServer::Shared> shared)
        : QObject(socket), m_socket(socket), m_limits(limits), m_framing(limits.framing), m_shared(std::move(shared)),
          m_address(socket->peerAddress()), m_writer(ReplyWriter::of(socket))
    {
        ++m_shared->perAddress[m_address];
        m_shared->guards.insert(this);
        // Connected before the HTTP server's reader, so these run first on every arrival.
        connect(socket, &QIODevice::readyRead, this, &ConnectionGuard::inspect);
        connect(socket, &QIODevice::bytesWritten, this, &ConnectionGuard::progress);
        connect(m_writer, &ReplyWriter::progressed, this, &ConnectionGuard::progress);
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        progress();
    }

    ~ConnectionGuard() override
    {
        auto it = m_shared->perAddress.find(m_address);
        if (it != m_shared->perAddress.end() && --it.value() <= 0)
            m_shared->perAddress.erase(it);
        m_shared->guards.remove(this);
    }

    // Called once the HTTP server's reader is connected: this runs after it on every arrival
    // and notes what it left unread, which is not new the next time.
    void attachTail()
    {
        connect(m_socket, &QIODevice::readyRead, this, [this] { m_leftUnread = m_socket->bytesAvailable(); });
    }

    // Closes the connection when one of its time limits has run out.
    void checkTime(qint64 nowMs)
    {
        if (m_refusing) {
            if (nowMs - m_lastActivityMs > LINGER_MS)
                m_socket->abort();
            return;
        }
        if (m_headStartedMs >= 0 && nowMs - m_headStartedMs > m_limits.headerTimeoutMs)
            return refuse(408, "request timeout");
        // A body that keeps trickling in is as much a held connection as a head that does.
        if (m_bodyStartedMs >= 0 && nowMs - m_bodyStartedMs > m_limits.bodyTimeoutMs)
            return refuse(408, "request timeout");
        if (nowMs - m_lastActivityMs > m_limits.idleTimeoutMs) {
            // A kept-alive connection nobody uses, or a client that stopped reading its replies.
            if (m_framing.betweenRequests() || unsentCost() > 0)
                return m_socket->abort();
            refuse(408, "request timeout");
        }
    }

private:
    void progress() { m_lastActivityMs = m_shared->clock.elapsed(); }
    qint64 unsentCost() const { return m_socket->bytesToWrite() + m_writer->pendingCost(); }

    void inspect()
    {
        if (m_refusing)
            return;
        progress();
        // A client that sends request after request and reads none of the replies would
        // make them pile up here.
        if (unsentCost() > m_limits.maxUnsentBytes) {
            qCInfo(lcServer) << "closed a connection whose client does not read its replies";
            disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr); // the reader after this one too
            m_socket->abort();
            return;
        }
        const qint64 available = m_socket->bytesAvailable();
        const qint64 fresh = available - std::min(m_leftUnread, available);
        if (fresh <= 0)
            return;
        const QByteArray all = m_socket->peek(available);
        const bool wasInHead = m_framing.inHead();
        const bool wasInBody = m_framing.inBody();
        const auto refusal = m_framing.feed(all.constData() + (all.size() - fresh), qsizetype(fresh));
        if (refusal)
            return refuse(refusal->status, refusal->reason);
        // The head's time runs from its first byte, the body's from the end of the head; a
        // new request (after a complete one) starts both anew.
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
    }

    void refuse(int status, const QByteArray &text)
    {
        if (m_refusing)
            return;
        m_refusing = true;
        m_headStartedMs = -1;
        m_bodyStartedMs = -1;
        m_socket->setProperty(GuardedTcpServer::REFUSED_PROPERTY, true);
        if (status != 408)
            qCInfo(lcServer).noquote() << "refused a request:" << status << text;
        // Nobody else reads this connection any more; what has come is dropped.
        disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
        m_socket->readAll();
        // After the replies already on their way, so the client reads them in order.
        m_writer->write(closingReply(status, text));
        m_writer->closeWhenDone();
        connect(m_socket, &QIODevice::readyRead, this, [this] {
            m_lingered += m_socket->readAll().size();
            if (m_lingered > LINGER_BYTES)
                m_socket->abort();
        });
        progress();
    }

    QTcpSocket *m_socket;
    ConnectionLimits m_limits;
    RequestFraming m_framing;
    std::shared_ptr<GuardedTcpServer::Shared> m_shared;
    QHostAddress m_address;
    ReplyWriter *m_writer;
    qint64 m_lastActivityMs = 0;
    qint64 m_headStartedMs = -1;
    qint64 m_bodyStartedMs = -1;
    qint64 m_leftUnread = 0;
    qint64 m_seenComplete = 0;
    qint64 m_lingered = 0;
    bool m_refusing = false;
};

GuardedTcpServer::GuardedTcpServer(ConnectionLimits limits, QObject *parent)
    : QTcpServer(parent), m_limits(limits), m_shared(std::make_shared<Shared>())
{
    m_shared->clock.start();
    // Often enough that no limit is overrun by more than a quarter of itself.
    const int shortest =
        std::min({m_limits.headerTimeoutMs, m_limits.bodyTimeoutMs, m_limits.idleTimeoutMs, LINGER_MS});
    m_sweep.setInterval(std::clamp(shortest / 4, 10, 1000));
    connect(&m_sweep, &QTimer::timeout, this, [this] {
        const qint64 now = m_shared->clock.elapsed();
        const QSet<ConnectionGuard *> guards = m_shared->guards;
        for (ConnectionGuard *guard : guards)
            if (m_shared->guards.contains(guard))
                guard->checkTime(now);
    });
    m_sweep.start();
}

void GuardedTcpServer::readerConnected()
{
    // Connected after the HTTP server's own handler of new connections, so it runs after it.
    connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
        for (const QPointer<QObject> &guard : std::as_const(m_awaitingReader))
            if (guard)
                static_cast<ConnectionGuard *>(guard.data())->attachTail();
        m_awaitingReader.clear();
    });
}

bool GuardedTcpServer::refused(const QObject *socket)
{
    return socket && socket->property(REFUSED_PROPERTY).toBool();
}

int GuardedTcpServer::openConnections() const
{
    return int(m_shared->guards.size());
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_limits.maxConnectionsPerAddress > 0 &&
        m_shared->perAddress.value(socket->peerAddress()) >= m_limits.maxConnectionsPerAddress) {
        socket->write(closingReply(503, "too many connections"));
        socket->disconnectFromHost();
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(LINGER_MS, socket, &QObject::deleteLater);
        return;
    }
    m_awaitingReader.append(new ConnectionGuard(socket, m_limits, m_shared));
    addPendingConnection(socket); // the HTTP server connects its reader after the guard
}

} // namespace dz::server
