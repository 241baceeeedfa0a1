#pragma once
#include "platform/notifications/INotificationPresenter.h"

#include <QHash>
#include <QSet>

namespace dz {

// Shows notifications through the desktop's notification daemon
// (org.freedesktop.Notifications on the session bus) with the app's name and
// icon; opening one ("default" action) emits activated().
class FreedesktopNotifier : public INotificationPresenter {
    Q_OBJECT
public:
    static inline const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString PATH = QStringLiteral("/org/freedesktop/Notifications");

    // `icon`: an icon name of the theme or the path of a picture file.
    explicit FreedesktopNotifier(QString appName, QString icon, QObject *parent = nullptr);

    QCoro::Task<bool> IsReachable() override;
    QCoro::Task<bool> Show(QString identifier, QString title, QString body) override;

    // The app's icon: the installed one, else one beside the binary, else the theme name.
    static QString findAppIcon();

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    bool connectSignals();

    QString m_appName;
    QString m_icon;
    bool m_connected = false;
    QHash<uint, QString> m_shown; // daemon id -> our identifier
    // Daemon ids closed before the answer to Notify was handled: the signal can overtake the
    // reply on the way to us.
    QSet<uint> m_closedEarly;
};

} // namespace dz
