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
    // The decoded bytes of one more piece of the body, or nothing when it does not decode.
    std::optional<QByteArray> feed(const QByteArray &encoded);
    // Whether the body so far is a whole encoded stream.
    bool complete() const;

private:
    struct Stream;
    HttpBodyDecoder() = default;
    std::unique_ptr<Stream> m_stream;
};

} // namespace dz
