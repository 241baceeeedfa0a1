#pragma once
#include <QAudioDevice>
#include <QAudioFormat>
#include <QString>
#include <QThread>
#include <atomic>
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
// second instead of one per short period of a pulled sink.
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

protected:
    void run() override;

private:
    bool open(QAudioSink &sink, QIODevice *&io);
    void feed(QAudioSink &sink, QIODevice &io);

    std::shared_ptr<AudioMixer> m_mixer;
    QAudioDevice m_device;
    int m_rate;
    QAudioFormat m_format;
    std::vector<float> m_scratch;
    std::vector<char> m_bytes;
    QString m_error;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_opened = false; // the thread has tried to open the sink
    bool m_ok = false;
    bool m_stop = false;
};

} // namespace dz
