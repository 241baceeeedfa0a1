#pragma once
#include "platform/system/ITaskRunner.h"

#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <deque>

namespace dz {

// ITaskRunner on a QThreadPool of its own. Queues are kept on the main loop:
// the next job of a queue starts when the one before it has handed back.
// Destroying the runner waits for the jobs running and then runs every job
// still queued, so no write is lost at exit (their `done` is not called).
class ThreadPoolTaskRunner : public QObject, public ITaskRunner {
public:
    explicit ThreadPoolTaskRunner(int threads = 2, QObject *parent = nullptr);
    ~ThreadPoolTaskRunner() override;

    void post(std::function<void()> work, std::function<void()> done, const QString &queue = {}) override;

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> done;
    };
    void launch(Job job, const QString &queue);
    void finished(const QString &queue);

    QThreadPool m_pool;
    // Per queue: the jobs waiting behind the one that runs (a queue is present while one runs).
    QHash<QString, std::deque<Job>> m_waiting;
};

} // namespace dz
