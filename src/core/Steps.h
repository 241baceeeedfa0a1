#pragma once
#include <coroutine>
#include <exception>
#include <type_traits>

namespace dz {

// A step sequence: a fire-and-forget coroutine on the main loop that runs in
// steps separated by waits (see Waits.h). The caller starts it and does not
// wait for it. When the context object of a wait is destroyed while the
// sequence is suspended there, the whole sequence is destroyed (its locals
// are destructed) and it never resumes.
class Steps {
public:
    struct promise_type {
        Steps get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept { }
        void unhandled_exception() noexcept;
    };
};

template<typename Promise>
inline constexpr bool isStepsPromise = std::is_same_v<Promise, Steps::promise_type>;

} // namespace dz
