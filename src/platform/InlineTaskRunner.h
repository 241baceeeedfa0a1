#pragma once
#include "ITaskRunner.h"

namespace dz {

// Runs every job at once on the calling thread: for tests on the virtual clock,
// where results must be there without waiting on another thread.
class InlineTaskRunner : public ITaskRunner {
public:
    void post(std::function<void()> work, std::function<void()> done, const QString &queue = {}) override;
};

} // namespace dz
