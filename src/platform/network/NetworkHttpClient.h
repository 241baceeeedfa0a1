#pragma once
#include "platform/network/HttpClient.h"

#include <QNetworkAccessManager>
#include <QObject>

namespace dz {

// IHttpClient on QNetworkAccessManager, asynchronous on the main loop.
// - TLS verification stays on; a redirect is followed only to an address the
//   client would fetch itself, and never from https down to http.
// - An address that is not https is refused unless its host is loopback, so the
//   bundled server runs locally over http and nothing else travels in the clear.
// - Offline, every network request is refused at once, as with no network;
//   file URLs are read in either case.
// - A request that sets no time bound of its own gets the default limits, so a server
//   that answers slowly for ever cannot hold it for ever.
class NetworkHttpClient : public QObject, public IHttpClient {
    Q_OBJECT
public:
    explicit NetworkHttpClient(bool offline = false, QObject *parent = nullptr);

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    void setOffline(bool offline) { m_offline = offline; }
    void setDefaultLimits(const HttpDefaultLimits &limits) { m_defaults = limits; }
    bool isOffline() const { return m_offline; }

private:
    // Both are awaited by send(), whose frame owns the request.
    QCoro::Task<HttpResponse> readFile(const HttpRequest &request);
    QCoro::Task<HttpResponse> fetch(const HttpRequest &request);

    QNetworkAccessManager m_network;
    bool m_offline = false;
    HttpDefaultLimits m_defaults;
};

} // namespace dz
