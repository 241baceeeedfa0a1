#pragma once
#include "HttpListener.h"
#include "ReplyWriter.h"
#include "RequestFraming.h"

#include <QHostAddress>

namespace dz::server {

// One accepted connection of an HttpListener, on its own descriptor: what the client sends
// goes through the framing rules to the listener's handler, and the replies go out through
// the writer in request order. Its time limits are checked by the listener's sweep, so a
// request costs no timer calls.
class HttpConnection {
public:
    // `counted`: it holds one of its address's places (a connection refused for want of
    // a place does not).
    HttpConnection(HttpListener &listener, int fd, quint64 id, QHostAddress peer, bool counted);
    ~HttpConnection();

    quint64 id() const { return m_id; }
    const QHostAddress &peer() const { return m_peer; }
    bool counted() const { return m_counted; }
    bool isClosed() const { return m_fd < 0; }
    int fd() const { return m_fd; }

    // What epoll reported.
    void handle(uint32_t events);
    // Closes the connection when one of its time limits has run out.
    void checkTime(qint64 nowMs);
    // A reply for place `slot`.
    void fill(quint64 slot, QByteArray bytes, std::shared_ptr<QFile> file, qint64 length, bool closes);
    // Answers with `status` and closes, after the replies already made; what the client
    // still sends is read and dropped for a moment, so that it sees the answer rather than
    // a reset.
    void refuse(int status, const QByteArray &text);
    // Cuts the connection at once.
    void abandon() { reset(); }

private:
    void readable();
    void received(const char *data, qsizetype size);
    void flush();
    void close();
    void reset();
    void progress() { m_lastActivityMs = m_listener.m_now; }
    qint64 unsentCost() const;

    HttpListener &m_listener;
    int m_fd;
    quint64 m_id;
    QHostAddress m_peer;
    bool m_counted;
    RequestFraming m_framing;
    ReplyWriter m_writer;
    qint64 m_lastActivityMs = 0;
    qint64 m_headStartedMs = -1;
    qint64 m_bodyStartedMs = -1;
    qint64 m_seenComplete = 0;
    qint64 m_lingered = 0;
    int m_batch = 0; // inside received(): replies wait to go out together
    bool m_refusing = false; // answered with a refusal: what comes is dropped
    bool m_ending = false; // a reply that ends the connection has its place: no more requests
    bool m_shut = false; // the sending side is shut
    bool m_peerDone = false; // the client sends no more
    bool m_writable = false; // waiting for room in the socket
};

} // namespace dz::server
