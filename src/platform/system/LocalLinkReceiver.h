#pragma once
#include "platform/system/IDeepLinkReceiver.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace dz {

// The deep-link receiver of the desktop app. The first process for a data directory owns a
// local socket (one name per user and data directory); a later process that is started
// with a link (the desktop runs "duzuzuda %u") hands the link over on that socket and exits
// at once.
//
// A link can carry a password-reset id, so the socket lives only in a directory that this
// user alone can enter (a 0700 folder of ours under the runtime or the cache folder), the
// sender hands nothing to a listener run by another user, and the receiver takes nothing
// from one. Where no such directory can be had, there is no hand-over: every start runs
// on its own.
class LocalLinkReceiver : public QObject, public IDeepLinkReceiver {
    Q_OBJECT
public:
    // Longest link accepted over the socket; longer ones are dropped.
    static constexpr int MAX_LINK_BYTES = 8192;
    // Bounds on what local processes can make the owner hold: connections open at once,
    // how long one may stay open, and links kept for a handler not yet added.
    struct Limits {
        int maxConnections = 8;
        int connectionMs = 5000;
        int maxPendingLinks = 16;
    };

    explicit LocalLinkReceiver(QObject *parent = nullptr);
    ~LocalLinkReceiver() override;

    // The private directory that holds this user's link sockets, created when missing;
    // nothing when none is safe (not ours, open to others, or not a directory).
    static std::optional<QString> socketDirectory();
    // The socket for this user and data directory, inside socketDirectory().
    static std::optional<QString> socketName(const QString &dataDir);
    // The link among the command-line arguments (the first one with the app's scheme).
    static std::optional<QString> linkArgument(const QStringList &args);

    enum class Start {
        Owner, // this process now owns the socket
        HandedOver, // another process owns it and took the link (or was told of this start)
        Failed, // neither: no safe socket; this process runs on its own
    };
    // Hands `link` over to a running process for dataDir, or becomes the owner and keeps
    // `link` for the first handler.
    Start start(const QString &dataDir, const std::optional<QString> &link);

    void setLimits(const Limits &limits) { m_limits = limits; }
    // Connections from other processes open now.
    int openConnections() const { return int(m_connections.size()); }

    int addHandler(Handler handler) override;
    void removeHandler(int id) override;

    // A link activated inside this process (also what arrives over the socket).
    void deliver(const QString &link);

signals:
    void linkReceived(const QString &link);

private:
    enum class HandOver { Taken, NoOwner, Foreign };
    static HandOver handOver(const QString &name, const std::optional<QString> &link);
    void onConnection();
    void readLink(QLocalSocket *socket);
    void dropConnection(QLocalSocket *socket);

    std::unique_ptr<QLocalServer> m_server;
    QList<QLocalSocket *> m_connections;
    QList<QPair<int, Handler>> m_handlers;
    QList<QString> m_pending;
    Limits m_limits;
    int m_nextId = 1;
};

} // namespace dz
