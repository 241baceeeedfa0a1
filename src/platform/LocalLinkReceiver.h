#pragma once
#include "IDeepLinkReceiver.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

class QLocalServer;

namespace dz {

// The deep-link receiver of the desktop app. The first process for a data directory owns a
// local socket (one name per user and data directory, owner-only); a later process that is
// started with a link (the desktop runs "duzuzuda %u") hands the link over on that socket
// and exits at once.
class LocalLinkReceiver : public QObject, public IDeepLinkReceiver {
    Q_OBJECT
public:
    // Longest link accepted over the socket; longer ones are dropped.
    static constexpr int MAX_LINK_BYTES = 8192;

    explicit LocalLinkReceiver(QObject *parent = nullptr);
    ~LocalLinkReceiver() override;

    // The socket name for this user and data directory.
    static QString socketName(const QString &dataDir);
    // The link among the command-line arguments (the first one with the app's scheme).
    static std::optional<QString> linkArgument(const QStringList &args);

    enum class Start {
        Owner,       // this process now owns the socket
        HandedOver,  // another process owns it and took the link (or was told of this start)
        Failed,      // neither: the socket could not be made
    };
    // Hands `link` over to a running process for dataDir, or becomes the owner and keeps
    // `link` for the first handler.
    Start start(const QString &dataDir, const std::optional<QString> &link);

    int addHandler(Handler handler) override;
    void removeHandler(int id) override;

    // A link activated inside this process (also what arrives over the socket).
    void deliver(const QString &link);

signals:
    void linkReceived(const QString &link);

private:
    static bool handOver(const QString &name, const std::optional<QString> &link);
    void onConnection();

    std::unique_ptr<QLocalServer> m_server;
    QList<QPair<int, Handler>> m_handlers;
    QList<QString> m_pending;
    int m_nextId = 1;
};

} // namespace dz
