/*
 * Sends one request to the account server, logs a failure under the endpoint's short name and
 * tells the owner how it ended. The reply then goes back to the caller, who reads it with the
 * static helpers; these tell a failed request apart from a refusal by the server.
 */
#include "AccountRequests.h"

#include "account/model/AccountLog.h"

namespace dz {

AccountRequests::AccountRequests(IHttpClient *http, QString serverUrl, QObject *context, Finished finished)
    : m_http(http), m_serverUrl(std::move(serverUrl)), m_context(context), m_finished(std::move(finished))
{ }

QCoro::Task<HttpResponse> AccountRequests::send(HttpRequest::Method method, QString path, HeaderList headers, Form form)
{
    // Keeps the first path segment only: "/changePassword/abc" splits at the slashes into "",
    // "changePassword" and "abc", and parts 0 to 1 give "/changePassword".
    const QString endpoint = path.section(QLatin1Char('/'), 0, 1);
    if (!m_http) {
        HttpResponse none;
        none.error = QString::fromLatin1("no HTTP client");
        co_return none;
    }
    HttpRequest request;
    request.method = method;
    request.url = endpointUrl(m_serverUrl, path);
    request.headers = std::move(headers);
    request.form = std::move(form);
    request.context = m_context;
    const QUrl url = request.url;
    // Only locals from here on: the owner may be gone when the reply comes.
    const QPointer<QObject> context = m_context;
    const Finished finished = m_finished;
    HttpResponse response = co_await m_http->send(std::move(request));
    if (!response.succeeded()) {
        // A time limit is named first, then the status of a completed reply; the client's own
        // error text is used only when neither applies.
        QString reason = response.timedOut ? QString::fromLatin1("time limit")
            : response.completed           ? QString::fromLatin1("status %1").arg(response.status)
                                           : response.error;
        // The client's error text may quote the address, so both its encoded and its display
        // spelling are cut down to the endpoint before logging.
        reason.replace(url.toString(QUrl::FullyEncoded), endpoint);
        reason.replace(url.toDisplayString(), endpoint);
        qCCritical(lcAccount).noquote() << QString::fromLatin1("%1 failed: %2").arg(endpoint, reason);
    }
    if (context && finished)
        finished(endpoint, response.succeeded());
    co_return response;
}

std::optional<Message> AccountRequests::readMessage(const HttpResponse &response, const char *path)
{
    if (!response.succeeded())
        return std::nullopt;
    // A refusal is still returned as a message; only an unreadable body or a failed request gives
    // none.
    auto message = Message::fromBody(response.body);
    if (!message)
        qCCritical(lcAccount) << path << "reply is not a JSON object";
    else if (!message->isOk())
        qCInfo(lcAccount).noquote()
            << QString::fromLatin1("%1 refused: %2").arg(QLatin1String(path), messageStatusName(message->status));
    return message;
}

std::optional<QString> AccountRequests::requiredHeader(const HttpResponse &response, const char *header,
                                                       const char *path)
{
    auto value = response.header(QString::fromLatin1(header));
    if (!value)
        qCCritical(lcAccount) << path << "reply has no" << header << "header";
    return value;
}

} // namespace dz
