/*
 * Forwards requests to the wrapped HTTP client and derives the server's state from the replies.
 * send hands each reply to observe, which ignores other hosts and passes the rest to setState. A
 * failure there sets a time for the next check; onFrame waits for that time and starts recheck,
 * whose pings go through send again and so update the same state.
 */
#include "ServerConnection.h"

#include "ConnectionCheck.h"
#include "ConnectionLog.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>

namespace dz {

ServerConnection::ServerConnection(IHttpClient *http, QString serverUrl, FrameLoop *frames,
                                   std::function<bool()> hasNetwork, QObject *parent)
    : QObject(parent), m_http(http), m_serverUrl(std::move(serverUrl)), m_server(m_serverUrl), m_frames(frames),
      m_hasNetwork(std::move(hasNetwork)), m_alarm(frames)
{
    if (m_frames)
        connect(m_frames, &FrameLoop::frame, this, &ServerConnection::onFrame);
}

ServerConnection::~ServerConnection() = default;

QCoro::Task<HttpResponse> ServerConnection::send(HttpRequest request)
{
    // Copied first, because the request is moved into the client and observe still needs the
    // address afterwards.
    const QUrl url = request.url;
    QPointer<ServerConnection> self(this);
    if (!m_http) {
        HttpResponse none;
        none.error = QStringLiteral("no HTTP client");
        co_return none;
    }
    HttpResponse response = co_await m_http->send(std::move(request));
    // This object may be destroyed during the wait; the caller still gets its response.
    if (self)
        self->observe(url, response);
    co_return response;
}

bool ServerConnection::isServer(const QUrl &url) const
{
    // Missing ports are filled in by scheme, so an https address without a port matches the same
    // one with :443.
    return url.scheme().compare(m_server.scheme(), Qt::CaseInsensitive) == 0 &&
        url.host().compare(m_server.host(), Qt::CaseInsensitive) == 0 &&
        url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
        m_server.port(m_server.scheme() == QLatin1String("https") ? 443 : 80);
}

void ServerConnection::observe(const QUrl &url, const HttpResponse &response)
{
    if (!isServer(url))
        return;
    // An error status counts as reachable too, and so does a reply that was too large: in both
    // cases the server answered.
    if (response.completed || response.tooLarge) {
        setState(State::Reachable);
        return;
    }
    const QHostAddress host(m_server.host());
    // A server on this device needs no network, so m_hasNetwork is not asked about it.
    const bool loopback = host.isLoopback() || m_server.host() == QLatin1String("localhost");
    if (response.unreached == HttpResponse::Unreached::NoNetwork || (!loopback && m_hasNetwork && !m_hasNetwork()))
        setState(State::NoNetwork);
    else if (response.unreached == HttpResponse::Unreached::HostNotFound)
        setState(State::AddressNotFound);
    else
        setState(State::NotAnswering);
}

void ServerConnection::setState(State state)
{
    // Runs before the unchanged-state test below, because repeated failures must also set the next
    // check. A time already set is kept, so frequent failing requests cannot keep postponing it.
    if (state != State::Reachable && state != State::Unknown && m_frames && m_recheckAt < 0) {
        m_recheckAt = m_frames->realtime() + RECHECK_SECONDS;
        m_alarm.at(m_recheckAt);
    }
    if (state == State::Reachable) {
        m_recheckAt = -1;
        m_alarm.cancel();
    }
    if (m_state == state)
        return;
    qCInfo(lcConnection) << "server connection:" << state;
    m_state = state;
    emit stateChanged();
}

void ServerConnection::onFrame()
{
    // m_checking holds back a new check while one is running, even if a failed ping has already
    // set the next time.
    if (m_recheckAt < 0 || m_checking || m_frames->realtime() < m_recheckAt)
        return;
    // Cleared before the check starts, so that a failed ping can set a new time in setState.
    m_recheckAt = -1;
    recheck();
}

QCoro::Task<> ServerConnection::recheck()
{
    QPointer<ServerConnection> self(this);
    m_checking = true;
    // Through this object, so that the answers move the state; another failure sets the next check.
    const bool answered = co_await checkServerConnection(this, m_serverUrl, this);
    if (!self)
        co_return;
    m_checking = false;
    // Covers a failed check that left no next time set; without it the checks would stop. m_frames
    // is not null here, as only onFrame starts a recheck.
    if (!answered && m_state != State::Reachable && m_recheckAt < 0) {
        m_recheckAt = m_frames->realtime() + RECHECK_SECONDS;
        m_alarm.at(m_recheckAt);
    }
}

QString ServerConnection::text() const
{
    switch (m_state) {
    case State::NoNetwork:
        return QStringLiteral("You are offline. Sessions on this device still play.");
    case State::AddressNotFound:
        return QStringLiteral("The server %1 cannot be found. Check the server address.").arg(m_server.host());
    case State::NotAnswering:
        return QStringLiteral("The server is not answering. Trying again shortly.");
    case State::Unknown:
    case State::Reachable:
        break;
    }
    return {};
}

bool ServerConnection::systemHasNetwork()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &nic : interfaces) {
        const auto flags = nic.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        // A link-local address, which a device can give itself, does not count as a network.
        for (const QNetworkAddressEntry &entry : nic.addressEntries())
            if (!entry.ip().isLoopback() && !entry.ip().isLinkLocal())
                return true;
    }
    return false;
}

} // namespace dz
