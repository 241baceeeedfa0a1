#include "RequestFraming.h"

#include <QList>
#include <cstring>

namespace dz::server {

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool isToken(const QByteArray &text)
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

QByteArray trimmedOws(const QByteArray &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t'))
        --to;
    return text.mid(from, to - from);
}

} // namespace

std::optional<RequestFraming::Refusal> RequestFraming::fail(int status, const char *reason)
{
    m_state = State::Failed;
    m_refusal = Refusal{status, QByteArray(reason)};
    m_head.clear();
    return m_refusal;
}

void RequestFraming::requestDone()
{
    m_state = State::Idle;
    m_head.clear();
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
            m_state = State::Head;
            m_head.clear();
            m_lines = 0;
            break;

        case State::Head: {
            const char *end = static_cast<const char *>(std::memchr(data + i, '\n', size_t(size - i)));
            const qsizetype take = end ? (end - data) - i + 1 : size - i;
            if (m_head.size() + take > m_limits.maxHeaderBytes)
                return fail(431, "request header fields too large");
            m_head.append(data + i, take);
            i += take;
            if (!end)
                break;
            // A line has ended: the head ends with an empty one.
            if (++m_lines > m_limits.maxHeaderLines + 2) // the request line and the empty line besides
                return fail(431, "too many header fields");
            const bool emptyLine = m_head.endsWith("\n\n") || m_head.endsWith("\n\r\n");
            if (emptyLine)
                if (auto refusal = headComplete())
                    return refusal;
            break;
        }

        case State::Body: {
            const qint64 take = std::min<qint64>(m_remaining, size - i);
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
            if (m_head.size() + take > 1024 || m_trailerBytes > m_limits.maxHeaderBytes)
                return fail(m_state == State::Trailers ? 431 : 400, "bad chunked body");
            m_head.append(data + i, take);
            i += take;
            if (!end)
                break;
            if (m_head.size() < 2 || m_head[m_head.size() - 2] != '\r')
                return fail(400, "bad chunked body"); // chunk lines end in CRLF, nothing else
            if (m_state == State::ChunkSize) {
                if (auto refusal = chunkSizeLine())
                    return refusal;
            } else if (m_head == "\r\n") {
                requestDone();
            } else {
                // No client of this server sends trailer fields, and the HTTP reader behind
                // this one would lose the next request after them.
                return fail(400, "trailer fields are not accepted");
            }
            break;
        }

        case State::ChunkData: {
            const qint64 take = std::min<qint64>(m_remaining, size - i);
            m_remaining -= take;
            i += qsizetype(take);
            if (m_remaining == 0) {
                m_state = State::ChunkDataEnd;
                m_crlf = 0;
            }
            break;
        }

        case State::ChunkDataEnd:
            if (data[i] != (m_crlf == 0 ? '\r' : '\n'))
                return fail(400, "bad chunked body");
            ++i;
            if (++m_crlf == 2) {
                m_state = State::ChunkSize;
                m_head.clear();
            }
            break;
        }
    }
    return m_state == State::Failed ? m_refusal : std::nullopt;
}

std::optional<RequestFraming::Refusal> RequestFraming::headComplete()
{
    QList<QByteArray> lines = m_head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r') || line.contains('\0'))
            return fail(400, "bad request");
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return fail(400, "bad request");

    // METHOD SP request-target SP HTTP-version, with single blanks.
    const QList<QByteArray> requestLine = lines.first().split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || requestLine[1].isEmpty() ||
        (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0"))
        return fail(400, "bad request");
    const bool http10 = requestLine[2] == "HTTP/1.0";

    QList<QByteArray> lengths;
    QList<QByteArray> codings;
    bool hasTransferEncoding = false;
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QByteArray &line = lines[n];
        if (line.startsWith(' ') || line.startsWith('\t'))
            return fail(400, "bad request"); // folded lines are not accepted
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.left(colon)))
            return fail(400, "bad request"); // no blank between a field name and its colon
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = trimmedOws(line.mid(colon + 1));
        if (name == "content-length") {
            for (const QByteArray &part : value.split(','))
                lengths.append(trimmedOws(part));
        } else if (name == "transfer-encoding") {
            hasTransferEncoding = true;
            for (const QByteArray &part : value.split(','))
                if (const QByteArray coding = trimmedOws(part).toLower(); !coding.isEmpty())
                    codings.append(coding);
        }
    }

    if (hasTransferEncoding) {
        if (!lengths.isEmpty() || http10)
            return fail(400, "bad request");
        // "chunked" once and alone: this server decodes no other coding.
        if (codings != QList<QByteArray>{QByteArrayLiteral("chunked")})
            return fail(400, "bad request");
        m_state = State::ChunkSize;
        m_head.clear();
        m_bodyTotal = 0;
        m_trailerBytes = 0;
        return std::nullopt;
    }

    // One length, digits alone: no sign, blank, hex or list (not even of equal values,
    // which the HTTP reader behind this one would not take either).
    qint64 length = 0;
    if (lengths.size() > 1)
        return fail(400, "bad request");
    if (!lengths.isEmpty()) {
        const QByteArray &text = lengths.first();
        if (text.isEmpty() || text.size() > 18)
            return fail(400, "bad request");
        for (char c : text)
            if (c < '0' || c > '9')
                return fail(400, "bad request");
        length = text.toLongLong();
    }
    if (length > m_limits.maxBodyBytes)
        return fail(413, "request too large");
    if (length > 0) {
        m_state = State::Body;
        m_remaining = length;
        m_head.clear();
    } else {
        requestDone();
    }
    return std::nullopt;
}

std::optional<RequestFraming::Refusal> RequestFraming::chunkSizeLine()
{
    // chunk-size [ ";" extensions ] CRLF
    const QByteArray line = m_head.left(m_head.size() - 2);
    m_head.clear();
    qsizetype n = 0;
    qint64 chunk = 0;
    while (n < line.size() && hexValue(line[n]) >= 0) {
        if (n >= 15)
            return fail(400, "bad chunked body");
        chunk = chunk * 16 + hexValue(line[n]);
        ++n;
    }
    if (n == 0)
        return fail(400, "bad chunked body");
    qsizetype rest = n;
    while (rest < line.size() && (line[rest] == ' ' || line[rest] == '\t'))
        ++rest;
    if (rest < line.size() && line[rest] != ';')
        return fail(400, "bad chunked body");
    if (chunk == 0) {
        m_state = State::Trailers;
        return std::nullopt;
    }
    m_bodyTotal += chunk;
    if (m_bodyTotal > m_limits.maxBodyBytes)
        return fail(413, "request too large");
    m_state = State::ChunkData;
    m_remaining = chunk;
    return std::nullopt;
}

} // namespace dz::server
