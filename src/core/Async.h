#pragma once
#include "FrameLoop.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// Small compositions of asynchronous operations (QCoro::Task). An operation
// "fails" by throwing from its coroutine; sequence is plain co_await.
namespace dz {

class TimeoutError : public std::runtime_error {
public:
    TimeoutError() : std::runtime_error("time limit reached") { }
};

namespace detail {

// One-shot latch that a coroutine can await; set() resumes the waiter once.
struct Latch {
    bool done = false;
    std::coroutine_handle<> waiter;
    void set()
    {
        if (done)
            return;
        done = true;
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
    auto wait()
    {
        struct Awaiter {
            Latch *latch;
            bool await_ready() const noexcept { return latch->done; }
            void await_suspend(std::coroutine_handle<> h) noexcept { latch->waiter = h; }
            void await_resume() const noexcept { }
        };
        return Awaiter{this};
    }
};

template<typename T>
struct MergeState {
    Latch latch;
    std::size_t remaining = 0;
    std::exception_ptr error;
    std::vector<std::optional<T>> results;
};

template<typename T>
QCoro::Task<> mergeDriver(std::shared_ptr<MergeState<T>> state, QCoro::Task<T> task, std::size_t index)
{
    try {
        T value = co_await std::move(task);
        if (state->latch.done)
            co_return;
        state->results[index] = std::move(value);
        if (--state->remaining == 0)
            state->latch.set();
    } catch (...) {
        if (state->latch.done)
            co_return;
        state->error = std::current_exception();
        state->latch.set();
    }
}

} // namespace detail

// Merge: completes with every value once all have completed, or fails with the
// first error, after which the others are no longer listened to.
template<typename T>
QCoro::Task<std::vector<T>> whenAll(std::vector<QCoro::Task<T>> tasks)
{
    auto state = std::make_shared<detail::MergeState<T>>();
    state->remaining = tasks.size();
    state->results.resize(tasks.size());
    if (tasks.empty())
        state->latch.done = true;
    std::vector<QCoro::Task<>> drivers;
    drivers.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i)
        drivers.push_back(detail::mergeDriver<T>(state, std::move(tasks[i]), i));
    co_await state->latch.wait();
    if (state->error)
        std::rethrow_exception(state->error);
    std::vector<T> out;
    out.reserve(state->results.size());
    for (auto &r : state->results)
        out.push_back(std::move(*r));
    co_return out;
}

namespace detail {
template<typename T>
struct RaceState {
    Latch latch;
    std::optional<T> value;
    std::exception_ptr error;
    bool timedOut = false;
};

template<typename T>
QCoro::Task<> raceDriver(std::shared_ptr<RaceState<T>> state, QCoro::Task<T> task)
{
    try {
        T value = co_await std::move(task);
        if (!state->latch.done) {
            state->value = std::move(value);
            state->latch.set();
        }
    } catch (...) {
        if (!state->latch.done) {
            state->error = std::current_exception();
            state->latch.set();
        }
    }
}
} // namespace detail

// Time limit on the frame clock: fails with TimeoutError when `seconds` of real
// time pass first on `loop`. The operation itself is abandoned (its result is dropped).
template<typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, double seconds, FrameLoop *loop)
{
    Q_ASSERT_X(loop, "withTimeout", "a time limit needs the frame loop it counts on");
    auto state = std::make_shared<detail::RaceState<T>>();
    auto driver = detail::raceDriver<T>(state, std::move(task));
    QObject guard;
    FrameLoop::Hold hold;
    if (!state->latch.done) {
        hold.reset(loop);
        const double deadline = loop->realtime() + seconds;
        QObject::connect(loop, &FrameLoop::frame, &guard, [state, loop, deadline] {
            if (!state->latch.done && loop->realtime() + 1e-9 >= deadline) {
                state->timedOut = true;
                state->latch.set();
            }
        });
    }
    co_await state->latch.wait();
    if (state->timedOut)
        throw TimeoutError();
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(*state->value);
}

// Fallback: when the operation fails, replace its error by another operation.
template<typename T>
QCoro::Task<T> fallback(QCoro::Task<T> task, std::function<QCoro::Task<T>(std::exception_ptr)> other)
{
    std::exception_ptr error;
    try {
        co_return co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return co_await other(error);
}

// Retry: start a fresh attempt after each failure, up to `attempts` in all,
// with no pause; the last failure is passed on.
template<typename T>
QCoro::Task<T> retry(std::function<QCoro::Task<T>()> attempt, int attempts)
{
    std::exception_ptr last;
    for (int i = 0; i < attempts; ++i) {
        try {
            co_return co_await attempt();
        } catch (...) {
            last = std::current_exception();
        }
    }
    if (!last)
        throw std::runtime_error("retry with no attempts");
    std::rethrow_exception(last);
}

} // namespace dz
