/*
 * Carries a wait from co_await to its end. A wait not already satisfied takes a hold on the frame
 * loop, which keeps real-time frames coming, and listens to one of the loop's two frame signals.
 * The tick that satisfies it resumes the coroutine; losing the context or the loop cancels it
 * instead. Both ways disconnect first, so a wait ends once.
 */
#include "Waits.h"
#include "CoreLog.h"

namespace dz {

void Steps::promise_type::unhandled_exception() noexcept
{
    // Rethrown to learn its type. The error goes no further than the log, and the sequence ends
    // there.
    try {
        throw;
    } catch (const std::exception &e) {
        qCCritical(lcCore) << "step sequence failed:" << e.what();
    } catch (...) {
        qCCritical(lcCore) << "step sequence failed with an unknown error";
    }
}

FrameWait::FrameWait(QObject *context, Kind kind, double seconds, std::function<bool()> pred, FrameLoop *loop)
    : m_context(context), m_loop(loop), m_kind(kind), m_seconds(seconds), m_pred(std::move(pred))
{
    Q_ASSERT_X(m_loop, "FrameWait", "a wait needs the frame loop it waits on");
    // Counted from construction: 1.5 seconds asked for at realtime 10.0 is due at 11.5.
    if (m_loop)
        m_deadline = m_loop->realtime() + m_seconds;
}

FrameWait::~FrameWait()
{
    disconnectAll();
}

bool FrameWait::await_ready() const
{
    switch (m_kind) {
    case Kind::Until:
        return m_pred && m_pred();
    case Kind::Seconds:
        return m_seconds <= 0.0;
    default:
        return false;
    }
}

void FrameWait::suspend()
{
    if (!m_context || !m_loop) {
        // Context already gone: the sequence must not go on.
        cancel();
        return;
    }
    m_suspended = true;
    m_loop->acquire();
    const auto signal = m_kind == Kind::EndOfFrame ? &FrameLoop::endOfFrame : &FrameLoop::frame;
    m_tick = QObject::connect(m_loop.data(), signal, m_loop.data(), [this] {
        switch (m_kind) {
        case Kind::Seconds:
            // The tolerance accepts a frame whose time lands a rounding error short of the
            // deadline.
            if (m_loop->realtime() + 1e-9 < m_deadline)
                return;
            break;
        case Kind::Until:
            if (!m_pred())
                return;
            break;
        default:
            break;
        }
        fire();
    });
    m_contextGone = QObject::connect(m_context.data(), &QObject::destroyed, m_loop.data(), [this] { cancel(); });
    m_loopGone = QObject::connect(m_loop.data(), &QObject::destroyed, m_context.data(), [this] { cancel(); });
}

void FrameWait::disconnectAll()
{
    QObject::disconnect(m_tick);
    QObject::disconnect(m_contextGone);
    QObject::disconnect(m_loopGone);
    // The destructor comes here again after fire() or cancel(); the flag gives the hold back just
    // once.
    if (m_suspended) {
        m_suspended = false;
        if (m_loop)
            m_loop->release();
    }
}

void FrameWait::fire()
{
    disconnectAll();
    auto h = m_handle;
    m_handle = {};
    h.resume(); // may destroy *this (the frame moves on); touch nothing after
}

void FrameWait::cancel()
{
    disconnectAll();
    auto h = m_handle;
    m_handle = {};
    if (h && m_destroyOnCancel)
        h.destroy(); // destroys *this too
}

} // namespace dz
