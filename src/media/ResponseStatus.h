#pragma once
#include "platform/HttpClient.h"

namespace dz {

// The status code read from the response's "STATUS" line ("HTTP/1.1 304 Not Modified"); 0 without one.
inline int responseStatusCode(const HttpResponse &response)
{
    const auto line = response.header(QStringLiteral("STATUS"));
    if (!line)
        return 0;
    const QStringList parts = line->split(QLatin1Char(' '));
    if (parts.size() < 3)
        return 0;
    bool ok = false;
    const int code = parts.at(1).toInt(&ok, 10);
    return ok ? code : 0;
}

} // namespace dz
