#pragma once
#include "core/IManager.h"
#include "platform/system/IHealthStore.h"

#include <QDateTime>
#include <QObject>
#include <functional>

namespace dz {

// The link to the device's health store: whether the app may record mindful sessions, the
// request for that permission (from the account panel), and the recording of one session.
// Where the platform has no health store, the status stays 0 and nothing is ever recorded.
class HealthKitManager : public QObject, public IManager {
    Q_OBJECT
    Q_INTERFACES(dz::IManager)
    Q_PROPERTY(int status READ Status NOTIFY statusChanged)
public:
    static inline HealthKitManager *Instance = nullptr;
    static inline const QString MindfulSessionType = QStringLiteral("HKCategoryTypeIdentifierMindfulSession");

    explicit HealthKitManager(IHealthStore *store, QObject *parent = nullptr);
    ~HealthKitManager() override;

    QCoro::Task<bool> Initialize() override;

    // 0 not determined, 1 sharing denied, 2 sharing authorised.
    int Status() const;
    void EnableHealthKit(std::function<void(bool)> handler);
    void WriteMindfulTime(const QDateTime &startTime, const QDateTime &endTime,
                          std::function<void(bool, IHealthStore::Error)> handler);

signals:
    void statusChanged();

private:
    IHealthStore *m_store;
};

} // namespace dz
