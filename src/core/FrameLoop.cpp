#include "FrameLoop.h"
#include "CoreLog.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace dz {

namespace {
QList<QPointer<FrameLoop>> &liveLoops()
{
    static QList<QPointer<FrameLoop>> loops;
    return loops;
}
} // namespace

FrameLoop::FrameLoop(Mode mode, QObject *parent) : QObject(parent), m_mode(mode)
{
    m_clock.start();
    m_timer.setInterval(16);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FrameLoop::onTimer);
    liveLoops().append(this);
}

FrameLoop::~FrameLoop()
{
    liveLoops().removeAll(QPointer<FrameLoop>(this));
}

FrameLoop *FrameLoop::current()
{
    auto &loops = liveLoops();
    loops.removeAll(QPointer<FrameLoop>());
    return loops.isEmpty() ? nullptr : loops.last().data();
}

double FrameLoop::realtime() const
{
    if (m_mode == Mode::Manual)
        return m_virtualTime;
    return m_clockOffset + double(m_clock.nsecsElapsed()) / 1e9;
}

void FrameLoop::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    if (mode == Mode::Manual) {
        m_virtualTime = realtime();
        // The first virtual frame measures from the switch, not from the last real-time frame.
        m_lastFrameTime = m_virtualTime;
        m_timer.stop();
        m_mode = mode;
    } else {
        // Real time continues from the virtual time reached.
        m_clockOffset = m_virtualTime;
        m_lastFrameTime = m_virtualTime;
        m_clock.restart();
        m_mode = mode;
        if (m_holds > 0)
            m_timer.start();
    }
}

void FrameLoop::acquire()
{
    if (++m_holds == 1 && m_mode == Mode::RealTime && !m_timer.isActive()) {
        m_lastFrameTime = realtime();
        m_timer.start();
    }
}

void FrameLoop::release()
{
    if (m_holds > 0 && --m_holds == 0)
        m_timer.stop();
}

void FrameLoop::Hold::reset(FrameLoop *loop)
{
    if (m_loop)
        m_loop->release();
    m_loop = loop;
    if (m_loop)
        m_loop->acquire();
}

void FrameLoop::runFrame(double now)
{
    m_frameDelta = now - m_lastFrameTime;
    m_lastFrameTime = now;
    ++m_frameNumber;
    m_inFrame = true;
    emit frame();
    emit endOfFrame();
    m_inFrame = false;
}

void FrameLoop::onTimer()
{
    runFrame(realtime());
}

void FrameLoop::step(double dt)
{
    Q_ASSERT(m_mode == Mode::Manual);
    m_virtualTime += dt;
    runFrame(m_virtualTime);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void FrameLoop::stepPostedOnly(double dt)
{
    Q_ASSERT(m_mode == Mode::Manual);
    m_virtualTime += dt;
    runFrame(m_virtualTime);
    QCoreApplication::sendPostedEvents();
}

void FrameLoop::advance(double seconds, double frameSeconds)
{
    Q_ASSERT(m_mode == Mode::Manual);
    const double target = m_virtualTime + seconds;
    // Count frames from the start so long runs do not drift.
    const double start = m_virtualTime;
    quint64 k = 0;
    while (m_virtualTime < target - 1e-12) {
        ++k;
        double next = start + double(k) * frameSeconds;
        if (next > target - 1e-12)
            next = target;
        m_virtualTime = next;
        runFrame(m_virtualTime);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

bool FrameLoop::advanceUntil(const std::function<bool()> &pred, double maxSeconds, double frameSeconds)
{
    const double end = m_virtualTime + maxSeconds;
    while (!pred()) {
        if (m_virtualTime >= end - 1e-12)
            return false;
        step(std::min(frameSeconds, end - m_virtualTime));
    }
    return true;
}

} // namespace dz
