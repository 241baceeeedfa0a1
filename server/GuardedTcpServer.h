#pragma once
#include "RequestFraming.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <memory>

namespace dz::server {

class ConnectionGuard;

struct ConnectionLimits {
    FramingLimits framing;
    int headerTimeoutMs = 10'000; // a request head must be complete this long after its first byte
    int bodyTimeoutMs = 20'000; // and its body this long after the head (64 kB at 3.2 kB/s)
    int idleTimeoutMs = 30'000; // a connection with no bytes either way for this long is closed
    int maxConnectionsPerAddress = 128; // 0: no limit
    qint64 maxUnsentBytes = 4 * 1024 * 1024; // replies a client leaves unread, beyond what the kernel holds
};

// The listening socket handed to the HTTP server. Every connection it accepts gets a guard
// that sees each byte before the HTTP server's own reader does: it answers a request that
// breaks the framing rules or a limit (400, 408, 413, 431) and closes the connection, so
// the reader never holds more than one request of acceptable size. It also closes idle
// connections and refuses a new connection from an address that already holds too many.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit GuardedTcpServer(ConnectionLimits limits, QObject *parent = nullptr);

    // The name of a socket property set once the guard has answered and is closing it:
    // a late reply must not be written after the guard's.
    static constexpr const char *REFUSED_PROPERTY = "duzuzudaRefused";
    static bool refused(const QObject *socket);

    int openConnections() const;

    // To be called right after the HTTP server's bind(): from then on each guard also learns
    // what the HTTP reader left unread.
    void readerConnected();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Shared {
        QHash<QHostAddress, int> perAddress;
        QSet<ConnectionGuard *> guards;
        QElapsedTimer clock;
    };
    ConnectionLimits m_limits;
    std::shared_ptr<Shared> m_shared;
    QTimer m_sweep;
    QList<QPointer<QObject>> m_awaitingReader; // guards whose tail is not attached yet
    friend class ConnectionGuard;
};

} // namespace dz::server
