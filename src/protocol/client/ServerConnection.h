#pragma once
#include "core/FrameLoop.h"
#include "platform/network/HttpClient.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

namespace dz {

// Whether the account-and-catalogue server can be reached, learnt from the replies to every
// request sent to it: it stands between the managers and the HTTP client and looks at what
// comes back. While the server is out of reach it asks "/ping" again now and then, so the
// state comes back to reachable by itself once the server answers.
class ServerConnection : public QObject, public IHttpClient {
    Q_OBJECT
public:
    enum class State {
        Unknown, // nothing sent yet
        Reachable, // the last request to the server was answered
        NoNetwork, // the device has no network (or runs offline)
        AddressNotFound, // the server's name does not resolve, though the network is there
        NotAnswering, // refused, timed out or cut off at the server's address
    };
    Q_ENUM(State)

    static constexpr double RECHECK_SECONDS = 15.0;

    // hasNetwork: whether the device has a network to use (default: assume it has).
    ServerConnection(IHttpClient *http, QString serverUrl, FrameLoop *frames, std::function<bool()> hasNetwork = {},
                     QObject *parent = nullptr);
    ~ServerConnection() override;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    State state() const { return m_state; }
    // One calm line for the state; empty while the server answers (or before any request).
    QString text() const;
    // Whether a network interface other than loopback is up with an address.
    static bool systemHasNetwork();

signals:
    void stateChanged();

private:
    void observe(const QUrl &url, const HttpResponse &response);
    bool isServer(const QUrl &url) const;
    void setState(State state);
    void onFrame();
    QCoro::Task<> recheck();

    IHttpClient *m_http;
    QString m_serverUrl;
    QUrl m_server;
    FrameLoop *m_frames;
    std::function<bool()> m_hasNetwork;
    FrameLoop::Alarm m_alarm;
    double m_recheckAt = -1;
    bool m_checking = false;
    State m_state = State::Unknown;
};

} // namespace dz
