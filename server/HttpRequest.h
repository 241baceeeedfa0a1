#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QUrlQuery>
#include <QVarLengthArray>
#include <optional>

namespace dz::server {

// One request as it came off the connection: its head kept whole in one buffer, with the
// fields found in it, and its body (a chunked body already decoded). The URL and the query
// are made from the request target only when a handler asks for them.
class HttpRequest {
public:
    enum class Method { Get, Head, Post, Other };

    Method method() const { return m_method; }
    // The request target as sent: "/data/retrieve?version=7".
    QByteArrayView target() const { return view(m_target); }
    bool http10() const { return m_http10; }
    // The client asked to end the connection after this reply ("Connection: close", or
    // HTTP/1.0 without "keep-alive").
    bool closesConnection() const { return m_closes; }
    // The client waits for "100 Continue" before it sends the body.
    bool expectsContinue() const { return m_expectsContinue; }
    // The target's path: the part before "?", with %XX left as sent.
    QByteArrayView rawPath() const;
    // The path the routes match against: the URL's path, %XX of unreserved characters
    // decoded (UTF-8). A plain path is not copied: it lives as long as the request.
    QByteArray routePath() const;
    // The URL's path, percent-encoded. Likewise not copied when plain.
    QByteArray encodedPath() const;
    QUrl url() const;
    QUrlQuery query() const;
    // The value of the first query item of that name, fully decoded (as QUrlQuery gives it),
    // or nullopt when there is none.
    std::optional<QString> queryItem(QByteArrayView name) const;

    // The first field of that name (without regard to case), or empty.
    QByteArray header(QByteArrayView name) const;
    // Every field, in order.
    QList<QPair<QByteArray, QByteArray>> headers() const;

    const QByteArray &body() const { return m_body; }
    const QHostAddress &remoteAddress() const { return m_peer; }

private:
    friend class RequestFraming;
    friend class HttpConnection;
    struct Span {
        qsizetype from = 0;
        qsizetype size = 0;
    };
    struct Field {
        Span name;
        Span value;
    };
    bool plainPath() const;
    QByteArrayView view(Span span) const { return QByteArrayView(m_head.constData() + span.from, span.size); }

    QByteArray m_head;
    Method m_method = Method::Other;
    Span m_target;
    bool m_http10 = false;
    bool m_closes = false;
    bool m_expectsContinue = false;
    QVarLengthArray<Field, 12> m_fields;
    QByteArray m_body;
    QHostAddress m_peer;
};

} // namespace dz::server
