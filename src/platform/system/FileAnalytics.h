#pragma once
#include "platform/system/IAnalytics.h"

#include <QString>

namespace dz {

// Analytics that never leave the device: each event is one JSON line appended
// to "analytics.jsonl" in the data directory. A line is written with one write
// and flushed; a torn last line from a crash is closed before the next one, so
// every complete line stays readable.
class FileAnalytics : public IAnalytics {
public:
    static inline const QString ANALYTICS_FILENAME = QStringLiteral("analytics.jsonl");

    explicit FileAnalytics(QString dataDirectory);
    void LogEvent(const QString &name, const QVariantMap &parameters) override;
    QString filePath() const { return m_path; }

private:
    QString m_path;
};

// No store on a desktop: the request is logged once at info level and counted
// as a "StoreReviewRequested" event in the analytics log.
class LoggedStoreReview : public IStoreReview {
public:
    explicit LoggedStoreReview(IAnalytics *analytics) : m_analytics(analytics) { }
    void RequestReview() override;

private:
    IAnalytics *m_analytics;
    bool m_logged = false;
};

// A desktop app keeps running in the background anyway.
class DesktopBackgroundMode : public IBackgroundMode {
public:
    void KeepRunningInBackground() override { }
};

} // namespace dz
