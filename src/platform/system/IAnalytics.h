#pragma once
#include <QString>
#include <QVariantMap>

namespace dz {

// Analytics events with their named parameters ("StartMeditation" with "id").
class IAnalytics {
public:
    virtual ~IAnalytics() = default;
    virtual void LogEvent(const QString &name, const QVariantMap &parameters) = 0;
};

// The store's rating prompt.
class IStoreReview {
public:
    virtual ~IStoreReview() = default;
    virtual void RequestReview() = 0;
};

// Lets the app keep running while it is in the background.
class IBackgroundMode {
public:
    virtual ~IBackgroundMode() = default;
    virtual void KeepRunningInBackground() = 0;
};

} // namespace dz
