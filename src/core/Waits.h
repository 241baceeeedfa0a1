#pragma once
#include "FrameLoop.h"
#include "Steps.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <functional>

namespace dz {

// Step waits on the frame loop, each bound to a context object and given the loop
// it waits on (the caller's own, handed down from the composition root or a test):
//   co_await nextFrame(this, loop);
//   co_await endOfFrame(this, loop);
//   co_await waitSeconds(this, 1.5, loop);      // unscaled real time
//   co_await waitUntil(this, [&]{ return ready; }, loop);   // checked once per frame
// If the context (or the loop) is destroyed while waiting, or there is no loop, the
// coroutine is never resumed. A Steps sequence is then destroyed at once; a QCoro::Task
// stays suspended, so use Steps for sequences whose owner may die.
//
// g++ 12 destroys the captures of a lambda temporary written inside a co_await
// expression twice; a predicate that captures anything with a destructor
// (QString, QPointer, shared_ptr) must be a named local before the co_await.
class FrameWait {
public:
    enum class Kind { NextFrame, EndOfFrame, Seconds, Until };

    FrameWait(QObject *context, Kind kind, double seconds, std::function<bool()> pred, FrameLoop *loop);
    FrameWait(const FrameWait &) = delete;
    FrameWait(FrameWait &&) = default;
    ~FrameWait();

    bool await_ready() const;
    template<typename Promise>
    void await_suspend(std::coroutine_handle<Promise> handle)
    {
        m_handle = handle;
        m_destroyOnCancel = isStepsPromise<Promise>;
        suspend();
    }
    void await_resume() const noexcept { }

private:
    void suspend();
    void fire();
    void cancel();
    void disconnectAll();

    QPointer<QObject> m_context;
    QPointer<FrameLoop> m_loop;
    Kind m_kind;
    double m_seconds;
    double m_deadline = 0.0;
    std::function<bool()> m_pred;
    std::coroutine_handle<> m_handle;
    bool m_destroyOnCancel = false;
    bool m_suspended = false;
    QMetaObject::Connection m_tick, m_contextGone, m_loopGone;
};

inline FrameWait nextFrame(QObject *context, FrameLoop *loop)
{
    return FrameWait(context, FrameWait::Kind::NextFrame, 0.0, {}, loop);
}
inline FrameWait endOfFrame(QObject *context, FrameLoop *loop)
{
    return FrameWait(context, FrameWait::Kind::EndOfFrame, 0.0, {}, loop);
}
inline FrameWait waitSeconds(QObject *context, double seconds, FrameLoop *loop)
{
    return FrameWait(context, FrameWait::Kind::Seconds, seconds, {}, loop);
}
inline FrameWait waitUntil(QObject *context, std::function<bool()> pred, FrameLoop *loop)
{
    return FrameWait(context, FrameWait::Kind::Until, 0.0, std::move(pred), loop);
}

} // namespace dz
