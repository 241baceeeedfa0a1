#pragma once
#include <QAudioDevice>
#include <QAudioFormat>
#include <QIODevice>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

class QAudioSink;

namespace dz {

class AudioMixer;

// The QIODevice a QAudioSink pulls from: every read renders the mixer into
// the sink's buffer. It lives, with its sink, on the audio thread.
class SinkRenderer : public QIODevice {
    Q_OBJECT
public:
    SinkRenderer(std::shared_ptr<AudioMixer> mixer, const QAudioDevice &device, int rate, int bufferFrames);
    ~SinkRenderer() override;

    // Audio thread: opens the sink; false with errorString() when it cannot.
    bool startSink();
    void stopSink();
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    QString sinkError() const { return m_error; }

protected:
    qint64 readData(char *data, qint64 maxlen) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<AudioMixer> m_mixer;
    QAudioDevice m_device;
    int m_rate;
    int m_bufferFrames;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    std::vector<float> m_scratch;
    QString m_error;
};

} // namespace dz
