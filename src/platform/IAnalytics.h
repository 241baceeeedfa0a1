#pragma once
#include <QString>
#include <QVariantMap>

namespace dz {

// The analytics event sink: an event name with its named parameters.
class IAnalytics {
public:
    virtual ~IAnalytics() = default;
    virtual void LogEvent(const QString &name, const QVariantMap &parameters) = 0;
};

} // namespace dz
