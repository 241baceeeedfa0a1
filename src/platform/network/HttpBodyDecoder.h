#pragma once
#include <QByteArray>
#include <memory>
#include <optional>

namespace dz {

// Undoes a response's Content-Encoding as the body arrives ("gzip", "x-gzip",
// "deflate", or none). Unlike a decoder that stops quietly, it reports a stream
// that does not decode and one that ends before its own end mark, so a cut or
// damaged compressed body is never taken for a whole one.
class HttpBodyDecoder {
public:
    // Nothing when the encoding is not one it knows.
    static std::optional<HttpBodyDecoder> forEncoding(const QByteArray &contentEncoding);

    HttpBodyDecoder(HttpBodyDecoder &&) noexcept;
    HttpBodyDecoder &operator=(HttpBodyDecoder &&) noexcept;
    ~HttpBodyDecoder();

    bool isIdentity() const { return !m_stream; }
    // The decoded bytes of one more piece of the body, or nothing when it does not decode
    // or would decode to more than `room` bytes (negative: no bound). Decoding stops at the
    // bound, so a small compressed piece never inflates past it in memory.
    std::optional<QByteArray> feed(const QByteArray &encoded, qint64 room = -1);
    // The last feed stopped at its bound.
    bool overflowed() const { return m_overflowed; }
    // Whether the body so far is a whole encoded stream.
    bool complete() const;

private:
    struct Stream;
    HttpBodyDecoder() = default;
    std::unique_ptr<Stream> m_stream;
    bool m_overflowed = false;
};

} // namespace dz
