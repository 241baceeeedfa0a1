#pragma once
#include "IAnalytics.h"

namespace dz {

// No analytics service on this platform: every event is written to the log at info level.
class LoggingAnalytics : public IAnalytics {
public:
    void LogEvent(const QString &name, const QVariantMap &parameters) override;
};

} // namespace dz
