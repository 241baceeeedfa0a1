/*
 * Keeps one process per user and data directory as owner of a local socket and brings links to its
 * handlers. start() first tries to pass its link to a running owner through handOver(), and
 * listens itself only when that fails. Links from other processes come in through onConnection(),
 * one per line, and join the process's own link in deliver(). While no handler is registered they
 * wait in m_pending, which addHandler() empties.
 */
#include "LocalLinkReceiver.h"

#include "PlatformLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <unistd.h>

namespace dz {

namespace {
// Limits each wait in handOver() separately (connect, write, disconnect), so one call can block
// for about 6 seconds.
constexpr int HANDOVER_WAIT_MS = 2000;
// A Unix socket path has room for 107 bytes.
constexpr int MAX_SOCKET_PATH = 100;
const QString LINK_SCHEME = QStringLiteral("duzuzuda:");
} // namespace

LocalLinkReceiver::LocalLinkReceiver(QObject *parent) : QObject(parent) {}

LocalLinkReceiver::~LocalLinkReceiver()
{
    if (m_server)
        m_server->close();
}

QString LocalLinkReceiver::socketName(const QString &dataDir)
{
    // canonicalFilePath() is empty for a folder that does not exist. Resolving symlinks gives two
    // spellings of one folder the same socket name.
    const QString canonical = QFileInfo(dataDir).canonicalFilePath().isEmpty()
                                  ? QDir(dataDir).absolutePath()
                                  : QFileInfo(dataDir).canonicalFilePath();
    const QByteArray key = QByteArray::number(qulonglong(::getuid())) + '\n' + canonical.toUtf8();
    const QString name = QStringLiteral("duzuzuda-links-")
                         + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
    // The user's runtime folder is owner-only; without one (or when the path would be too
    // long) Qt's own place in the temporary folder is used, still owner-only by the socket options.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The name has 39 characters, 15 of prefix and 24 of hash, so with /run/user/1000 the path
    // takes 14 + 1 + 39 = 54 bytes and fits.
    const QString path = runtime + QLatin1Char('/') + name;
    if (!runtime.isEmpty() && path.toUtf8().size() <= MAX_SOCKET_PATH)
        return path;
    return name;
}

std::optional<QString> LocalLinkReceiver::linkArgument(const QStringList &args)
{
    for (const QString &a : args)
        if (a.startsWith(LINK_SCHEME, Qt::CaseInsensitive))
            return a;
    return std::nullopt;
}

bool LocalLinkReceiver::handOver(const QString &name, const std::optional<QString> &link)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(HANDOVER_WAIT_MS))
        return false;
    QByteArray line = link ? link->toUtf8() : QByteArray();
    // A newline ends the message, so none may stay inside the link; a start without a link sends
    // just the newline.
    line.replace('\n', ' ');
    socket.write(line + '\n');
    // waitForBytesWritten() also returns false when nothing is left to write, so an empty write
    // buffer counts as success. True means sent, not yet handled by the owner.
    bool written = socket.waitForBytesWritten(HANDOVER_WAIT_MS) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(HANDOVER_WAIT_MS);
    return written;
}

LocalLinkReceiver::Start LocalLinkReceiver::start(const QString &dataDir, const std::optional<QString> &link)
{
    const QString name = socketName(dataDir);
    if (handOver(name, link)) {
        qCInfo(lcPlatform) << (link ? "another process owns this data directory; the link was handed over to it"
                                    : "another process owns this data directory");
        return Start::HandedOver;
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &LocalLinkReceiver::onConnection);
    bool listening = m_server->listen(name);
    if (!listening && m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // Either a process started at the same moment won the name, or a socket file is left
        // from a process that died: ask once more before taking the name over.
        if (handOver(name, link))
            return Start::HandedOver;
        QLocalServer::removeServer(name);
        listening = m_server->listen(name);
    }
    if (!listening) {
        qCCritical(lcPlatform) << "links: cannot listen on the local socket:" << m_server->errorString();
        // Without a socket this process still takes its own link, but later starts cannot reach
        // it.
        m_server.reset();
        if (link)
            deliver(*link);
        return Start::Failed;
    }
    if (link)
        deliver(*link);
    return Start::Owner;
}

void LocalLinkReceiver::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard)
                return;
            // One readyRead can bring several lines or part of one; a part stays in the socket's
            // buffer until its newline comes.
            while (guard->canReadLine()) {
                QByteArray line = guard->readLine(MAX_LINK_BYTES + 2);
                if (!line.endsWith('\n')) {
                    qCCritical(lcPlatform) << "links: dropped a link longer than" << MAX_LINK_BYTES << "bytes";
                    guard->abort();
                    return;
                }
                line.chop(1);
                if (!line.isEmpty())
                    deliver(QString::fromUtf8(line));
            }
            // Without a newline canReadLine() stays false, so the unfinished line is measured
            // here: 8192 waiting bytes are kept, 8193 end the connection.
            if (guard->bytesAvailable() > MAX_LINK_BYTES) {
                qCCritical(lcPlatform) << "links: dropped a link longer than" << MAX_LINK_BYTES << "bytes";
                guard->abort();
            }
        });
    }
}

int LocalLinkReceiver::addHandler(Handler handler)
{
    // Appending before the replay means a link delivered meanwhile finds this handler registered
    // instead of being queued again.
    const int id = m_nextId++;
    m_handlers.append({id, handler});
    // Links that came before any handler go to this one, once.
    const QList<QString> pending = std::exchange(m_pending, {});
    for (const QString &link : pending)
        handler(link);
    return id;
}

void LocalLinkReceiver::removeHandler(int id)
{
    m_handlers.removeIf([id](const auto &h) { return h.first == id; });
}

void LocalLinkReceiver::deliver(const QString &link)
{
    emit linkReceived(link);
    if (m_handlers.isEmpty()) {
        m_pending.append(link);
        return;
    }
    const auto handlers = m_handlers;   // a handler may add or remove handlers
    // A handler removed during this loop still gets this link, and one added during it does not.
    for (const auto &h : handlers)
        h.second(link);
}

} // namespace dz
