/*
 * Pings the server through the given client, one request after another, until one succeeds or the
 * attempts run out. Each failure is logged with its cause, and the loop also stops once the
 * caller's context has died.
 */
#include "ConnectionCheck.h"

#include "ConnectionLog.h"
#include "protocol/AuthProtocol.h"
#include "platform/network/HttpClient.h"

namespace dz {

QCoro::Task<bool> checkServerConnection(IHttpClient *http, QString baseUrl, QPointer<QObject> context)
{
    if (!http)
        co_return false;
    // Remembers whether a context was given at all: a QPointer is null both when it was never set
    // and when its object has died, and only the second case may stop the loop.
    const bool hadContext = !context.isNull();
    for (int attempt = 1; attempt <= CONNECTION_ATTEMPTS; ++attempt) {
        HttpRequest request;
        request.url = endpointUrl(baseUrl, QString::fromLatin1(AUTH_SERVER_PING_PATH));
        request.timeoutSeconds = CONNECTION_ATTEMPT_SECONDS;
        request.context = context;
        const HttpResponse response = co_await http->send(std::move(request));
        if (response.succeeded())
            co_return true;
        qCInfo(lcConnection).noquote() << QString::fromLatin1("connection check: attempt %1 of %2 failed (%3)")
                                              .arg(attempt)
                                              .arg(CONNECTION_ATTEMPTS)
                                              .arg(response.timedOut ? QString::fromLatin1("time limit")
                                                       : response.completed
                                                       ? QString::fromLatin1("status %1").arg(response.status)
                                                       : QString::fromLatin1("no response"));
        // Nobody is left to use the answer, so no further attempt is sent.
        if (hadContext && context.isNull())
            co_return false;
    }
    qCInfo(lcConnection) << "connection check: server unreachable";
    co_return false;
}

} // namespace dz
