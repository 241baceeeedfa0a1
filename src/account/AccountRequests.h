#pragma once
#include "protocol/AuthProtocol.h"
#include "protocol/Message.h"
#include "platform/network/HttpClient.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace dz {

// Requests to the account server and the reading of their replies, with the log
// lines that go with them. Only an endpoint's name reaches the log: the password
// change path carries a reset identifier, and headers and forms carry secrets.
class AccountRequests {
public:
    using Form = QList<QPair<QString, QString>>;
    // Told of every finished request: the endpoint ("/logout", "/changePassword")
    // and whether it succeeded.
    using Finished = std::function<void(const QString &endpoint, bool succeeded)>;

    // Transfers end early when `context` dies, and `finished` is then not called.
    AccountRequests(IHttpClient *http, QString serverUrl, QObject *context, Finished finished);

    QCoro::Task<HttpResponse> send(HttpRequest::Method method, QString path, HeaderList headers, Form form = {});

    // The Message of a succeeded reply; absent after a failed request or for a body
    // that is no JSON object. A refusal (status not ok) is logged.
    static std::optional<Message> readMessage(const HttpResponse &response, const char *path);
    // A header an ok reply must carry; absent, and logged, when the reply lacks it.
    // An empty value is a value.
    static std::optional<QString> requiredHeader(const HttpResponse &response, const char *header, const char *path);

private:
    IHttpClient *m_http;
    QString m_serverUrl;
    QPointer<QObject> m_context;
    Finished m_finished;
};

} // namespace dz
