/*
 * Writes each event as its name followed by the parameters as compact JSON; noquote() keeps the
 * log from escaping the JSON's quotes.
 */
#include "LoggingAnalytics.h"
#include "PlatformLog.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace dz {

void LoggingAnalytics::LogEvent(const QString &name, const QVariantMap &parameters)
{
    const QByteArray fields = QJsonDocument(QJsonObject::fromVariantMap(parameters)).toJson(QJsonDocument::Compact);
    qCInfo(lcPlatform).noquote() << "analytics event" << name << QString::fromUtf8(fields);
}

} // namespace dz
