#include "audio/ClipData.h"
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace dz;

namespace {

// Every frame carries its own stream frame number (mod a prime), so a frame that was overwritten
// by a later one, or read before it was written, shows.
qint16 stamp(qint64 frame)
{
    return qint16(frame % 32749);
}

// A decoder thread as the real one behaves towards the ring: it appends as much as the ring has
// room for, as soon as there is room (here without pause, so it is always close by).
class Writer {
public:
    explicit Writer(ClipData &data) : m_data(data), m_thread([this] { run(); }) { }
    ~Writer()
    {
        m_stop.store(true);
        m_thread.join();
    }

private:
    void run()
    {
        std::vector<qint16> frames;
        qint64 next = 0;
        while (!m_stop.load(std::memory_order_relaxed)) {
            const qint64 room = m_data.room();
            if (room <= 0) {
                std::this_thread::yield();
                continue;
            }
            frames.resize(size_t(room));
            for (qint64 i = 0; i < room; ++i)
                frames[size_t(i)] = stamp(next + i);
            next += m_data.append(frames.data(), room);
        }
    }

    ClipData &m_data;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Waits (spinning: the writer is never far) until the ring holds stream frames up to `end`.
bool waitAvailable(const ClipData &data, qint64 end)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (data.available() < end) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The first frame in [from, to) whose stamp is wrong, or -1.
qint64 firstWrong(const ClipData &data, qint64 from, qint64 to)
{
    for (qint64 f = from; f < to;) {
        qint64 contiguous = 0;
        const qint16 *src = data.framesAt(f, &contiguous);
        const qint64 n = std::min(contiguous, to - f);
        for (qint64 i = 0; i < n; ++i) {
            if (src[i] != stamp(f + i))
                return f + i;
        }
        f += n;
    }
    return -1;
}

} // namespace

class TestAudioRing : public QObject {
    Q_OBJECT

private slots:
    // The reader goes back a little inside what the ring still holds (a seek that needs no
    // decoding) while the decoder refills the ring as fast as it can. Once the ring has
    // accepted the reader's place, the decoder must never write over a frame from there on:
    // it fills the ring to one window ahead of that place and stops.
    void stepBackInsideTheRingWhileItRefills()
    {
        constexpr qint64 kWindow = 4096;
        constexpr qint64 kStep = 512;
        ClipData data(44100);
        data.setChannels(1);
        data.setWindow(kWindow);
        QVERIFY(data.isWindowed());

        quint32 epoch = 0;
        qint64 position = 0;
        QVERIFY(data.locate(0, &epoch, &position));
        Writer writer(data);

        int stepsBack = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
        for (int round = 0; round < 2000 || std::chrono::steady_clock::now() < until; ++round) {
            QVERIFY(waitAvailable(data, position + kStep));
            QCOMPARE(firstWrong(data, position, position + kStep), qint64(-1));
            position += kStep;
            data.setReadPosition(epoch, position);

            // Half a step back: often still held, while the decoder is already on its way to
            // fill the step just freed.
            qint64 back = 0;
            if (!data.locate(position - kStep / 2, &epoch, &back))
                continue;
            ++stepsBack;
            position = back;
            QVERIFY(waitAvailable(data, position + kWindow));
            // The decoder stops one window ahead of the reader, and what lies between is intact.
            QCOMPARE(data.available(), position + kWindow);
            QCOMPARE(firstWrong(data, position, position + kWindow), qint64(-1));
        }
        // The steps back inside the ring did happen (else this proves nothing).
        QVERIFY2(stepsBack > 100, qPrintable(QString::number(stepsBack)));
    }
};

QTEST_GUILESS_MAIN(TestAudioRing)
#include "tst_audio_ring.moc"
