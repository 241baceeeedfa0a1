#pragma once
#include <QByteArray>
#include <QFile>
#include <memory>
#include <QList>
#include <QPair>
#include <QString>
#include <nlohmann/json.hpp>

namespace dz::server {

// What a service hands back to the routes: a reply to send, or a failure that the routes
// turn into an HTTP error status (HttpRoutes::send is the one place that does so).
struct Outcome {
    enum class Failure {
        None,
        Unauthorized, // missing, bad or expired token
        BadRequest, // a form field missing or not acceptable
        Gone, // a reset id that is used, expired or unknown
        NotFound,
        PayloadTooLarge,
        TooManyRequests, // this client asked too often; `retryAfter` says when to ask again
        Busy, // the server is at capacity for this kind of request; likewise
        Internal, // storage or library failure; `detail` goes to the log only
    };
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    Failure failure = Failure::None;
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    Headers headers;
    QString detail;
    qint64 retryAfter = 0; // seconds, for TooManyRequests and Busy
    // A body read from this open file instead of `body` (content downloads).
    std::shared_ptr<QFile> file;
    qint64 fileSize = 0;
    // The whole HTTP reply, status line and headers included, made ready in advance; when
    // set, it is sent as it is (the fields above describe the same reply, for callers that
    // read them).
    QByteArray rawReply;

    static Outcome later(Failure failure, qint64 retryAfterSeconds)
    {
        Outcome o = fail(failure);
        o.retryAfter = retryAfterSeconds;
        return o;
    }

    static Outcome json(const nlohmann::json &value, Headers headers = {});
    static Outcome text(QByteArray body);
    static Outcome empty();
    static Outcome fail(Failure failure, QString detail = {});
    static Outcome internal(QString detail) { return fail(Failure::Internal, std::move(detail)); }

    bool failed() const { return failure != Failure::None; }
};

} // namespace dz::server
