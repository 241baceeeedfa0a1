/*
 * Splits a form body at "&" and the first "=" before decoding, so encoded separators stay inside
 * their field.
 */
#include "FormBody.h"

namespace dz::server {

namespace {

QString decodeComponent(QByteArray piece)
{
    // Must precede the percent decoding, or an encoded plus would become a space: "a+b%2Bc" gives
    // "a b+c".
    piece.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(piece));
}

} // namespace

QHash<QString, QString> parseFormBody(const QByteArray &body)
{
    QHash<QString, QString> fields;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QString name = decodeComponent(eq < 0 ? pair : pair.left(eq));
        const QString value = eq < 0 ? QString() : decodeComponent(pair.mid(eq + 1));
        if (!fields.contains(name))
            fields.insert(name, value);
    }
    return fields;
}

} // namespace dz::server
