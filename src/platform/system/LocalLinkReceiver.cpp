#include "platform/system/LocalLinkReceiver.h"

#include "platform/PlatformLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace dz {

namespace {
constexpr int HANDOVER_WAIT_MS = 2000;
const QString LINK_SCHEME = QStringLiteral("duzuzuda:");
const QString SOCKET_FOLDER = QStringLiteral("duzuzuda-links");

// Whose process listens (or connected) on the other end of a local socket.
std::optional<uid_t> peerUid(qintptr descriptor)
{
    if (descriptor < 0)
        return std::nullopt;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool fromThisUser(qintptr descriptor)
{
    const auto uid = peerUid(descriptor);
    return uid && *uid == ::getuid();
}

// A folder that may hold our private folder: ours, and not open to others for writing
// (so nobody else can rename or replace what we make in it). The runtime folder must
// be owner-only altogether.
bool usableBase(const QString &path, bool ownerOnly)
{
    struct stat st { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const mode_t open = ownerOnly ? (S_IRWXG | S_IRWXO) : (S_IWGRP | S_IWOTH);
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & open) == 0;
}

// Our folder inside base, made owner-only when missing. One that is not a real folder,
// not ours, or open to anyone else is refused, never repaired: somebody else may be using it.
std::optional<QString> privateFolder(const QString &base)
{
    const QString path = base + QLatin1Char('/') + SOCKET_FOLDER;
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        qCCritical(lcPlatform) << "links: cannot make" << path << ":" << qt_error_string(errno);
        return std::nullopt;
    }
    struct stat st { };
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        qCCritical(lcPlatform) << "links:" << path << "is not a folder of this user closed to others; it is not used";
        return std::nullopt;
    }
    return path;
}
} // namespace

LocalLinkReceiver::LocalLinkReceiver(QObject *parent) : QObject(parent)
{ }

LocalLinkReceiver::~LocalLinkReceiver()
{
    for (QLocalSocket *socket : std::exchange(m_connections, {})) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        delete socket;
    }
    if (m_server)
        m_server->close();
}

std::optional<QString> LocalLinkReceiver::socketDirectory()
{
    // The runtime folder is the right place; without one (su, cron, some remote shells)
    // the user's own cache folder, never the shared temporary folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (usableBase(runtime, true))
        return privateFolder(runtime);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && !QFileInfo::exists(cache))
        QDir().mkpath(cache);
    if (usableBase(cache, false))
        return privateFolder(cache);
    qCCritical(lcPlatform) << "links: neither the runtime folder nor the cache folder" << cache
                           << "belongs to this user alone";
    return std::nullopt;
}

std::optional<QString> LocalLinkReceiver::socketName(const QString &dataDir)
{
    const auto folder = socketDirectory();
    if (!folder)
        return std::nullopt;
    const QString canonical = QFileInfo(dataDir).canonicalFilePath().isEmpty() ? QDir(dataDir).absolutePath()
                                                                               : QFileInfo(dataDir).canonicalFilePath();
    const QByteArray key = QByteArray::number(qulonglong(::getuid())) + '\n' + canonical.toUtf8();
    const QString path = *folder + QLatin1Char('/') +
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
        qCCritical(lcPlatform) << "links: the socket path" << path << "is too long for a local socket";
        return std::nullopt;
    }
    return path;
}

std::optional<QString> LocalLinkReceiver::linkArgument(const QStringList &args)
{
    for (const QString &a : args)
        if (a.startsWith(LINK_SCHEME, Qt::CaseInsensitive))
            return a;
    return std::nullopt;
}

LocalLinkReceiver::HandOver LocalLinkReceiver::handOver(const QString &name, const std::optional<QString> &link)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(HANDOVER_WAIT_MS))
        return HandOver::NoOwner;
    // The folder is ours alone, so this takes root or a mistake; still, a link goes to
    // nobody but this user's own process.
    if (!fromThisUser(socket.socketDescriptor())) {
        qCCritical(lcPlatform) << "links: the process on" << name << "belongs to another user; nothing is handed over";
        socket.abort();
        return HandOver::Foreign;
    }
    QByteArray line = link ? link->toUtf8() : QByteArray();
    line.replace('\n', ' ');
    socket.write(line + '\n');
    bool written = socket.waitForBytesWritten(HANDOVER_WAIT_MS) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(HANDOVER_WAIT_MS);
    return written ? HandOver::Taken : HandOver::NoOwner;
}

LocalLinkReceiver::Start LocalLinkReceiver::start(const QString &dataDir, const std::optional<QString> &link)
{
    const auto runAlone = [&] {
        m_server.reset();
        if (link)
            deliver(*link);
        return Start::Failed;
    };
    const std::optional<QString> name = socketName(dataDir);
    if (!name) {
        qCCritical(lcPlatform) << "links: no private place for the link socket; links are not handed between starts";
        return runAlone();
    }
    switch (handOver(*name, link)) {
    case HandOver::Taken:
        qCInfo(lcPlatform) << (link ? "another process owns this data directory; the link was handed over to it"
                                    : "another process owns this data directory");
        return Start::HandedOver;
    case HandOver::Foreign:
        return runAlone();
    case HandOver::NoOwner:
        break;
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &LocalLinkReceiver::onConnection);
    bool listening = m_server->listen(*name);
    if (!listening && m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // Either a process started at the same moment won the name, or a socket file is left
        // from a process that died: ask once more before taking the name over.
        switch (handOver(*name, link)) {
        case HandOver::Taken:
            return Start::HandedOver;
        case HandOver::Foreign:
            return runAlone();
        case HandOver::NoOwner:
            break;
        }
        QLocalServer::removeServer(*name);
        listening = m_server->listen(*name);
    }
    if (!listening) {
        qCCritical(lcPlatform) << "links: cannot listen on the local socket:" << m_server->errorString();
        return runAlone();
    }
    if (link)
        deliver(*link);
    return Start::Owner;
}

void LocalLinkReceiver::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!fromThisUser(socket->socketDescriptor()) || m_connections.size() >= m_limits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // One link per connection: Qt holds no more than that for it.
        socket->setReadBufferSize(MAX_LINK_BYTES + 2);
        m_connections.append(socket);
        auto *expiry = new QTimer(socket);
        expiry->setSingleShot(true);
        connect(expiry, &QTimer::timeout, this, [this, socket] { dropConnection(socket); });
        expiry->start(m_limits.connectionMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLink(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { dropConnection(socket); });
        readLink(socket);
    }
}

void LocalLinkReceiver::readLink(QLocalSocket *socket)
{
    if (!m_connections.contains(socket))
        return;
    if (socket->canReadLine()) {
        QByteArray line = socket->readLine(MAX_LINK_BYTES + 2);
        dropConnection(socket);
        if (!line.endsWith('\n')) {
            qCCritical(lcPlatform) << "links: dropped a link longer than" << MAX_LINK_BYTES << "bytes";
            return;
        }
        line.chop(1);
        if (!line.isEmpty())
            deliver(QString::fromUtf8(line));
        return;
    }
    if (socket->bytesAvailable() > MAX_LINK_BYTES) {
        qCCritical(lcPlatform) << "links: dropped a link longer than" << MAX_LINK_BYTES << "bytes";
        dropConnection(socket);
    }
}

void LocalLinkReceiver::dropConnection(QLocalSocket *socket)
{
    if (!m_connections.removeOne(socket))
        return;
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

int LocalLinkReceiver::addHandler(Handler handler)
{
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
        // The latest links are the ones that matter (a new reset link replaces the last).
        m_pending.append(link);
        while (m_pending.size() > std::max(1, m_limits.maxPendingLinks))
            m_pending.removeFirst();
        return;
    }
    const auto handlers = m_handlers; // a handler may add or remove handlers
    for (const auto &h : handlers)
        h.second(link);
}

} // namespace dz
