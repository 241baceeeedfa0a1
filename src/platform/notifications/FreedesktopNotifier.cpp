/*
 * Sends notifications over the session bus and turns the daemon's signals back into activated()
 * and closed(). Show() connects the signals, sends Notify and files our identifier in m_shown
 * under the id the daemon answers with; the two slots look that id up. A close signal can arrive
 * before the answer, so its id waits in m_closedEarly until Show() picks it up.
 */
#include "platform/notifications/FreedesktopNotifier.h"
#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>

namespace dz {

namespace {

const QString IFACE = QStringLiteral("org.freedesktop.Notifications");
// A daemon that stays silent holds a caller for at most five seconds per call; the call then ends
// with an error message instead of a reply.
constexpr int CALL_TIMEOUT_MS = 5000;

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QString appName, QString icon, QObject *parent)
    : INotificationPresenter(parent), m_appName(std::move(appName)), m_icon(std::move(icon))
{ }

QString FreedesktopNotifier::findAppIcon()
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {dir + QStringLiteral("/../share/icons/hicolor/scalable/apps/duzuzuda.svg"),
                                     dir + QStringLiteral("/duzuzuda.svg")}) {
        // The canonical path drops the "..": a binary in /usr/bin gives
        // /usr/share/icons/hicolor/scalable/apps/duzuzuda.svg.
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).canonicalFilePath();
    }
    return QStringLiteral("duzuzuda");
}

bool FreedesktopNotifier::connectSignals()
{
    // Once connected, later calls end here; after a failure the next Show() tries again.
    if (m_connected)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    m_connected =
        bus.connect(SERVICE, PATH, IFACE, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus.connect(SERVICE, PATH, IFACE, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    return m_connected;
}

QCoro::Task<bool> FreedesktopNotifier::IsReachable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // Asking for the server information also starts a daemon that the bus activates on demand.
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, IFACE, QStringLiteral("GetServerInformation"));
    const QDBusMessage reply = co_await bus.asyncCall(call, CALL_TIMEOUT_MS);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<bool> FreedesktopNotifier::Show(QString identifier, QString title, QString body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // Must come before Notify is sent, or a notification closed at once would go unnoticed.
    connectSignals();
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, IFACE, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("duzuzuda"));
    // The types must match Notify's signature, hence uint(0), which replaces no earlier
    // notification, and int(-1), which leaves the expiry to the daemon.
    call << m_appName << uint(0) << m_icon << title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << int(-1);
    // The reply may come after this notifier is gone (its service shut down meanwhile).
    const QPointer<FreedesktopNotifier> self(this);
    const QDBusMessage reply = co_await bus.asyncCall(call, CALL_TIMEOUT_MS);
    if (!self)
        co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCCritical(lcPlatform).noquote() << "[Notifications] the notification daemon refused" << identifier << ":"
                                         << reply.errorMessage();
        co_return false;
    }
    const uint id = reply.arguments().constFirst().toUInt();
    // Already closed, so it must not enter m_shown, where no later signal would remove it. It was
    // still shown, so the result is true.
    if (m_closedEarly.remove(id)) {
        emit closed(identifier);
        co_return true;
    }
    m_shown.insert(id, identifier);
    co_return true;
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    const auto it = m_shown.constFind(id);
    if (it == m_shown.constEnd() || action != QLatin1String("default"))
        return;
    // The entry stays in m_shown, because onClosed() needs it. The copy keeps the identifier valid
    // if a slot changes the hash.
    const QString identifier = it.value();
    qCInfo(lcPlatform).noquote() << "[Notifications] opened" << identifier;
    emit activated(identifier);
}

void FreedesktopNotifier::onClosed(uint id, uint)
{
    // take() gives an empty string for an unknown id, so identifiers passed to Show() must not be
    // empty.
    const QString identifier = m_shown.take(id);
    if (!identifier.isEmpty()) {
        emit closed(identifier);
        return;
    }
    // Perhaps one of ours whose Notify answer is still on its way; kept only a short while.
    if (m_closedEarly.size() >= 64)
        m_closedEarly.clear();
    m_closedEarly.insert(id);
}

} // namespace dz
