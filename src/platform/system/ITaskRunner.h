#pragma once
#include <QString>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace dz {

// Work that must not hold up the main loop (parsing, large file writes) runs
// through this, and its end is handed back to the main loop.
class ITaskRunner {
public:
    virtual ~ITaskRunner() = default;
    // Runs `work` away from the main loop, then `done` on the main loop. Jobs that
    // name the same `queue` (a file path, say) run one after another in the order
    // posted; jobs without one may run side by side. Work touches no state of the
    // main loop: it gets its inputs by value and returns its result through `done`.
    virtual void post(std::function<void()> work, std::function<void()> done, const QString &queue = {}) = 0;
};

// auto job = offMainLoop(runner, [..] { return result; }); Result r = co_await job;
// the result of `work`, run through the runner (the awaiter is named: g++ 12 can
// destroy a temporary of the co_await expression twice). The awaiting coroutine resumes on the main loop; its owner
// may have gone meanwhile, so check it (a QPointer) after the co_await.
template<typename Work>
auto offMainLoop(ITaskRunner &runner, Work work, QString queue = {})
{
    using Result = std::invoke_result_t<Work &>;
    static_assert(!std::is_void_v<Result>, "the work returns its result");
    struct State {
        std::optional<Result> result;
        std::coroutine_handle<> handle;
        bool finished = false;
        bool suspended = false;
    };
    struct Awaiter {
        ITaskRunner &runner;
        Work work;
        QString queue;
        std::shared_ptr<State> state = std::make_shared<State>();

        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> h)
        {
            const std::shared_ptr<State> s = state;
            s->handle = h;
            runner.post([s, work = std::move(work)]() mutable { s->result.emplace(work()); },
                        [s] {
                            s->finished = true;
                            if (s->suspended)
                                s->handle.resume();
                        },
                        queue);
            // A runner that works at once has finished already: go on without suspending.
            if (s->finished)
                return false;
            s->suspended = true;
            return true;
        }
        Result await_resume() { return std::move(*state->result); }
    };
    return Awaiter{runner, std::move(work), std::move(queue)};
}

} // namespace dz
