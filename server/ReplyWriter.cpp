#include "ReplyWriter.h"

#include "ServerLog.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <cerrno>
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace dz::server {

QByteArray ReplyWriter::statusLine(int status)
{
    const char *phrase = "Error";
    switch (status) {
    case 200:
        phrase = "OK";
        break;
    case 204:
        phrase = "No Content";
        break;
    case 302:
        phrase = "Found";
        break;
    case 303:
        phrase = "See Other";
        break;
    case 304:
        phrase = "Not Modified";
        break;
    case 400:
        phrase = "Bad Request";
        break;
    case 401:
        phrase = "Unauthorized";
        break;
    case 403:
        phrase = "Forbidden";
        break;
    case 404:
        phrase = "Not Found";
        break;
    case 405:
        phrase = "Method Not Allowed";
        break;
    case 408:
        phrase = "Request Timeout";
        break;
    case 410:
        phrase = "Gone";
        break;
    case 413:
        phrase = "Payload Too Large";
        break;
    case 429:
        phrase = "Too Many Requests";
        break;
    case 431:
        phrase = "Request Header Fields Too Large";
        break;
    case 500:
        phrase = "Internal Server Error";
        break;
    case 503:
        phrase = "Service Unavailable";
        break;
    default:
        break;
    }
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + phrase + "\r\n";
}

ReplyWriter *ReplyWriter::of(QTcpSocket *socket)
{
    if (auto *writer = socket->findChild<ReplyWriter *>(QString(), Qt::FindDirectChildrenOnly))
        return writer;
    return new ReplyWriter(socket);
}

ReplyWriter::ReplyWriter(QTcpSocket *socket) : QObject(socket), m_socket(socket), m_fd(int(socket->socketDescriptor()))
{
    // Once the connection is gone nothing more is written; the files are let go at once.
    connect(socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::ConnectedState) {
            waitWritable(false);
            m_queue.clear();
            m_bufferedBytes = 0;
        }
    });
}

void ReplyWriter::write(QByteArray bytes)
{
    if (bytes.isEmpty() || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_bufferedBytes += bytes.size();
    Item item;
    item.bytes = std::move(bytes);
    m_queue.push_back(std::move(item));
    drain();
}

void ReplyWriter::writeFile(QByteArray head, std::shared_ptr<QFile> file, qint64 length)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    int waiting = 0;
    for (const Item &item : m_queue)
        waiting += item.left > 0 ? 1 : 0;
    if (waiting >= MAX_WAITING_FILES) {
        qCInfo(lcServer) << "closed a connection whose client asks for files and reads none";
        return fail();
    }
    m_bufferedBytes += head.size();
    Item item;
    item.bytes = std::move(head);
    item.file = std::move(file);
    item.left = length;
    m_queue.push_back(std::move(item));
    drain();
}

void ReplyWriter::closeWhenDone()
{
    m_closeWhenDone = true;
    if (m_queue.empty() && m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

qint64 ReplyWriter::pendingCost() const
{
    qint64 files = 0;
    for (const Item &item : m_queue)
        if (item.left > 0)
            files += FILE_COST;
    return m_bufferedBytes + files;
}

void ReplyWriter::fail()
{
    waitWritable(false);
    m_queue.clear();
    m_bufferedBytes = 0;
    // A reset, not a close behind what the kernel still holds for this client: those
    // buffers are freed at once, and the client cannot take a cut reply for a whole one.
    const linger reset{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    m_socket->abort();
}

void ReplyWriter::drain()
{
    if (m_draining)
        return;
    m_draining = true;
    bool moved = false;
    bool blocked = false;
    while (!m_queue.empty() && !blocked) {
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            m_draining = false;
            return;
        }
        // Whatever went through the socket's own buffer goes first.
        if (m_socket->bytesToWrite() > 0 && (m_socket->flush(), m_socket->bytesToWrite() > 0)) {
            connect(m_socket, &QIODevice::bytesWritten, this, &ReplyWriter::drain, Qt::SingleShotConnection);
            m_draining = false;
            return;
        }
        Item &item = m_queue.front();
        while (item.sent < item.bytes.size()) {
            // A file's head waits for the file's first bytes: they leave in the same packets.
            const int flags = MSG_NOSIGNAL | (item.left > 0 ? MSG_MORE : 0);
            const ssize_t n =
                ::send(m_fd, item.bytes.constData() + item.sent, size_t(item.bytes.size() - item.sent), flags);
            if (n > 0) {
                item.sent += n;
                m_bufferedBytes -= n;
                moved = true;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                blocked = true;
                break;
            } else {
                m_draining = false;
                return fail(); // the client went away
            }
        }
        while (!blocked && item.left > 0) {
            const ssize_t n = ::sendfile(m_fd, item.file->handle(), &item.offset, size_t(item.left));
            if (n > 0) {
                item.left -= n;
                moved = true;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                blocked = true;
            } else {
                // The client went away, or the file shrank under us: a short body must not
                // be taken for a whole one, so the connection ends here.
                m_draining = false;
                return fail();
            }
        }
        if (!blocked)
            m_queue.pop_front();
    }
    m_draining = false;
    waitWritable(blocked);
    if (m_queue.empty() && m_closeWhenDone)
        ::shutdown(m_fd, SHUT_WR);
    if (moved)
        emit progressed();
}

void ReplyWriter::waitWritable(bool on)
{
    if (!m_writable) {
        if (!on)
            return;
        m_writable = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        connect(m_writable, &QSocketNotifier::activated, this, &ReplyWriter::drain);
    }
    m_writable->setEnabled(on);
}

} // namespace dz::server
