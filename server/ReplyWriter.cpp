#include "ReplyWriter.h"

#include <QFile>
#include <cerrno>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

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

quint64 ReplyWriter::reserve()
{
    m_items.emplace_back();
    return m_firstSlot + m_items.size() - 1;
}

bool ReplyWriter::fill(quint64 slot, QByteArray bytes, std::shared_ptr<QFile> file, qint64 length, bool closes)
{
    if (slot < m_firstSlot || slot - m_firstSlot >= m_items.size())
        return false;
    Item &item = m_items[size_t(slot - m_firstSlot)];
    if (item.filled)
        return false;
    item.filled = true;
    item.closes = closes;
    m_bufferedBytes += bytes.size();
    item.bytes = std::move(bytes);
    if (file && length > 0) {
        item.file = std::move(file);
        item.left = length;
        ++m_waitingFiles;
    }
    return true;
}

void ReplyWriter::dropUnfilled()
{
    auto first = m_items.begin();
    while (first != m_items.end() && first->filled)
        ++first;
    for (auto it = first; it != m_items.end(); ++it) {
        m_bufferedBytes -= it->bytes.size() - it->sent;
        m_waitingFiles -= it->left > 0 ? 1 : 0;
    }
    m_items.erase(first, m_items.end());
}

void ReplyWriter::popFront()
{
    m_items.pop_front();
    ++m_firstSlot;
}

ReplyWriter::Drained ReplyWriter::drain()
{
    constexpr int MAX_PIECES = 64;
    while (!m_items.empty() && m_items.front().filled) {
        // The bytes of the replies ready at the front, up to the first file: one call. A
        // file's head waits for the file's first bytes, so they leave in the same packets.
        iovec pieces[MAX_PIECES];
        int count = 0;
        qsizetype total = 0;
        bool fileFollows = false;
        for (auto it = m_items.begin(); it != m_items.end() && it->filled && count < MAX_PIECES; ++it) {
            if (it->sent < it->bytes.size()) {
                pieces[count++] = {const_cast<char *>(it->bytes.constData()) + it->sent,
                                   size_t(it->bytes.size() - it->sent)};
                total += it->bytes.size() - it->sent;
            }
            if (it->left > 0 || it->closes) {
                fileFollows = it->left > 0;
                break;
            }
        }
        if (count > 0) {
            msghdr message{};
            message.msg_iov = pieces;
            message.msg_iovlen = size_t(count);
            const ssize_t n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | (fileFollows ? MSG_MORE : 0));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return Drained::Blocked;
            if (n < 0)
                return Drained::Failed; // the client went away
            m_bufferedBytes -= n;
            qsizetype left = n;
            for (auto it = m_items.begin(); left > 0; ++it) {
                const qsizetype take = std::min(left, it->bytes.size() - it->sent);
                it->sent += take;
                left -= take;
            }
            while (!m_items.empty() && m_items.front().filled && m_items.front().sent == m_items.front().bytes.size() &&
                   m_items.front().left == 0) {
                const bool closes = m_items.front().closes;
                popFront();
                if (closes)
                    return Drained::Closing;
            }
            if (n < total)
                return Drained::Blocked; // the socket took what it had room for
            continue;
        }
        Item &item = m_items.front();
        if (item.left == 0) { // an empty reply that ends the connection
            const bool closes = item.closes;
            popFront();
            if (closes)
                return Drained::Closing;
            continue;
        }
        const ssize_t n = ::sendfile(m_fd, item.file->handle(), &item.offset, size_t(item.left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Drained::Blocked;
        if (n <= 0) {
            // The client went away, or the file shrank under us: a short body must not be
            // taken for a whole one, so the connection ends here.
            return Drained::Failed;
        }
        item.left -= n;
        if (item.left > 0)
            return Drained::Blocked;
        --m_waitingFiles;
        const bool closes = item.closes;
        popFront();
        if (closes)
            return Drained::Closing;
    }
    return Drained::Done;
}

} // namespace dz::server
