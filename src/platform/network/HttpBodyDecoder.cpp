/*
 * Decodes a response body piece by piece, passing it through unchanged when it has no encoding and
 * running it through zlib otherwise. The factory picks the mode, feed carries zlib's state from
 * one piece to the next, and complete judges the stream once the last piece is in. In the
 * compressed mode a failure sticks: later feeds return nothing.
 */
#include "platform/network/HttpBodyDecoder.h"

#include <zlib.h>

namespace dz {

// zlib's state points back at its z_stream, so this must stay at one address; the decoder holds it
// by pointer and can still be moved.
struct HttpBodyDecoder::Stream {
    z_stream z{};
    bool ended = false; // the last member reached its end mark
    bool any = false; // some input arrived
    bool failed = false;
    Stream() { inflateInit2(&z, 15 + 32); } // zlib or gzip framing, found from the header
    ~Stream() { inflateEnd(&z); }
};

std::optional<HttpBodyDecoder> HttpBodyDecoder::forEncoding(const QByteArray &contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    HttpBodyDecoder decoder;
    if (encoding.isEmpty() || encoding == "identity")
        return decoder;
    if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate") {
        decoder.m_stream = std::make_unique<Stream>();
        return decoder;
    }
    return std::nullopt;
}

// Defaulted here because unique_ptr needs the whole Stream type to delete it.
HttpBodyDecoder::HttpBodyDecoder(HttpBodyDecoder &&) noexcept = default;
HttpBodyDecoder &HttpBodyDecoder::operator=(HttpBodyDecoder &&) noexcept = default;
HttpBodyDecoder::~HttpBodyDecoder() = default;

std::optional<QByteArray> HttpBodyDecoder::feed(const QByteArray &encoded, qint64 room)
{
    if (!m_stream) {
        if (room >= 0 && encoded.size() > room) {
            m_overflowed = true;
            return std::nullopt;
        }
        return encoded;
    }
    Stream &s = *m_stream;
    if (s.failed)
        return std::nullopt;
    QByteArray out;
    s.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(encoded.constData()));
    s.z.avail_in = uInt(encoded.size());
    char buffer[64 * 1024];
    while (s.z.avail_in > 0) {
        if (s.ended) {
            // Another gzip member follows the last one.
            inflateReset(&s.z);
            s.ended = false;
        }
        s.any = true;
        s.z.next_out = reinterpret_cast<Bytef *>(buffer);
        s.z.avail_out = sizeof buffer;
        const int result = inflate(&s.z, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - s.z.avail_out));
        // Checked after each buffer, so the excess held is at most 64 KiB: with room for 100000
        // bytes, 65536 pass and 131072 fail.
        if (room >= 0 && out.size() > room) {
            m_overflowed = true;
            s.failed = true;
            return std::nullopt;
        }
        if (result == Z_STREAM_END) {
            s.ended = true;
        } else if (result == Z_BUF_ERROR && s.z.avail_out > 0) {
            break; // needs more input
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            s.failed = true;
            return std::nullopt;
        }
    }
    return out;
}

bool HttpBodyDecoder::complete() const
{
    // A body with no bytes at all counts as whole, even under a compressed encoding.
    return !m_stream || (!m_stream->failed && (m_stream->ended || !m_stream->any));
}

} // namespace dz
