/*
 * Runs the work and then any done callback before post() returns.
 */
#include "InlineTaskRunner.h"

namespace dz {

void InlineTaskRunner::post(std::function<void()> work, std::function<void()> done, const QString &)
{
    work();
    if (done)
        done();
}

} // namespace dz
