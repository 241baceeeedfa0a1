#include "FrameLoop.h"
#include "CoreLog.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <limits>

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
    // The alarm timer repeats: while the alarms come at the same spacing (a picture moving a
    // pixel at a time), it keeps running instead of being registered again for every frame.
    m_alarmTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_alarmTimer, &QTimer::timeout, this, &FrameLoop::onAlarmTimer);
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
        m_alarmTimer.stop();
        m_mode = mode;
    } else {
        // Real time continues from the virtual time reached.
        m_clockOffset = m_virtualTime;
        m_lastFrameTime = m_virtualTime;
        m_clock.restart();
        m_mode = mode;
        if (m_holds > 0)
            m_timer.start();
        else
            scheduleAlarm();
    }
}

void FrameLoop::acquire()
{
    if (++m_holds == 1 && m_mode == Mode::RealTime && !m_timer.isActive()) {
        m_alarmTimer.stop();
        m_lastFrameTime = realtime();
        m_timer.start();
    }
}

void FrameLoop::release()
{
    if (m_holds > 0 && --m_holds == 0) {
        m_timer.stop();
        scheduleAlarm();
    }
}

void FrameLoop::Alarm::setLoop(FrameLoop *loop)
{
    if (loop == m_loop)
        return;
    cancel();
    m_loop = loop;
}

void FrameLoop::Alarm::at(double realtime)
{
    if (m_loop)
        m_id = m_loop->setAlarm(m_id, realtime);
}

void FrameLoop::Alarm::cancel()
{
    if (m_loop && m_id)
        m_loop->cancelAlarm(m_id);
    m_id = 0;
}

bool FrameLoop::Alarm::pending() const
{
    return m_loop && m_id && m_loop->m_alarms.count(m_id) > 0;
}

void FrameLoop::Wake::setLoop(FrameLoop *loop)
{
    if (loop == m_loop)
        return;
    none();
    m_loop = loop;
    m_alarm.setLoop(loop);
}

void FrameLoop::Wake::everyFrame()
{
    m_alarm.cancel();
    if (!m_hold.active() && m_loop)
        m_hold.reset(m_loop);
}

void FrameLoop::Wake::at(double realtime)
{
    m_hold.reset();
    m_alarm.at(realtime);
}

void FrameLoop::Wake::soon()
{
    if (m_loop)
        at(m_loop->realtime());
}

void FrameLoop::Wake::none()
{
    m_hold.reset();
    m_alarm.cancel();
}

std::optional<double> FrameLoop::nextAlarm() const
{
    if (m_alarms.empty())
        return std::nullopt;
    double earliest = m_alarms.begin()->second;
    for (const auto &[id, due] : m_alarms)
        earliest = std::min(earliest, due);
    return earliest;
}

quint64 FrameLoop::setAlarm(quint64 id, double realtime)
{
    if (!id || !m_alarms.count(id))
        id = m_nextAlarmId++;
    m_alarms[id] = realtime;
    // Set from inside a frame, it is looked at when the frame ends.
    if (!m_inFrame)
        scheduleAlarm();
    return id;
}

void FrameLoop::cancelAlarm(quint64 id)
{
    if (m_alarms.erase(id) && !m_inFrame)
        scheduleAlarm();
}

void FrameLoop::scheduleAlarm()
{
    if (m_mode != Mode::RealTime || m_holds > 0)
        return;
    const std::optional<double> due = nextAlarm();
    if (!due) {
        m_alarmTimer.stop();
        return;
    }
    // The running timer is kept when its next firing falls where a new one's would: at or
    // after the time asked for, and at most a couple of milliseconds later.
    constexpr double lateness = 2e-3;
    if (m_alarmTimer.isActive() && m_alarmFireFrom >= *due && m_alarmFireTo <= *due + lateness)
        return;
    // Whole milliseconds, rounded up: the frame comes at or just after the time asked for.
    const double wait = std::max(0.0, *due - realtime());
    const int ms = int(std::min(std::ceil(wait * 1000.0), 3600e3));
    const double before = realtime();
    m_alarmTimer.start(ms);
    const double after = realtime();
    // A precise timer counts its interval from when it is started, then from each time it was
    // due (not from when it fired), so its next firing lies between these two times.
    m_alarmInterval = ms / 1000.0;
    m_alarmFireFrom = ms > 0 ? before + m_alarmInterval : -std::numeric_limits<double>::infinity();
    m_alarmFireTo = after + m_alarmInterval;
}

void FrameLoop::onAlarmTimer()
{
    const double now = realtime();
    // The timer's next firing comes one interval after this one was due, unless this one came
    // more than an interval late: then the timer counts from now, and it is started afresh.
    if (now < m_alarmFireFrom + m_alarmInterval) {
        m_alarmFireFrom += m_alarmInterval;
        m_alarmFireTo += m_alarmInterval;
    } else {
        m_alarmFireFrom = -std::numeric_limits<double>::infinity();
    }
    runFrame(now);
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
    // The alarms this frame answers are used up before the handlers set the next ones.
    for (auto it = m_alarms.begin(); it != m_alarms.end();)
        it = it->second <= now ? m_alarms.erase(it) : std::next(it);
    m_inFrame = true;
    emit frame();
    emit endOfFrame();
    m_inFrame = false;
    scheduleAlarm();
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
