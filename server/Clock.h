#pragma once
#include <QDateTime>
#include <functional>

namespace dz::server {

// Seconds since 1970-01-01 UTC. The server reads time only through this, so tests can
// move it (token expiry, reset ids, sign-in throttling) without waiting.
using Clock = std::function<qint64()>;

inline Clock systemClock()
{
    return [] { return QDateTime::currentSecsSinceEpoch(); };
}

} // namespace dz::server
