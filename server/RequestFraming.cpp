/*
 * Splits a connection's byte stream into HttpRequest values with a state machine. feed() gives
 * each stretch of bytes to the case for the current state, so a request may arrive in many pieces
 * and one call may complete several. A finished head goes to headComplete(), which records its
 * fields and chooses what follows: no body, a counted body, or chunks, whose size lines go to
 * chunkSizeLine(). requestDone() moves the finished request to m_ready and returns to Idle, while
 * fail() makes a refusal permanent.
 */
#include "RequestFraming.h"

#include <utility>
#include <cstring>

namespace dz::server {

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr() also finds the terminating NUL of its string, so a zero byte has to be ruled out
    // separately.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArrayView trimmedOws(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// Calls `each` with every element of a comma-separated list, blanks trimmed, empty ones too.
template<typename Each>
void forEachListElement(QByteArrayView list, Each each)
{
    while (true) {
        const qsizetype comma = list.indexOf(',');
        // "5," yields "5" and then an empty element, so a caller that counts elements sees two.
        each(trimmedOws(comma < 0 ? list : list.first(comma)));
        if (comma < 0)
            return;
        list = list.sliced(comma + 1);
    }
}

} // namespace

// Enters the state that feed() never leaves, and drops the partial request. m_ready is not
// touched, so requests finished earlier can still be answered.
std::optional<RequestFraming::Refusal> RequestFraming::fail(int status, const char *reason)
{
    m_state = State::Failed;
    m_refusal = Refusal{status, QByteArray(reason)};
    m_head.clear();
    m_line.clear();
    m_current = HttpRequest();
    return m_refusal;
}

void RequestFraming::requestDone()
{
    m_state = State::Idle;
    m_continue = false; // the body is here: too late to ask for it
    m_ready.push_back(std::move(m_current));
    // Starts the next request from a fresh object, so no field or flag of the last one carries
    // over.
    m_current = HttpRequest();
    ++m_complete;
}

std::optional<RequestFraming::Refusal> RequestFraming::feed(const char *data, qsizetype size)
{
    qsizetype i = 0;
    while (i < size) {
        switch (m_state) {
        case State::Failed:
            return m_refusal;

        case State::Idle:
            // Empty lines before a request line are allowed, and skipped.
            if (data[i] == '\r' || data[i] == '\n') {
                ++i;
                break;
            }
            // The byte is not consumed here: the next turn of the loop reads it again as the first
            // of the head.
            m_state = State::Head;
            m_head.clear();
            m_lines = 0;
            break;

        case State::Head: {
            const char *end = static_cast<const char *>(std::memchr(data + i, '\n', size_t(size - i)));
            const qsizetype take = end ? (end - data) - i + 1 : size - i;
            // Checked before appending, so m_head never grows past the limit, even when no line
            // end ever comes.
            if (m_head.size() + take > m_limits.maxHeaderBytes)
                return fail(431, "request header fields too large");
            m_head.append(data + i, take);
            i += take;
            if (!end)
                break;
            // A line has ended: the head ends with an empty one.
            if (++m_lines > m_limits.maxHeaderLines + 2) // the request line and the empty line besides
                return fail(431, "too many header fields");
            // Looks at the collected head and not at the new piece, since the line ends may have
            // come in different calls. Both CR LF and a bare LF are taken in the head.
            const bool emptyLine = m_head.endsWith("\n\n") || m_head.endsWith("\n\r\n");
            if (emptyLine)
                if (auto refusal = headComplete())
                    return refusal;
            break;
        }

        case State::Body: {
            // Takes no more than the body still lacks; what is left in the piece belongs to the
            // next request and is read by the following turns of the loop.
            const qint64 take = std::min<qint64>(m_remaining, size - i);
            m_current.m_body.append(data + i, qsizetype(take));
            m_remaining -= take;
            i += qsizetype(take);
            if (m_remaining == 0)
                requestDone();
            break;
        }

        case State::ChunkSize:
        case State::Trailers: {
            const char *end = static_cast<const char *>(std::memchr(data + i, '\n', size_t(size - i)));
            const qsizetype take = end ? (end - data) - i + 1 : size - i;
            if (m_state == State::Trailers)
                m_trailerBytes += take;
            // Bounds a line whose end has not come, so a peer cannot make m_line grow without
            // limit. m_trailerBytes is counted before this test and so includes the current piece.
            if (m_line.size() + take > 1024 || m_trailerBytes > m_limits.maxHeaderBytes)
                return fail(m_state == State::Trailers ? 431 : 400, "bad chunked body");
            m_line.append(data + i, take);
            i += take;
            if (!end)
                break;
            // A size below 2 is a lone LF, which also keeps the index from going negative.
            if (m_line.size() < 2 || m_line[m_line.size() - 2] != '\r')
                return fail(400, "bad chunked body"); // chunk lines end in CRLF, nothing else
            if (m_state == State::ChunkSize) {
                if (auto refusal = chunkSizeLine())
                    return refusal;
            } else if (m_line == "\r\n") {
                // The empty line after the zero chunk ends the body.
                m_line.clear();
                requestDone();
            } else {
                // No client of this server sends trailer fields: where they would go is
                // not worth a second place that reads header fields.
                return fail(400, "trailer fields are not accepted");
            }
            break;
        }

        case State::ChunkData: {
            const qint64 take = std::min<qint64>(m_remaining, size - i);
            m_current.m_body.append(data + i, qsizetype(take));
            m_remaining -= take;
            i += qsizetype(take);
            if (m_remaining == 0) {
                m_state = State::ChunkDataEnd;
                m_crlf = 0;
            }
            break;
        }

        case State::ChunkDataEnd:
            // Checked one byte at a time, because CR and LF may arrive in separate calls; m_crlf
            // remembers which is due.
            if (data[i] != (m_crlf == 0 ? '\r' : '\n'))
                return fail(400, "bad chunked body");
            ++i;
            if (++m_crlf == 2) {
                m_state = State::ChunkSize;
                m_line.clear();
            }
            break;
        }
    }
    // Reached with the Failed state when an empty piece is fed after a refusal, which must still
    // be reported.
    return m_state == State::Failed ? m_refusal : std::nullopt;
}

// Parses the collected head in one pass over its lines, then decides from the framing fields how
// the body is delimited. The decision waits for the last line because a conflicting field may come
// anywhere in the head.
std::optional<RequestFraming::Refusal> RequestFraming::headComplete()
{
    HttpRequest &request = m_current;
    request.m_head = std::move(m_head);
    m_head = QByteArray();
    const QByteArray &head = request.m_head;
    // Taken after the move, since the views below point into the request's own buffer.
    const char *text = head.constData();
    using Span = HttpRequest::Span;
    // Stores an offset and a size instead of a pointer, so a span does not depend on where the
    // buffer lies.
    const auto spanOf = [text](QByteArrayView part) { return Span{part.data() - text, part.size()}; };

    // The lines without their CR LF; the last one (empty) ends the head.
    qsizetype from = 0;
    bool requestLine = true;
    // Counts list elements over all Content-Length fields: two fields, or one with "5, 5", both
    // give 2.
    qsizetype lengths = 0;
    QByteArrayView length;
    bool hasTransferEncoding = false;
    int codings = 0;
    bool chunked = false;
    bool connectionClose = false;
    bool keepAlive = false;
    while (from < head.size()) {
        const qsizetype newline = head.indexOf('\n', from);
        QByteArrayView line(text + from, newline - from);
        from = newline + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // Only the one CR before the LF was removed. Any other could be taken for a line end by
        // another reader, so the line is refused.
        if (line.contains('\r') || line.contains('\0'))
            return fail(400, "bad request");
        if (line.isEmpty())
            break;

        if (requestLine) {
            // METHOD SP request-target SP HTTP-version, with single blanks.
            requestLine = false;
            const qsizetype first = line.indexOf(' ');
            const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
            // Needs exactly two blanks. With none at all `second` is -1, so the slices below are
            // reached only with valid positions.
            if (second < 0 || line.indexOf(' ', second + 1) >= 0)
                return fail(400, "bad request");
            const QByteArrayView method = line.first(first);
            const QByteArrayView target = line.sliced(first + 1, second - first - 1);
            const QByteArrayView version = line.sliced(second + 1);
            if (!isToken(method) || target.isEmpty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
                return fail(400, "bad request");
            request.m_method = method == "GET" ? HttpRequest::Method::Get
                : method == "POST"             ? HttpRequest::Method::Post
                : method == "HEAD"             ? HttpRequest::Method::Head
                                               : HttpRequest::Method::Other;
            request.m_target = spanOf(target);
            request.m_http10 = version == "HTTP/1.0";
            continue;
        }

        if (line.front() == ' ' || line.front() == '\t')
            return fail(400, "bad request"); // folded lines are not accepted
        const qsizetype colon = line.indexOf(':');
        // A blank is no token character, so "Name : x" fails here.
        if (colon <= 0 || !isToken(line.first(colon)))
            return fail(400, "bad request"); // no blank between a field name and its colon
        const QByteArrayView name = line.first(colon);
        const QByteArrayView value = trimmedOws(line.sliced(colon + 1));
        request.m_fields.push_back({spanOf(name), spanOf(value)});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            forEachListElement(value, [&](QByteArrayView part) {
                ++lengths;
                length = part;
            });
        } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            hasTransferEncoding = true;
            forEachListElement(value, [&](QByteArrayView coding) {
                // Empty elements are skipped here, unlike in Content-Length, where they count and
                // lead to a refusal.
                if (coding.isEmpty())
                    return;
                ++codings;
                chunked = coding.compare("chunked", Qt::CaseInsensitive) == 0;
            });
        } else if (name.compare("connection", Qt::CaseInsensitive) == 0) {
            forEachListElement(value, [&](QByteArrayView option) {
                connectionClose = connectionClose || option.compare("close", Qt::CaseInsensitive) == 0;
                keepAlive = keepAlive || option.compare("keep-alive", Qt::CaseInsensitive) == 0;
            });
        } else if (name.compare("expect", Qt::CaseInsensitive) == 0) {
            request.m_expectsContinue = value.compare("100-continue", Qt::CaseInsensitive) == 0;
        }
    }
    if (requestLine)
        return fail(400, "bad request");
    // HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless asked to stay; "close" wins
    // when both options are given.
    request.m_closes = connectionClose || (request.m_http10 && !keepAlive);

    if (hasTransferEncoding) {
        if (lengths > 0 || request.m_http10)
            return fail(400, "bad request");
        // "chunked" once and alone: this server decodes no other coding.
        if (codings != 1 || !chunked)
            return fail(400, "bad request");
        m_state = State::ChunkSize;
        m_line.clear();
        m_bodyTotal = 0;
        m_trailerBytes = 0;
        // Set only where a body is still to come: a request without one is complete already and
        // has nothing to wait for.
        m_continue = request.m_expectsContinue;
        return std::nullopt;
    }

    // One length, digits alone: no sign, blank, hex or list (not even of equal values).
    qint64 bodyLength = 0;
    if (lengths > 1)
        return fail(400, "bad request");
    if (lengths == 1) {
        // Eighteen digits stay below 10^18, which fits in qint64, so the loop below cannot
        // overflow.
        if (length.isEmpty() || length.size() > 18)
            return fail(400, "bad request");
        for (char c : length) {
            if (c < '0' || c > '9')
                return fail(400, "bad request");
            bodyLength = bodyLength * 10 + (c - '0');
        }
    }
    // Refused on the announced length, before any of the body is stored.
    if (bodyLength > m_limits.maxBodyBytes)
        return fail(413, "request too large");
    if (bodyLength > 0) {
        m_state = State::Body;
        m_remaining = bodyLength;
        m_continue = request.m_expectsContinue;
    } else {
        // Without a length, or with a length of 0, the request ends with its head.
        requestDone();
    }
    return std::nullopt;
}

// Reads one chunk-size line, which feed() has already checked for its CR LF, and sets the state
// for what follows: data or the trailer section.
std::optional<RequestFraming::Refusal> RequestFraming::chunkSizeLine()
{
    // chunk-size [ ";" extensions ] CRLF
    const QByteArray line = m_line.left(m_line.size() - 2);
    m_line.clear();
    qsizetype n = 0;
    qint64 chunk = 0;
    while (n < line.size() && hexValue(line[n]) >= 0) {
        // Fifteen hex digits stay below 2^60, so `chunk` cannot overflow. Leading zeros count as
        // digits too.
        if (n >= 15)
            return fail(400, "bad chunked body");
        // For "1a" this gives 1, then 1 * 16 + 10 = 26.
        chunk = chunk * 16 + hexValue(line[n]);
        ++n;
    }
    if (n == 0)
        return fail(400, "bad chunked body");
    qsizetype rest = n;
    while (rest < line.size() && (line[rest] == ' ' || line[rest] == '\t'))
        ++rest;
    // After the digits and blanks only an extension may follow; its text is ignored.
    if (rest < line.size() && line[rest] != ';')
        return fail(400, "bad chunked body");
    // A zero chunk ends the data and has no CR LF of its own after it, so ChunkDataEnd is passed
    // over.
    if (chunk == 0) {
        m_state = State::Trailers;
        return std::nullopt;
    }
    // Adds up the announced sizes before their data is read. With a limit of 65536, chunks of
    // 40000 and 30000 bytes each fit, but the second brings the total to 70000 and is refused.
    m_bodyTotal += chunk;
    if (m_bodyTotal > m_limits.maxBodyBytes)
        return fail(413, "request too large");
    m_state = State::ChunkData;
    m_remaining = chunk;
    return std::nullopt;
}

} // namespace dz::server
