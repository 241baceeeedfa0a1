#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace dz {

// Shows one notification on the desktop now. Emits activated() with the
// notification's identifier when the user opens it.
class INotificationPresenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Whether a notification daemon answers at all.
    virtual QCoro::Task<bool> IsReachable() = 0;
    virtual QCoro::Task<bool> Show(QString identifier, QString title, QString body) = 0;

signals:
    void activated(const QString &identifier);
    // The daemon closed it (expired, dismissed or opened).
    void closed(const QString &identifier);
};

} // namespace dz
