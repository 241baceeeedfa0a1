#include "HttpDate.h"

#include <QLocale>
#include <QTimeZone>

namespace dz::server::httpdate {

QByteArray format(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

std::optional<QDateTime> parse(const QByteArray &text)
{
    // The weekday is dropped before parsing: it adds nothing, and a two-digit RFC 850 year
    // would otherwise be checked against the weekday of the wrong century.
    const QString value = QString::fromLatin1(text).simplified();
    const qsizetype space = value.indexOf(QLatin1Char(' '));
    if (space < 0)
        return std::nullopt;
    const QString rest = value.mid(space + 1);
    static const QString forms[] = {
        QStringLiteral("dd MMM yyyy hh:mm:ss 'GMT'"),
        QStringLiteral("dd-MMM-yy hh:mm:ss 'GMT'"),
        QStringLiteral("MMM d hh:mm:ss yyyy"),
    };
    for (const QString &form : forms) {
        QDateTime parsed = QLocale::c().toDateTime(rest, form);
        if (parsed.isValid()) {
            parsed.setTimeZone(QTimeZone::utc());
            if (parsed.date().year() < 1970)
                parsed = parsed.addYears(100);
            return parsed;
        }
    }
    return std::nullopt;
}

} // namespace dz::server::httpdate
