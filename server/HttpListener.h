#pragma once
#include "RequestFraming.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QFile;
class QSocketNotifier;

namespace dz::server {

class HttpConnection;
class HttpListener;

struct ConnectionLimits {
    FramingLimits framing;
    int headerTimeoutMs = 10'000; // a request head must be complete this long after its first byte
    int bodyTimeoutMs = 20'000; // and its body this long after the head (64 kB at 3.2 kB/s)
    int idleTimeoutMs = 30'000; // a connection with no bytes either way for this long is closed
    int maxConnectionsPerAddress = 128; // 0: no limit
    qint64 maxUnsentBytes = 4 * 1024 * 1024; // replies a client leaves unread, beyond what the kernel holds
};

// Where the reply to one request goes: its place on its connection. It may be kept and used
// later (after password hashing); once the connection is gone, or is being closed after a
// refusal, the reply is dropped.
class Responder {
public:
    // The whole reply in one buffer.
    void send(QByteArray bytes) const;
    // `head`, then `length` bytes of `file` from its start.
    void sendFile(QByteArray head, std::shared_ptr<QFile> file, qint64 length) const;
    // The connection ends after this reply (the reply should say "Connection: close").
    bool closes() const { return m_closes; }

private:
    friend class HttpConnection;
    friend class HttpListener;
    Responder(HttpListener *listener, quint64 connection, quint64 slot, bool closes)
        : m_listener(listener), m_connection(connection), m_slot(slot), m_closes(closes)
    { }
    QPointer<HttpListener> m_listener;
    quint64 m_connection;
    quint64 m_slot;
    bool m_closes;
};

// The HTTP/1.1 server's connections, read and written on their raw descriptors. Every
// accepted connection is watched through one epoll set, which the event loop sees as a
// single descriptor: one wake-up serves every connection that is ready, and a request
// costs one read() and its reply one write. Each connection reads its requests through
// the framing rules and limits (answering 400, 408, 413 or 431 and closing the connection
// when one is broken), keeps its replies in request order, closes when idle, and a new
// connection from an address that already holds too many is refused.
class HttpListener : public QTcpServer {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest &, const Responder &)>;

    explicit HttpListener(ConnectionLimits limits, QObject *parent = nullptr);
    ~HttpListener() override;

    // Called with every complete request, in order for each connection.
    void setHandler(Handler handler) { m_handler = std::move(handler); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class HttpConnection;
    friend class Responder;

    void ready();
    void sweep();
    void deliver(const Responder &to, QByteArray bytes, std::shared_ptr<QFile> file, qint64 length);
    // Connections closed meanwhile are deleted once no call into them is under way.
    void enter() { ++m_depth; }
    void leave();
    void watch(HttpConnection *connection, bool writable, bool readable = true);
    void closed(HttpConnection *connection);

    ConnectionLimits m_limits;
    Handler m_handler;
    int m_epoll = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_sweep;
    QElapsedTimer m_clock;
    qint64 m_now = 0; // ms on m_clock, taken at each wake-up
    quint64 m_nextId = 1;
    QHash<quint64, HttpConnection *> m_connections;
    QHash<QHostAddress, int> m_perAddress;
    std::vector<HttpConnection *> m_closed;
    int m_depth = 0;
    QByteArray m_readBuffer; // shared by every connection: all run on this thread
};

} // namespace dz::server
