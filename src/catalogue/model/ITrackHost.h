#pragma once
#include "ContentAddresses.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace dz {

// What a playable record needs from the catalogue manager: the content
// addresses, the server's audio address of a guided meditation and the offline
// list. The manager attaches one to the records it reads; records without one
// have no addresses and are never kept.
class ITrackHost {
public:
    virtual ~ITrackHost() = default;
    virtual ContentAddresses Addresses() const = 0;
    virtual QCoro::Task<QString> GetMeditationUrl(QString id) = 0;
    virtual bool ShouldCacheMeditation(const QString &id) const = 0;
    virtual void AddMeditationToCacheList(const QString &id) = 0;
    virtual void RemoveMeditationFromCacheList(const QString &id) = 0;
};

} // namespace dz
