#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>

namespace dz {

// The frame clock. realtime() is unscaled seconds since the loop started;
// every frame emits frame() and then endOfFrame().
//
// RealTime: a timer drives frames, but only while something holds the loop
// (a wait, a per-frame supervisor): an idle app does not tick. What changes
// only now and then (a picture moving a pixel at a time) sets an Alarm
// instead: with no hold, the loop sleeps until the earliest alarm is due.
// Manual: virtual time for tests; advance() steps frames exactly, so a
// 9-second time-out or a 60-minute session runs in milliseconds.
class FrameLoop : public QObject {
    Q_OBJECT
public:
    enum class Mode { RealTime, Manual };

    explicit FrameLoop(Mode mode, QObject *parent = nullptr);
    ~FrameLoop() override;

    // The loop most recently created and still alive.
    static FrameLoop *current();

    Mode mode() const { return m_mode; }
    // Switch drivers; real time goes on from where it is (a headless render
    // starts in real time for its network work, then runs frames virtually).
    void setMode(Mode mode);
    double realtime() const;
    double frameDelta() const { return m_frameDelta; }
    // The realtime of the last frame run.
    double lastFrameTime() const { return m_lastFrameTime; }
    quint64 frameNumber() const { return m_frameNumber; }
    bool inFrame() const { return m_inFrame; }

    // Something waits on frames; the real-time driver ticks while holds > 0.
    void acquire();
    void release();
    int holds() const { return m_holds; }
    bool isTicking() const { return m_timer.isActive(); }

    class Hold {
    public:
        explicit Hold(FrameLoop *loop = nullptr) { reset(loop); }
        ~Hold() { reset(); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        void reset(FrameLoop *loop = nullptr);
        bool active() const { return m_loop != nullptr; }

    private:
        FrameLoop *m_loop = nullptr;
    };

    // One frame at (or just after) a given real time, for what needs a frame
    // now and then rather than every frame. Each frame that runs at or after
    // the time uses the alarm up; set it again from the frame handler for the
    // next one. Frames that others cause still come in between.
    class Alarm {
    public:
        explicit Alarm(FrameLoop *loop = nullptr) : m_loop(loop) { }
        ~Alarm() { cancel(); }
        Alarm(const Alarm &) = delete;
        Alarm &operator=(const Alarm &) = delete;
        void setLoop(FrameLoop *loop);
        // Replaces the time set before, if any.
        void at(double realtime);
        void cancel();
        bool pending() const;

    private:
        QPointer<FrameLoop> m_loop;
        quint64 m_id = 0;
    };
    // What needs frames for a while and then only now and then: every frame (a hold), one
    // frame at a given time (an alarm), or none. Each call replaces what was asked before.
    class Wake {
    public:
        explicit Wake(FrameLoop *loop = nullptr) : m_alarm(loop), m_loop(loop) { }
        Wake(const Wake &) = delete;
        Wake &operator=(const Wake &) = delete;
        void setLoop(FrameLoop *loop);
        void everyFrame();
        void at(double realtime);
        // A frame as soon as the loop gets to it.
        void soon();
        void none();
        bool everyFrameNow() const { return m_hold.active(); }

    private:
        Hold m_hold;
        Alarm m_alarm;
        QPointer<FrameLoop> m_loop;
    };

    // The earliest alarm still to come, if any.
    std::optional<double> nextAlarm() const;

    // Manual mode: run frames of frameSeconds (the last one shorter) until
    // realtime has moved by exactly `seconds`. Posted events are processed
    // between frames so queued work and replies are delivered in order.
    void advance(double seconds, double frameSeconds = 1.0 / 60.0);
    // Manual mode: one frame of dt seconds.
    void step(double dt = 1.0 / 60.0);
    // Manual mode: one frame of dt seconds that delivers posted events (queued calls, work
    // handed back from other threads) but does not poll timers and sockets; a driver that
    // runs frames as fast as it can polls the event loop itself, now and then.
    void stepPostedOnly(double dt = 1.0 / 60.0);
    // Manual mode: advance frame by frame until pred() holds or maxSeconds pass.
    bool advanceUntil(const std::function<bool()> &pred, double maxSeconds, double frameSeconds = 1.0 / 60.0);

    // Real-time mode frame interval.
    void setIntervalMs(int ms) { m_timer.setInterval(ms); }

signals:
    void frame();
    void endOfFrame();

private:
    void runFrame(double now);
    void onTimer();
    void onAlarmTimer();
    quint64 setAlarm(quint64 id, double realtime);
    void cancelAlarm(quint64 id);
    // Real-time mode with no hold: sleep until the earliest alarm.
    void scheduleAlarm();

    Mode m_mode;
    QTimer m_timer;
    QTimer m_alarmTimer;
    // When the running alarm timer fires next (realtime, between the two) and its interval.
    double m_alarmFireFrom = 0.0, m_alarmFireTo = 0.0, m_alarmInterval = 0.0;
    std::map<quint64, double> m_alarms;
    quint64 m_nextAlarmId = 1;
    QElapsedTimer m_clock;
    double m_virtualTime = 0.0;
    double m_clockOffset = 0.0;
    double m_lastFrameTime = 0.0;
    double m_frameDelta = 0.0;
    quint64 m_frameNumber = 0;
    int m_holds = 0;
    bool m_inFrame = false;
};

} // namespace dz
