#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <sys/types.h>
#include <deque>
#include <memory>

class QFile;

namespace dz::server {

// Writes the replies of one connection in the order of their requests, straight to the
// socket's descriptor. Each request takes a place first; its reply fills the place when it
// is ready (at once, or later after password hashing), and what is ready at the front goes
// out: the replies that are all bytes together in one sendmsg(), a file's bytes with
// sendfile() from the page cache, so they never pass through this process's memory. What
// the kernel does not take at once waits here until the socket can take more.
class ReplyWriter {
public:
    explicit ReplyWriter(int fd) : m_fd(fd) { }

    // A place for the next reply; its number.
    quint64 reserve();
    // Fills place `slot` with `bytes`, then `length` bytes of `file` from its start (when
    // given); `closes`: the connection ends after this reply. False when the place is gone.
    bool fill(quint64 slot, QByteArray bytes, std::shared_ptr<QFile> file = {}, qint64 length = 0, bool closes = false);
    // A reply of its own after everything before it.
    void append(QByteArray bytes, bool closes = false) { fill(reserve(), std::move(bytes), {}, 0, closes); }
    // Gives up the places not filled yet, from the first of them on, and every reply after it.
    void dropUnfilled();

    enum class Drained {
        Done, // everything ready went out
        Blocked, // the socket is full: drain again once it is writable
        Closing, // the reply that ends the connection went out: shut the sending side
        Failed, // the client went away, or a file shrank under us
    };
    Drained drain();

    // What waits to be written: buffered bytes, plus a fixed share for each file waiting
    // (its descriptor and bookkeeping; its bytes are not held).
    qint64 pendingCost() const { return m_bufferedBytes + FILE_COST * m_waitingFiles; }
    int waitingFiles() const { return m_waitingFiles; }
    // Nothing queued, filled or not.
    bool idle() const { return m_items.empty(); }

    static constexpr qint64 FILE_COST = 64 * 1024;
    // Each file waiting holds a descriptor: a client that asks for more files than this
    // without reading them loses its connection.
    static constexpr int MAX_WAITING_FILES = 16;

    // "HTTP/1.1 404 Not Found\r\n".
    static QByteArray statusLine(int status);

private:
    struct Item {
        bool filled = false;
        bool closes = false;
        QByteArray bytes;
        qsizetype sent = 0;
        std::shared_ptr<QFile> file; // after `bytes`
        off_t offset = 0;
        qint64 left = 0;
    };
    void popFront();

    int m_fd;
    std::deque<Item> m_items;
    quint64 m_firstSlot = 0; // the number of m_items.front()
    qint64 m_bufferedBytes = 0;
    int m_waitingFiles = 0;
};

} // namespace dz::server
