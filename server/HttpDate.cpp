/*
 * Converts between second counts and the date text of HTTP headers, in UTC. Formatting is plain
 * arithmetic on days and seconds. Reading takes two routes: parseSeconds() first tries a reader
 * that goes by fixed positions, and falls back to parse(), which tries three layouts through
 * QLocale. Text that fits none of them gives nullopt.
 */
#include "HttpDate.h"

#include <QLocale>
#include <cstdio>
#include <QTimeZone>

namespace dz::server::httpdate {

namespace {

// Monday comes first because QDate::dayOfWeek() counts from 1 for Monday; format() subtracts 1 to
// index this.
const char *const DAYS[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int twoDigits(const char *p)
{
    return (p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9') ? (p[0] - '0') * 10 + (p[1] - '0') : -1;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" by position: the form every client sends back, read
// without the general date parser, which is slow for a request that only wants a 304.
std::optional<qint64> parsePreferred(const QByteArray &t)
{
    // The length is tested first, so the fixed indexes here and below stay inside the text. The
    // weekday's letters are not looked at.
    if (t.size() != 29 || t[3] != ',' || t[4] != ' ' || t[7] != ' ' || t[11] != ' ' || t[16] != ' ' || t[19] != ':' ||
        t[22] != ':' || !t.endsWith(" GMT"))
        return std::nullopt;
    const char *p = t.constData();
    int month = -1;
    for (int m = 0; m < 12; ++m)
        if (qstrncmp(p + 8, MONTHS[m], 3) == 0)
            month = m + 1;
    const int day = twoDigits(p + 5), century = twoDigits(p + 12), year = twoDigits(p + 14);
    const int hour = twoDigits(p + 17), minute = twoDigits(p + 20), second = twoDigits(p + 23);
    if (month < 0 || day < 0 || century < 0 || year < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const QDate date(century * 100 + year, month, day);
    // Second 60 is let through for a leap second; it counts as the first second of the next
    // minute.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // For the example above: 9075 days * 86400 + 31777 s = 784111777.
    return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace

QByteArray format(qint64 secondsSinceEpoch)
{
    // Division must round down, not towards zero, or times before 1970 would get a negative rest:
    // -1 gives day -1 and rest 86399, which is 23:59:59 on 31 Dec 1969.
    const qint64 days = secondsSinceEpoch >= 0 ? secondsSinceEpoch / 86400 : (secondsSinceEpoch - 86399) / 86400;
    const qint64 rest = secondsSinceEpoch - days * 86400;
    const QDate date = QDate(1970, 1, 1).addDays(days);
    char out[64];
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[date.dayOfWeek() - 1], date.day(),
                  MONTHS[date.month() - 1], date.year(), int(rest / 3600), int(rest / 60 % 60), int(rest % 60));
    return QByteArray(out);
}

QByteArray format(const QDateTime &time)
{
    return format(time.toSecsSinceEpoch());
}

std::optional<qint64> parseSeconds(const QByteArray &text)
{
    if (const auto fast = parsePreferred(text.trimmed()))
        return fast;
    const auto parsed = parse(text);
    return parsed ? std::optional<qint64>(parsed->toSecsSinceEpoch()) : std::nullopt;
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
            // The text was read as local time; this keeps the clock reading and declares it UTC.
            parsed.setTimeZone(QTimeZone::utc());
            // A two-digit year is read as 19yy: 94 stays 1994, while 37 becomes 1937 and then
            // 2037.
            if (parsed.date().year() < 1970)
                parsed = parsed.addYears(100);
            return parsed;
        }
    }
    return std::nullopt;
}

} // namespace dz::server::httpdate
