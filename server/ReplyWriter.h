#pragma once
#include <QByteArray>
#include <QObject>
#include <sys/types.h>
#include <deque>
#include <memory>

class QFile;
class QSocketNotifier;
class QTcpSocket;

namespace dz::server {

// Writes the replies of one connection in the order they were made, straight to the
// socket's descriptor: a reply built in one buffer goes out in one send(), a file's bytes
// with sendfile() from the page cache, so neither passes through this process's memory or
// the socket's own write buffer. What the kernel does not take at once waits here, in
// order, until the socket can take more; the connection stays open for the next request
// unless a reply asked to end it.
class ReplyWriter : public QObject {
    Q_OBJECT
public:
    // The connection's writer, made on first use (a child of the socket).
    static ReplyWriter *of(QTcpSocket *socket);

    // `bytes` go out as they are.
    void write(QByteArray bytes);
    // `head` and then `length` bytes of `file` from its current start.
    void writeFile(QByteArray head, std::shared_ptr<QFile> file, qint64 length);
    // Once everything queued is out, the sending side of the connection is shut.
    void closeWhenDone();

    // What waits to be written: buffered bytes, plus a fixed share for each file waiting
    // (its descriptor and bookkeeping; its bytes are not held).
    qint64 pendingCost() const;
    bool idle() const { return m_queue.empty(); }

    static constexpr qint64 FILE_COST = 64 * 1024;
    // Each file waiting holds a descriptor: a client that asks for more files than this
    // without reading them loses its connection.
    static constexpr int MAX_WAITING_FILES = 16;

    // "HTTP/1.1 404 Not Found\r\n".
    static QByteArray statusLine(int status);

signals:
    // Some bytes went out (the connection is alive, however slow its client).
    void progressed();

private:
    explicit ReplyWriter(QTcpSocket *socket);

    struct Item {
        QByteArray bytes;
        qsizetype sent = 0;
        std::shared_ptr<QFile> file; // after `bytes`
        off_t offset = 0;
        qint64 left = 0;
    };
    void drain();
    void waitWritable(bool on);
    void fail();

    QTcpSocket *m_socket;
    int m_fd;
    std::deque<Item> m_queue;
    qint64 m_bufferedBytes = 0;
    QSocketNotifier *m_writable = nullptr;
    bool m_closeWhenDone = false;
    bool m_draining = false;
};

} // namespace dz::server
