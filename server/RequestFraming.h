#pragma once
#include "HttpRequest.h"

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <utility>
#include <vector>

namespace dz::server {

struct FramingLimits {
    qsizetype maxHeaderBytes = 16 * 1024; // request line and header fields together
    int maxHeaderLines = 100;
    qint64 maxBodyBytes = 64 * 1024; // no endpoint takes more
};

// Reads the requests of one connection from its bytes as they arrive, in pieces of any
// size, and says where the stream breaks HTTP/1.1 message framing or goes over a limit.
// It holds at most one request head and one body of acceptable size. A message that two
// readers could split differently (Content-Length beside Transfer-Encoding, two lengths,
// a signed length, a coding other than "chunked") is refused: the connection must then be
// closed, since where the next request starts is no longer known.
class RequestFraming {
public:
    struct Refusal {
        int status; // 400, 413 or 431
        QByteArray reason; // a short text for the reply body
    };

    explicit RequestFraming(FramingLimits limits = {}) : m_limits(limits) { }

    // Feeds the next bytes of the stream; a refusal once a rule is broken (and ever after).
    // The requests completed before the refusal are in ready() all the same.
    std::optional<Refusal> feed(const char *data, qsizetype size);
    std::optional<Refusal> feed(const QByteArray &data) { return feed(data.constData(), data.size()); }

    // The requests completed so far, oldest first; the caller takes them and clears it.
    std::vector<HttpRequest> &ready() { return m_ready; }
    // The head of the request now in its body has just asked for "100 Continue".
    bool takeContinue() { return std::exchange(m_continue, false); }

    // Inside a request head: its first byte has come, its end has not.
    bool inHead() const { return m_state == State::Head; }
    // Inside a request body: its head is complete, its last byte has not come.
    bool inBody() const { return m_state != State::Idle && m_state != State::Head && m_state != State::Failed; }
    // Between requests: nothing of the next one has come yet.
    bool betweenRequests() const { return m_state == State::Idle; }
    // Requests whose last byte has come.
    qint64 completeRequests() const { return m_complete; }

private:
    enum class State { Idle, Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Failed };

    std::optional<Refusal> fail(int status, const char *reason);
    std::optional<Refusal> headComplete();
    std::optional<Refusal> chunkSizeLine();
    void requestDone();

    FramingLimits m_limits;
    State m_state = State::Idle;
    QByteArray m_head; // the head so far
    QByteArray m_line; // the current chunk-size or trailer line
    int m_lines = 0;
    qint64 m_remaining = 0; // body or chunk bytes still to come
    qint64 m_bodyTotal = 0; // decoded body bytes so far
    int m_crlf = 0; // bytes of the CRLF after a chunk seen so far
    qsizetype m_trailerBytes = 0;
    qint64 m_complete = 0;
    bool m_continue = false;
    HttpRequest m_current; // the request whose body is coming
    std::vector<HttpRequest> m_ready;
    std::optional<Refusal> m_refusal;
};

} // namespace dz::server
