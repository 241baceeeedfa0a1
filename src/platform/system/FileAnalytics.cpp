/*
 * Appends analytics events to a local file as compact JSON, one object per line, opening the file
 * anew for each event. Review requests go through the same log. Failures are logged and the event
 * is dropped, so callers never learn of them.
 */
#include "platform/system/FileAnalytics.h"

#include "platform/PlatformLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace dz {

FileAnalytics::FileAnalytics(QString dataDirectory) : m_path(QDir(dataDirectory).filePath(ANALYTICS_FILENAME))
{ }

void FileAnalytics::LogEvent(const QString &name, const QVariantMap &parameters)
{
    QJsonObject event;
    event.insert(QStringLiteral("event"), name);
    event.insert(QStringLiteral("time"), QDateTime::currentSecsSinceEpoch());
    event.insert(QStringLiteral("parameters"), QJsonObject::fromVariantMap(parameters));
    QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    line.append('\n');

    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    // Reading is needed to inspect the last byte; Append still puts the write at the end, wherever
    // the seek left the position.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        qCCritical(lcPlatform) << "Cannot open" << m_path << file.errorString();
        return;
    }
    if (file.size() > 0) {
        // A crash in the middle of the last line left it open: end it first.
        char last = '\n';
        if (file.seek(file.size() - 1) && file.getChar(&last) && last != '\n')
            line.prepend('\n');
    }
    // QFile buffers writes, so a full count alone does not show that the bytes reached the file;
    // flush() brings out late errors.
    if (file.write(line) != line.size() || !file.flush())
        qCCritical(lcPlatform) << "Cannot write" << m_path << file.errorString();
}

void LoggedStoreReview::RequestReview()
{
    if (!m_logged) {
        m_logged = true;
        qCInfo(lcPlatform) << "A store review was requested; there is no store to ask on this platform";
    }
    if (m_analytics)
        m_analytics->LogEvent(QStringLiteral("StoreReviewRequested"), {});
}

} // namespace dz
