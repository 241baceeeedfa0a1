#include "SessionHistory.h"

#include "account/model/AccountLog.h"
#include "platform/IDataDirectory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace dz {

namespace {

const QString kFile = QString::fromLatin1(SessionHistory::FILENAME);

QJsonObject toJson(const SessionHistory::Session &s)
{
    return QJsonObject{
        {QStringLiteral("finished"), s.finishedUtc.toString(Qt::ISODate)},
        {QStringLiteral("day"), s.day.toString(Qt::ISODate)},
        {QStringLiteral("meditation"), s.meditationId},
        {QStringLiteral("name"), s.meditationName},
        {QStringLiteral("minutes"), s.minutes},
    };
}

std::optional<SessionHistory::Session> fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    SessionHistory::Session s;
    s.finishedUtc = QDateTime::fromString(o.value(QStringLiteral("finished")).toString(), Qt::ISODate).toUTC();
    s.day = QDate::fromString(o.value(QStringLiteral("day")).toString(), Qt::ISODate);
    s.meditationId = o.value(QStringLiteral("meditation")).toString();
    s.meditationName = o.value(QStringLiteral("name")).toString();
    s.minutes = o.value(QStringLiteral("minutes")).toInteger(-1);
    if (!s.day.isValid() || s.minutes < 0)
        return std::nullopt;
    return s;
}

} // namespace

SessionHistory::SessionHistory(IDataDirectory *dataDir) : m_dataDir(dataDir) { }

QList<SessionHistory::Session> SessionHistory::readFile()
{
    if (!m_dataDir || !m_dataDir->exists(kFile))
        return {};
    const auto bytes = m_dataDir->readBytes(kFile);
    QJsonParseError error{};
    const QJsonDocument doc = bytes ? QJsonDocument::fromJson(*bytes, &error) : QJsonDocument();
    QList<Session> sessions;
    bool readable = bytes && error.error == QJsonParseError::NoError && doc.isObject()
        && doc.object().value(QStringLiteral("sessions")).isArray();
    if (readable) {
        for (const QJsonValue &v : doc.object().value(QStringLiteral("sessions")).toArray()) {
            const auto s = fromJson(v);
            if (!s) {
                readable = false;
                break;
            }
            sessions.append(*s);
        }
    }
    if (readable)
        return sessions;
    // Kept for whoever wants to look at it; the calendar starts again.
    const QString aside = kFile + QStringLiteral(".bad-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (m_dataDir->rename(kFile, aside))
        qCCritical(lcAccount) << "the session history could not be read; moved aside as" << aside;
    else
        qCCritical(lcAccount) << "the session history could not be read nor moved aside";
    return {};
}

void SessionHistory::Load()
{
    m_sessions = readFile();
}

bool SessionHistory::Append(const QString &meditationId, const QString &meditationName, qint64 minutes,
                            const QDateTime &finishedUtc, const QTimeZone &zone)
{
    QList<Session> sessions = readFile();
    Session s;
    s.finishedUtc = finishedUtc.toUTC();
    s.day = finishedUtc.toTimeZone(zone).date();
    s.meditationId = meditationId;
    s.meditationName = meditationName;
    s.minutes = std::max<qint64>(0, minutes);
    sessions.append(s);
    m_sessions = sessions;

    QJsonArray list;
    for (const Session &each : std::as_const(m_sessions))
        list.append(toJson(each));
    const QJsonObject root{{QStringLiteral("version"), 1}, {QStringLiteral("sessions"), list}};
    if (!m_dataDir || !m_dataDir->writeBytes(kFile, QJsonDocument(root).toJson(QJsonDocument::Compact))) {
        qCCritical(lcAccount) << "could not write the session history; this session is kept in memory only";
        return false;
    }
    return true;
}

QList<int> SessionHistory::DaysMeditated(int year, int month) const
{
    QSet<int> days;
    for (const Session &s : m_sessions)
        if (s.day.year() == year && s.day.month() == month)
            days.insert(s.day.day());
    QList<int> out(days.begin(), days.end());
    std::sort(out.begin(), out.end());
    return out;
}

qint64 SessionHistory::MinutesInMonth(int year, int month) const
{
    qint64 total = 0;
    for (const Session &s : m_sessions)
        if (s.day.year() == year && s.day.month() == month)
            total += s.minutes;
    return total;
}

} // namespace dz
