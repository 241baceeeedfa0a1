#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

namespace dz::server {

// An application/x-www-form-urlencoded body: "+" is a space, then %XX is decoded, as
// HTML forms encode. The first of two fields with one name counts.
QHash<QString, QString> parseFormBody(const QByteArray &body);

} // namespace dz::server
