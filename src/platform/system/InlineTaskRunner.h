#pragma once
#include "platform/system/ITaskRunner.h"

namespace dz {

// Runs every job at once on the calling thread: for tests on the virtual clock,
// where results must be there without waiting on another thread, and for a
// caller given no runner.
class InlineTaskRunner : public ITaskRunner {
public:
    void post(std::function<void()> work, std::function<void()> done, const QString & = {}) override
    {
        work();
        if (done)
            done();
    }
};

} // namespace dz
