/*
 * Runs work on pool threads and queues each completion back to the runner's own thread. The
 * waiting lists have no lock, so post() must be called on that thread too. A job in a named queue
 * starts at once when the queue is idle; otherwise it waits until finished() launches it.
 */
#include "platform/system/ThreadPoolTaskRunner.h"

namespace dz {

ThreadPoolTaskRunner::ThreadPoolTaskRunner(int threads, QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(std::max(1, threads));
}

ThreadPoolTaskRunner::~ThreadPoolTaskRunner()
{
    // Once the pool is idle, the leftover jobs can run here, one after another in queue order.
    m_pool.waitForDone();
    for (auto &waiting : m_waiting)
        for (Job &job : waiting)
            job.work();
}

void ThreadPoolTaskRunner::post(std::function<void()> work, std::function<void()> done, const QString &queue)
{
    Job job{std::move(work), std::move(done)};
    if (!queue.isEmpty()) {
        auto it = m_waiting.find(queue);
        if (it != m_waiting.end()) {
            it->push_back(std::move(job));
            return;
        }
        // The empty entry marks the queue as busy, so the next post to it waits.
        m_waiting.insert(queue, {});
    }
    launch(std::move(job), queue);
}

void ThreadPoolTaskRunner::launch(Job job, const QString &queue)
{
    m_pool.start([this, job = std::move(job), queue]() mutable {
        job.work();
        // Back on the main loop; dropped by Qt when the runner is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(job.done), queue] {
                if (done)
                    done();
                finished(queue);
            },
            Qt::QueuedConnection);
    });
}

void ThreadPoolTaskRunner::finished(const QString &queue)
{
    if (queue.isEmpty())
        return;
    auto it = m_waiting.find(queue);
    if (it == m_waiting.end())
        return;
    if (it->empty()) {
        m_waiting.erase(it);
        return;
    }
    Job next = std::move(it->front());
    it->pop_front();
    launch(std::move(next), queue);
}

} // namespace dz
