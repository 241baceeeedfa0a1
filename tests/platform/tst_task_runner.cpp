/*
 * Checks the promises task runners make to their callers: a job's result comes back on the main
 * loop, jobs posted under one queue name keep their order, and jobs still queued are run when the
 * runner is destroyed. The first is checked for both the thread pool and the inline runner, the
 * other two for the pool alone. Jobs run on pool threads, while hand-backs need the main thread's
 * event loop to be running.
 */
#include "platform/system/InlineTaskRunner.h"
#include "platform/system/ThreadPoolTaskRunner.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QMutex>
#include <QTimer>
#include <QTest>
#include <QThread>
#include <memory>

using dz::ITaskRunner;

class TestTaskRunner : public QObject {
    Q_OBJECT
private slots:
    void resultComesBackOnTheMainLoop_data()
    {
        QTest::addColumn<bool>("pool");
        QTest::newRow("thread pool") << true;
        QTest::newRow("inline") << false;
    }
    void resultComesBackOnTheMainLoop()
    {
        QFETCH(bool, pool);
        std::unique_ptr<ITaskRunner> runner = pool ? std::unique_ptr<ITaskRunner>(new dz::ThreadPoolTaskRunner)
                                                   : std::unique_ptr<ITaskRunner>(new dz::InlineTaskRunner);
        QThread *main = QThread::currentThread();
        // Runner and thread are parameters, not captures, because parameters are kept in the
        // coroutine's frame while captures live in the lambda object.
        const auto run = [](ITaskRunner &runner, QThread *main) -> QCoro::Task<std::pair<bool, bool>> {
            const bool workedAway =
                co_await dz::offMainLoop(runner, [main] { return QThread::currentThread() != main; });
            co_return std::pair{workedAway, QThread::currentThread() == main};
        };
        const auto [workedAway, resumedOnMain] = QCoro::waitFor(run(*runner, main));
        // The pool has to run the job on another thread and the inline runner on this one, so the
        // expected value is the row's own flag.
        QCOMPARE(workedAway, pool);
        QVERIFY(resumedOnMain);
    }

    void jobsOfOneQueueRunInOrder()
    {
        // Four threads could run the jobs side by side; the shared queue name is what keeps them
        // in order.
        dz::ThreadPoolTaskRunner runner(4);
        QMutex mutex;
        QList<int> order;
        QList<int> handedBack;
        constexpr int jobs = 200;
        QEventLoop loop;
        for (int i = 0; i < jobs; ++i)
            runner.post(
                [&, i] {
                    // order is filled on pool threads and so is locked; handedBack needs no lock,
                    // as hand-backs run on the main thread.
                    QMutexLocker lock(&mutex);
                    order.append(i);
                },
                [&, i] {
                    handedBack.append(i);
                    if (handedBack.size() == jobs)
                        loop.quit();
                },
                QStringLiteral("/data/appdata.json"));
        QTimer::singleShot(10000, &loop, &QEventLoop::quit); // a hang fails below instead of blocking
        loop.exec();
        QCOMPARE(handedBack.size(), jobs);
        QList<int> expected;
        for (int i = 0; i < jobs; ++i)
            expected.append(i);
        QCOMPARE(order, expected);
        QCOMPARE(handedBack, expected);
    }

    void jobsStillQueuedRunWhenTheRunnerGoes()
    {
        QMutex mutex;
        QList<int> ran;
        int handedBack = 0;
        {
            // Leaving this block destroys the runner, which finishes the queued jobs first, so ran
            // can be read afterwards without the lock.
            dz::ThreadPoolTaskRunner runner;
            for (int i = 0; i < 20; ++i)
                runner.post(
                    [&, i] {
                        QMutexLocker lock(&mutex);
                        ran.append(i);
                    },
                    [&] { ++handedBack; }, QStringLiteral("settings"));
        }
        QCOMPARE(ran.size(), 20);
        for (int i = 0; i < ran.size(); ++i)
            QCOMPARE(ran[i], i);
        // No event loop ran while the runner lived, so the jobs were done but none was handed
        // back.
        QCOMPARE(handedBack, 0);
    }
};

QTEST_GUILESS_MAIN(TestTaskRunner)
#include "tst_task_runner.moc"
