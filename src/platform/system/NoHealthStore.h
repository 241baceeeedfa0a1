#pragma once
#include "platform/system/IHealthStore.h"

namespace dz {

// Linux and every platform without a health store: nothing is ever determined, and the
// permission request and the recording do nothing (their callbacks never come).
class NoHealthStore : public IHealthStore {
public:
    int MindfulSessionStatus() const override { return NotDetermined; }
    void RequestMindfulSessionAuthorization(std::function<void(bool)>) override { }
    void SaveMindfulSession(const QDateTime &, const QDateTime &, std::function<void(bool, Error)>) override { }
};

} // namespace dz
