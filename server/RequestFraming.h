#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace dz::server {

struct FramingLimits {
    qsizetype maxHeaderBytes = 16 * 1024; // request line and header fields together
    int maxHeaderLines = 100;
    qint64 maxBodyBytes = 64 * 1024; // no endpoint takes more
};

// Follows the requests on one connection byte by byte as they arrive, without keeping more
// than one request head, and says where the stream breaks HTTP/1.1 message framing or
// goes over a limit. A message that two readers could split differently (Content-Length
// beside Transfer-Encoding, two lengths, a signed length, a coding other than "chunked")
// is refused: the connection must then be closed, since where the next request starts is
// no longer known.
class RequestFraming {
public:
    struct Refusal {
        int status; // 400, 413 or 431
        QByteArray reason; // a short text for the reply body
    };

    explicit RequestFraming(FramingLimits limits = {}) : m_limits(limits) { }

    // Feeds the next bytes of the stream; a refusal once a rule is broken (and ever after).
    std::optional<Refusal> feed(const char *data, qsizetype size);
    std::optional<Refusal> feed(const QByteArray &data) { return feed(data.constData(), data.size()); }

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
    QByteArray m_head; // the head so far, or the current chunk-size or trailer line
    int m_lines = 0;
    qint64 m_remaining = 0; // body or chunk bytes still to come
    qint64 m_bodyTotal = 0; // decoded body bytes so far
    int m_crlf = 0; // bytes of the CRLF after a chunk seen so far
    qsizetype m_trailerBytes = 0;
    qint64 m_complete = 0;
    std::optional<Refusal> m_refusal;
};

} // namespace dz::server
