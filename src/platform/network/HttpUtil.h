#pragma once
#include "platform/network/HttpClient.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

// Pieces of HTTP handling shared by the network client and the scripted test client.
namespace dz::http {

// The standard reason phrase of a status code ("Not Modified" for 304), or
// "Unknown" for a code without one. HTTP/2 sends no phrase at all.
QString standardReason(int status);

// "HTTP/1.1 {code} {reason}", always three parts: an empty reason becomes the
// standard phrase, so a reader that splits the line never loses the code.
QString statusLine(int status, const QString &reason);

// application/x-www-form-urlencoded body, fields in order. Names and values are
// percent-encoded as UTF-8 (only letters, digits and "-._~" stay as they are), so
// "+", "&" and "=" inside a password reach the server unchanged.
QByteArray encodeForm(const QList<QPair<QString, QString>> &form);

// 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(const QString &host);

// Why an address may not be fetched over the network, or nothing when it may:
// https anywhere, plain http only on a loopback host.
std::optional<QString> refusalReason(const QUrl &url);

// A local file read by its file URL: 200 with the bytes and Last-Modified,
// 404 when the file does not exist, not completed when it cannot be read. A file
// longer than maxBytes is not read: not completed, tooLarge.
HttpResponse readLocalFile(const QUrl &url, std::optional<qint64> maxBytes = std::nullopt);

// The request with the client's default bounds filled in where it sets none.
HttpRequest withDefaultLimits(HttpRequest request, const HttpDefaultLimits &defaults);

// Last-Modified / If-Modified-Since form of a time (RFC 7231, always GMT).
QString httpDate(const QDateTime &time);

} // namespace dz::http
