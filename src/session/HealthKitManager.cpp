/*
 * Passes permission requests and finished sessions on to a health store that may be null. It keeps
 * no permission state of its own: Status asks the store each time.
 */
#include "HealthKitManager.h"

#include <QPointer>

namespace dz {

HealthKitManager::HealthKitManager(IHealthStore *store, QObject *parent) : QObject(parent), m_store(store)
{ }

HealthKitManager::~HealthKitManager()
{
    releaseSingletonPlace(Instance, this);
}

QCoro::Task<bool> HealthKitManager::Initialize()
{
    takeSingletonPlace(Instance, this);
    co_return true;
}

int HealthKitManager::Status() const
{
    return m_store ? m_store->MindfulSessionStatus() : IHealthStore::NotDetermined;
}

// Without a store the handler is never called, so no caller may depend on an answer.
void HealthKitManager::EnableHealthKit(std::function<void(bool)> handler)
{
    if (!m_store)
        return;
    QPointer<HealthKitManager> self(this);
    m_store->RequestMindfulSessionAuthorization([self, handler = std::move(handler)](bool success) {
        // The answer may come after this manager is gone; then only the signal is dropped and the
        // handler still runs.
        if (self)
            emit self->statusChanged();
        if (handler)
            handler(success);
    });
}

void HealthKitManager::WriteMindfulTime(const QDateTime &startTime, const QDateTime &endTime,
                                        std::function<void(bool, IHealthStore::Error)> handler)
{
    if (m_store)
        m_store->SaveMindfulSession(startTime, endTime, std::move(handler));
}

} // namespace dz
