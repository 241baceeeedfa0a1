/*
 * Extracts the numeric status code from a response's status line.
 */
#include "ResponseCode.h"

#include "platform/network/HttpClient.h"

namespace dz {

int ResponseCode(const HttpResponse &response)
{
    const auto line = response.header(QStringLiteral("STATUS"));
    return line ? parseResponseCode(*line) : 0;
}

int parseResponseCode(const QString &line)
{
    const QStringList parts = line.split(QLatin1Char(' '));
    // The reason phrase is required: "HTTP/1.1 200" has two parts and gives 0.
    if (parts.size() < 3)
        return 0;
    bool ok = false;
    const int code = parts.at(1).toInt(&ok, 10);
    return ok ? code : 0;
}

} // namespace dz
