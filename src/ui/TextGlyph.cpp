/*
 * Parses a hexadecimal code by hand, one digit at a time, and writes the label only once the whole
 * value has been accepted.
 */
#include "TextGlyph.h"

namespace dz {

std::optional<QString> SetTextUnicode(QString &label, const QString &value)
{
    const QString digits = value.trimmed();
    if (digits.isEmpty())
        return QStringLiteral("no hexadecimal digits in \"%1\"").arg(value);
    quint32 code = 0;
    for (QChar c : digits) {
        const ushort u = c.unicode();
        int d;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        else
            return QStringLiteral("\"%1\" is not a hexadecimal number").arg(value);
        code = code * 16 + quint32(d);
        // Checked after each digit, so code is at most FFFF before the next multiplication and a
        // long input cannot overflow 32 bits.
        if (code > 0xFFFF)
            return QStringLiteral("\"%1\" lies outside 0 to FFFF").arg(value);
    }
    label = QString(QChar(char16_t(code)));
    return std::nullopt;
}

} // namespace dz
