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
    const QString value = QString::fromLatin1(text).simplified();
    static const QString forms[] = {
        QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"),
        QStringLiteral("dddd, dd-MMM-yy hh:mm:ss 'GMT'"),
        QStringLiteral("ddd MMM d hh:mm:ss yyyy"),
    };
    for (const QString &form : forms) {
        QDateTime parsed = QLocale::c().toDateTime(value, form);
        if (parsed.isValid()) {
            parsed.setTimeZone(QTimeZone::utc());
            if (parsed.date().year() < 1970)   // two-digit years of the RFC 850 form
                parsed = parsed.addYears(100);
            return parsed;
        }
    }
    return std::nullopt;
}

} // namespace dz::server::httpdate
