/*
 * Queues the replies of one connection and writes them to its socket in request order. reserve()
 * adds an empty place at the back, fill() puts a reply into it, and drain() sends from the front
 * until it meets an unfilled place, a full socket, a closing reply or an error. The byte and file
 * counters behind pendingCost() follow each step, so code that adds, sends or removes an item must
 * adjust them too.
 */
#include "ReplyWriter.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace dz::server {

QByteArray ReplyWriter::statusLine(int status)
{
    // The lines are made once: a reply copies its own, without allocating.
    struct Line {
        int status;
        const char *text;
    };
    static const Line lines[] = {
        {200, "HTTP/1.1 200 OK\r\n"},
        {204, "HTTP/1.1 204 No Content\r\n"},
        {302, "HTTP/1.1 302 Found\r\n"},
        {303, "HTTP/1.1 303 See Other\r\n"},
        {304, "HTTP/1.1 304 Not Modified\r\n"},
        {400, "HTTP/1.1 400 Bad Request\r\n"},
        {401, "HTTP/1.1 401 Unauthorized\r\n"},
        {403, "HTTP/1.1 403 Forbidden\r\n"},
        {404, "HTTP/1.1 404 Not Found\r\n"},
        {405, "HTTP/1.1 405 Method Not Allowed\r\n"},
        {408, "HTTP/1.1 408 Request Timeout\r\n"},
        {410, "HTTP/1.1 410 Gone\r\n"},
        {413, "HTTP/1.1 413 Payload Too Large\r\n"},
        {429, "HTTP/1.1 429 Too Many Requests\r\n"},
        {431, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {500, "HTTP/1.1 500 Internal Server Error\r\n"},
        {503, "HTTP/1.1 503 Service Unavailable\r\n"},
    };
    for (const Line &line : lines)
        if (line.status == status)
            return QByteArray::fromRawData(line.text, qsizetype(std::strlen(line.text)));
    // A status outside the table still gets a valid line: 418 gives "HTTP/1.1 418 Error".
    return "HTTP/1.1 " + QByteArray::number(status) + " Error\r\n";
}

quint64 ReplyWriter::reserve()
{
    m_items.emplace_back();
    // With m_firstSlot at 7 and two places queued, the new third one gets 7 + 3 - 1 = 9.
    return m_firstSlot + m_items.size() - 1;
}

bool ReplyWriter::fill(quint64 slot, QByteArray bytes, std::shared_ptr<QFile> file, qint64 length, bool closes)
{
    // The first test must come before the subtraction, which is unsigned and would wrap for a slot
    // already sent.
    if (slot < m_firstSlot || slot - m_firstSlot >= m_items.size())
        return false;
    Item &item = m_items[size_t(slot - m_firstSlot)];
    if (item.filled)
        return false;
    item.filled = true;
    item.closes = closes;
    m_bufferedBytes += bytes.size();
    item.bytes = std::move(bytes);
    // A file with nothing to send is not kept, so `left > 0` means that `file` is set; drain()
    // relies on this.
    if (file && length > 0) {
        item.file = std::move(file);
        item.left = length;
        ++m_waitingFiles;
    }
    return true;
}

// Filled replies behind the first gap go too, so their unsent bytes and files leave the counters.
// The next reserve() hands out the first dropped number again; once that place is filled, a late
// fill() for the old reply returns false.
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
    // Moves with the queue, so the numbers already handed out still find their places.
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
            // Nothing may be gathered past a file, whose bytes come next on the wire, or past the
            // reply that ends the connection.
            if (it->left > 0 || it->closes) {
                fileFollows = it->left > 0;
                break;
            }
        }
        if (count > 0) {
            msghdr message{};
            message.msg_iov = pieces;
            message.msg_iovlen = size_t(count);
            // MSG_NOSIGNAL turns a closed connection into an error return instead of SIGPIPE.
            const ssize_t n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | (fileFollows ? MSG_MORE : 0));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return Drained::Blocked;
            if (n < 0)
                return Drained::Failed; // the client went away
            m_bufferedBytes -= n;
            qsizetype left = n;
            // Shares out what was sent: with pieces of 100 and 50 bytes and n = 120, the first
            // item is finished and the second has 20 sent.
            for (auto it = m_items.begin(); left > 0; ++it) {
                const qsizetype take = std::min(left, it->bytes.size() - it->sent);
                it->sent += take;
                left -= take;
            }
            // Removes finished replies. One whose file is still to come stays in front, and the
            // next pass finds no bytes left for it and goes on to sendfile().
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
        // sendfile() advances item.offset itself and leaves the file's own position alone, so a
        // later call resumes where this one stopped.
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
        // A short write is taken as a full socket; the rest goes out on the next drain().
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
