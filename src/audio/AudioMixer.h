#pragma once
#include <QObject>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace dz {

class ClipData;

// The mixer shared by a device (its render thread) and its outputs (the main
// thread). Main-thread commands gather in a batch; commit() copies the batch
// into a single-producer/single-consumer ring and publishes it at once, so
// the render thread applies all of a frame's commands at one block boundary.
// The render thread never locks, allocates or waits; clips it may still read
// are freed on the main thread only after it has applied the command that
// dropped them.
class AudioMixer {
public:
    static constexpr int kMaxVoices = 128;

    struct Command {
        enum Type : quint8 {
            SetClip,
            SetLoop,
            SetVolume,
            SetPosition,
            Play,
            Pause,
            Resume,
            Stop,
            SetStopTime,
            Release
        };
        Type type;
        int voice;
        ClipData *clip;
        double value;
    };

    // What the render thread publishes for each voice after every block.
    struct VoiceView {
        std::atomic<qint64> position{0};
        std::atomic<int> state{0}; // VoiceState
        std::atomic<qint64> stopSample{-1};
        std::atomic<qint64> startedAt{-1};
        std::atomic<qint64> stoppedAt{-1};
    };
    enum VoiceState { Stopped = 0, Playing = 1, Paused = 2 };

    explicit AudioMixer(int rate);
    ~AudioMixer();

    // Main thread.
    int allocateVoice(); // -1 when all are taken
    void releaseVoice(int voice); // after pushing its Release command
    void push(const Command &command); // joins the open batch; auto-commit is posted
    // Called on the main thread whenever a command is pushed and whenever a batch is published
    // (a device that sleeps while nothing plays wakes up).
    void setPushListener(std::function<void()> listener) { m_pushListener = std::move(listener); }
    // Every command pushed has been applied and no voice is sounding.
    bool isIdle() const
    {
        return m_batch.empty() && appliedCount() == m_pushedCount && m_playing.load(std::memory_order_acquire) == 0;
    }
    void commit();
    void retire(std::shared_ptr<ClipData> clip); // freed once the render thread let go
    qint64 pushedCount() const { return m_pushedCount; } // commands pushed so far
    qint64 appliedCount() const { return m_readCount.load(std::memory_order_acquire); }
    const VoiceView &view(int voice) const { return m_views[voice]; }
    void setRate(int rate) { m_rate.store(rate); }

    // Any thread.
    int rate() const { return m_rate.load(std::memory_order_relaxed); }
    qint64 samplesRendered() const { return m_rendered.load(std::memory_order_acquire); }

    // The render thread (one at a time): mixes `frames` stereo frames into out.
    void render(float *out, qint64 frames);
    // An offline render may wait for a streamed clip's decoder instead of holding the
    // voice where its ring runs dry (a live device never waits).
    void setWaitForStreams(bool wait) { m_waitForStreams = wait; }

    // The render thread: no voice sounds and no command waits, so what render() mixes is
    // silence until a command comes.
    bool isQuiet() const
    {
        return m_playing.load(std::memory_order_acquire) == 0 &&
            m_writeCount.load(std::memory_order_acquire) == m_readCount.load(std::memory_order_relaxed);
    }
    // The render thread, while isIdle(): moves the clock on by `frames` of silence without
    // mixing them (what render() would do with no voice sounding and no command waiting).
    void skip(qint64 frames);

private:
    struct Voice {
        ClipData *clip = nullptr;
        bool loop = false;
        float volume = 1.0f;
        qint64 position = 0;
        VoiceState state = Stopped;
        qint64 stopSample = -1;
        qint64 pausedAt = 0;
        qint64 startedAt = -1;
        qint64 stoppedAt = -1;
        // A streamed clip: where its ring holds the position (stream frame, ring epoch).
        qint64 stream = 0;
        quint32 epoch = 0;
        bool synced = false;
    };
    void apply(const Command &c, qint64 now);
    void mixVoice(Voice &v, float *out, qint64 frames, qint64 blockStart);
    bool mixStreamed(Voice &v, float *out, qint64 &i, qint64 limit, qint64 blockStart);
    void collect();
    void postCommit();

    std::atomic<int> m_rate;
    std::atomic<qint64> m_rendered{0};
    std::atomic<int> m_playing{0}; // voices sounding after the last block
    bool m_waitForStreams = false;

    // Ring: written by the main thread up to m_writeCount, read up to m_readCount.
    std::vector<Command> m_ring;
    std::atomic<qint64> m_writeCount{0};
    std::atomic<qint64> m_readCount{0};

    // Render thread.
    Voice m_voices[kMaxVoices];
    int m_voicesUsed = 0;
    // Published to the main thread.
    VoiceView m_views[kMaxVoices];

    // Main thread.
    std::vector<Command> m_batch;
    qint64 m_pushedCount = 0;
    struct Retired {
        std::shared_ptr<ClipData> clip;
        qint64 safeAt; // freed once appliedCount() reaches it; -1 until committed
    };
    std::vector<Retired> m_retired;
    std::vector<int> m_freeVoices;
    std::vector<std::pair<int, qint64>> m_releasing; // voice, safe at
    bool m_commitPosted = false;
    bool m_collectPosted = false;
    std::unique_ptr<QObject> m_context; // receives the posted commit
    std::function<void()> m_pushListener;
};

} // namespace dz
