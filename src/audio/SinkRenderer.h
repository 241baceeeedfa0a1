#pragma once
#include <QAudioDevice>
#include <QAudioFormat>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class QAudioSink;
class QIODevice;

namespace dz {

class AudioMixer;

// The thread that feeds a QAudioSink: it renders the mixer a large piece at a time and
// writes it into the sink (push mode), then sleeps until the sink has room for the next
// piece. No event loop runs on it, so the only wake-ups are the pieces themselves: a few a
// second instead of one per short period of a pulled sink. While nothing sounds (a paused
// session) it writes nothing and sleeps until a command comes; the audio clock goes on with
// the wall clock meanwhile, as if silence were mixed.
class SinkRenderer : public QThread {
    Q_OBJECT
public:
    SinkRenderer(std::shared_ptr<AudioMixer> mixer, const QAudioDevice &device, int rate);
    ~SinkRenderer() override;

    // Opens the sink on the thread and waits until it plays; false with sinkError() when it
    // cannot.
    bool startSink();
    void stopSink();
    QString sinkError() const { return m_error; }

    // Any thread: the audio clock, frames mixed so far (or as good as mixed, while asleep).
    qint64 samplesRendered() const;
    // Whether the thread sleeps because nothing sounds (tests).
    bool isAsleep() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_quiet;
    }
    // Main thread, whenever a command is pushed or published: ends a sleep while nothing sounds.
    void wake();

protected:
    void run() override;

private:
    bool open(QAudioSink &sink, QIODevice *&io);
    void feed(QAudioSink &sink, QIODevice &io);
    // Render thread, m_mutex held: when the mixer is quiet, sleeps until a command comes (true),
    // then moves its clock on by the time slept.
    bool sleepWhileQuiet(std::unique_lock<std::mutex> &lock);
    qint64 framesSinceQuiet() const;

    std::shared_ptr<AudioMixer> m_mixer;
    QAudioDevice m_device;
    int m_rate;
    QAudioFormat m_format;
    std::vector<float> m_scratch;
    std::vector<char> m_bytes;
    QString m_error;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_opened = false; // the thread has tried to open the sink
    bool m_ok = false;
    bool m_stop = false;
    // The thread sleeps while the mixer is quiet: the clock reads m_quietBase plus the time since
    // m_quietSince; m_quietRead is the last reading, where the clock stands when it wakes.
    bool m_quiet = false;
    qint64 m_quietBase = 0;
    mutable qint64 m_quietRead = 0;
    std::chrono::steady_clock::time_point m_quietSince;
};

} // namespace dz
