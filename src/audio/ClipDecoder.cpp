#include "audio/ClipDecoder.h"
#include "platform/PlatformLog.h"
#include "audio/AudioClip.h"
#include "audio/ClipData.h"
#include "audio/Mp3Stream.h"
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>
#include <vector>

namespace dz {

namespace {

// Input a slice decodes before it makes way for other clips.
constexpr qint64 kSliceBytes = 256 * 1024;
// Bytes fed at a time into a ring: a fraction of a second of audio, so the decoder stops
// close to where the ring is full.
constexpr qint64 kRingFeedBytes = 16 * 1024;
// Bytes fed at a time to the whole decode that only counts: a few seconds of audio, so what it
// decodes and drops never adds up to much memory on any of the pool's threads.
constexpr qint64 kMeasureFeedBytes = 32 * 1024;
// Shorter than its Info tag by more than this: cut, not the encoder's rounding.
constexpr double kTagSlackSeconds = 0.1;

Q_GLOBAL_STATIC_WITH_ARGS(QThreadPool, decodePool, ())

QThreadPool *pool()
{
    static std::once_flag once;
    std::call_once(once, [] { decodePool()->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2)); });
    return decodePool();
}

} // namespace

// The render thread's wish for more, carried to the decoding pool by one waiting thread: the
// render thread only sets a flag and releases a semaphore (no lock, no allocation).
struct ClipDecoder::Wake {
    std::atomic<bool> asked{false};
    std::weak_ptr<ClipDecoder> decoder;
};

namespace {

class Refiller {
public:
    static Refiller &instance()
    {
        static Refiller refiller;
        return refiller;
    }
    template<typename WakePtr>
    void add(const WakePtr &wake)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wakes.push_back(wake);
    }
    void ask() { m_semaphore.release(); }

private:
    Refiller() : m_thread([this] { loop(); }) { }
    ~Refiller()
    {
        m_stop.store(true);
        m_semaphore.release();
        m_thread.join();
    }
    void loop();

    std::mutex m_mutex;
    std::vector<std::weak_ptr<void>> m_wakes;
    std::counting_semaphore<1 << 30> m_semaphore{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

void Refiller::loop()
{
    while (true) {
        m_semaphore.acquire();
        if (m_stop.load())
            return;
        std::vector<std::shared_ptr<ClipDecoder>> due;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::erase_if(m_wakes, [](const std::weak_ptr<void> &w) { return w.expired(); });
            for (const auto &w : m_wakes) {
                const auto wake = std::static_pointer_cast<ClipDecoder::Wake>(w.lock());
                if (wake && wake->asked.exchange(false)) {
                    if (auto decoder = wake->decoder.lock())
                        due.push_back(std::move(decoder));
                }
            }
        }
        for (const auto &decoder : due)
            decoder->schedule();
    }
}

ClipDecoder::ClipDecoder(std::shared_ptr<ClipData> data, AudioClip *target, ClipDecoderOptions options)
    : m_options(options), m_target(target), m_data(std::move(data))
{ }

ClipDecoder::~ClipDecoder() = default;

void ClipDecoder::setTotalBytes(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_totalBytes = bytes;
}

void ClipDecoder::append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    {
        QMutexLocker lock(&m_mutex);
        if (m_cancelled || m_finishRequested || m_abandonRequested)
            return;
        m_input.push_back(bytes);
        newBytesQueued();
    }
    schedule();
}

void ClipDecoder::setFile(const QString &path)
{
    {
        QMutexLocker lock(&m_mutex);
        m_filePath = path;
        newBytesQueued();
    }
    schedule();
}

void ClipDecoder::finish()
{
    {
        QMutexLocker lock(&m_mutex);
        m_finishRequested = true;
        newBytesQueued();
    }
    schedule();
}

void ClipDecoder::abandon()
{
    {
        QMutexLocker lock(&m_mutex);
        m_abandonRequested = true;
        newBytesQueued();
    }
    schedule();
}

// Under m_mutex. A decoder given bytes (or the end of its body) can go on: a reader that waits
// must not give up on it before the slice that takes them has run.
void ClipDecoder::newBytesQueued()
{
    if (!m_cancelled && m_data && m_data->isWindowed())
        m_data->setWriterStalled(false);
}

// Under m_mutex: bytes, a file or the body's end given and not yet taken by a slice.
bool ClipDecoder::bytesQueued() const
{
    return !m_input.empty() || (!m_filePath.isEmpty() && !m_source && !m_sourceFailed) ||
        ((m_finishRequested || m_abandonRequested) && !m_bodyComplete);
}

void ClipDecoder::cancel()
{
    QMutexLocker lock(&m_mutex);
    m_cancelled = true;
    m_target = nullptr;
    m_input.clear();
}

ClipDecoder::Status ClipDecoder::status() const
{
    QMutexLocker lock(&m_mutex);
    return m_status;
}

bool ClipDecoder::waitForIdle(int timeoutMs)
{
    return pool()->waitForDone(timeoutMs);
}

void ClipDecoder::schedule()
{
    QMutexLocker lock(&m_mutex);
    if (m_cancelled || m_finishedAll)
        return;
    if (m_running) {
        m_rerun = true; // the slice running now may have looked before this news
        return;
    }
    m_running = true;
    auto self = shared_from_this();
    pool()->start([self] { self->run(); });
}

void ClipDecoder::run()
{
    std::deque<QByteArray> input;
    bool finishing = false, abandoning = false;
    QString openPath;
    qint64 totalBytes = -1;
    {
        QMutexLocker lock(&m_mutex);
        if (m_cancelled) {
            m_running = false;
            lock.unlock();
            dropEverything();
            return;
        }
        // Bytes and the end of the body are taken together: an end seen here has all its bytes.
        std::swap(input, m_input);
        finishing = m_finishRequested;
        abandoning = m_abandonRequested;
        if (!m_filePath.isEmpty() && !m_source && !m_sourceFailed)
            openPath = m_filePath;
        totalBytes = m_totalBytes;
    }
    m_data->writerAwake();

    if (takeSource(openPath, input) && !m_sourceIsCopy && m_source) {
        m_bodyComplete = true;
    } else if (finishing || abandoning) {
        m_bodyComplete = true;
        m_truncated = abandoning && !finishing;
    }
    if (totalBytes <= 0 && m_source && !m_sourceIsCopy)
        totalBytes = m_sourceSize;
    if (totalBytes > 0)
        m_fileSize = totalBytes;
    if (!m_play) {
        m_play = newStream();
        if (!m_play->isValid())
            fail(m_play->error());
    }
    m_play->setFileSize(m_fileSize);

    bool finishedAll;
    {
        QMutexLocker lock(&m_mutex);
        finishedAll = m_finishedAll;
    }
    if (!finishedAll) {
        qint64 budget = kSliceBytes;
        handleSeek();
        playWork(budget);
        measureWork(budget);
        if (m_mode == Mode::Windowed) {
            // Decided under the lock, so bytes queued meanwhile are seen (see newBytesQueued()).
            QMutexLocker lock(&m_mutex);
            m_data->setWriterStalled(waitsForBytes() && !bytesQueued());
        }
    }
    postNews();

    QMutexLocker lock(&m_mutex);
    const bool more = !m_cancelled && !m_finishedAll &&
        (m_rerun || !m_input.empty() || (m_finishRequested && !m_bodyComplete) ||
         (m_abandonRequested && !m_bodyComplete) || hasWork());
    m_rerun = false;
    if (more) {
        auto self = shared_from_this();
        pool()->start([self] { self->run(); });
    } else {
        m_running = false;
        if (m_cancelled) {
            lock.unlock();
            dropEverything();
        }
    }
}

// The bytes of the body: the clip's own file, or a temporary copy of the bytes fed.
bool ClipDecoder::takeSource(const QString &openPath, std::deque<QByteArray> &input)
{
    if (!openPath.isEmpty()) {
        m_source = std::make_unique<QFile>(openPath);
        if (!m_source->open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("cannot read %1: %2").arg(openPath, m_source->errorString()));
            m_source.reset();
            m_sourceFailed = true;
            return false;
        }
        m_sourceSize = m_source->size();
        return true;
    }
    if (input.empty())
        return false;
    if (!m_source) {
        auto copy = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/duzuzuda-audio-XXXXXX"));
        if (!copy->open()) {
            fail(QStringLiteral("cannot keep the audio bytes: %1").arg(copy->errorString()));
            m_sourceFailed = true;
            return false;
        }
        m_source = std::move(copy);
        m_sourceIsCopy = true;
    }
    if (!m_sourceIsCopy)
        return false;
    m_source->seek(m_sourceSize);
    for (const QByteArray &chunk : input) {
        if (m_source->write(chunk) != chunk.size()) {
            fail(QStringLiteral("cannot keep the audio bytes: %1").arg(m_source->errorString()));
            return false;
        }
        m_sourceSize += chunk.size();
    }
    m_source->flush();
    return false;
}

QByteArray ClipDecoder::readSource(qint64 offset, qint64 max)
{
    if (!m_source || offset >= m_sourceSize)
        return {};
    m_source->seek(offset);
    return m_source->read(std::min(max, m_sourceSize - offset));
}

void ClipDecoder::handleSeek()
{
    qint64 frame = 0;
    quint32 epoch = 0;
    if (m_mode != Mode::Windowed || !m_data->pendingSeek(&frame, &epoch))
        return;
    const qint64 total = m_data->isComplete() ? m_data->totalFrames() : -1;
    if (total > 0 && frame >= total)
        frame = m_data->loopWanted() ? frame % total : total;
    qint64 offset = frame > 0 ? m_play->seek(frame) : -1;
    if (offset >= 0) {
        m_playOffset = offset;
        m_playFrame = frame;
        m_discard = 0;
        m_passExact = false;
    } else {
        // From the first byte: the very frames of the first pass.
        m_play = newStream();
        m_playOffset = 0;
        m_playFrame = 0;
        m_discard = frame;
        m_passExact = true;
    }
    m_outTaken = 0;
    m_passDone = false;
    m_data->restart(epoch, frame);
}

// Decodes ahead into the store while it has room.
void ClipDecoder::playWork(qint64 &budget)
{
    if (!m_play || !m_play->isValid())
        return;
    const bool ring = m_mode == Mode::Windowed;
    while (true) {
        if (!flushOut())
            return; // the ring is full
        if (m_passDone) {
            // A looping clip goes on with its next pass once its length is known.
            if (m_mode != Mode::Windowed || !m_data->loopWanted() || !m_data->isComplete() ||
                m_data->totalFrames() <= 0)
                return;
            m_play = newStream();
            m_playOffset = 0;
            m_playFrame = 0;
            m_discard = 0;
            m_outTaken = 0;
            m_passDone = false;
            m_passExact = true;
        }
        if (budget <= 0)
            return;
        if (m_playOffset < m_sourceSize) {
            const QByteArray bytes = readSource(m_playOffset, m_mode == Mode::Windowed ? kRingFeedBytes : kSliceBytes);
            if (bytes.isEmpty())
                return;
            m_play->feed(bytes.constData(), bytes.size());
            m_playOffset += bytes.size();
            budget -= bytes.size();
            if (m_play->ended())
                m_playOffset = m_sourceSize;
            continue;
        }
        if (!m_bodyComplete)
            return; // waits for bytes
        m_play->finish(m_truncated);
        m_passDone = true;
        flushOut();
        passEnded();
        if (!ring)
            return;
    }
}

// Moves decoded frames into the store; false when some are left because the ring is full.
bool ClipDecoder::flushOut()
{
    std::vector<qint16> &out = m_play->out();
    if (m_outTaken >= out.size()) {
        out.clear();
        m_outTaken = 0;
        return true;
    }
    decideMode();
    if (m_play->estimatedSeconds() > 0 && m_mode != Mode::Undecided)
        m_data->setEstimatedSeconds(m_play->estimatedSeconds());
    const int ch = m_play->channels();
    if (ch <= 0)
        return true;
    while (m_outTaken < out.size()) {
        qint64 frames = qint64(out.size() - m_outTaken) / ch;
        if (frames <= 0)
            break;
        if (m_discard > 0) {
            const qint64 n = std::min(frames, m_discard);
            m_discard -= n;
            m_playFrame += n;
            m_outTaken += size_t(n * ch);
            continue;
        }
        const qint64 total = m_mode == Mode::Windowed && m_data->isComplete() ? m_data->totalFrames() : -1;
        if (total >= 0 && m_playFrame + frames > total) {
            // Past the length the whole decode found: nothing of this pass is left to store.
            frames = std::max<qint64>(0, total - m_playFrame);
            if (frames == 0) {
                m_outTaken = out.size();
                break;
            }
        }
        const qint64 kept = m_data->append(out.data() + m_outTaken, frames);
        m_playFrame += kept;
        m_outTaken += size_t(kept * ch);
        if (kept < frames) {
            if (m_mode == Mode::Windowed)
                return false;
            // The whole store is full: the clip ends here.
            m_outTaken = out.size();
            m_playOffset = m_sourceSize;
            break;
        }
    }
    out.clear();
    m_outTaken = 0;
    return true;
}

// Before the first frame is stored: short clips stay whole, long ones stream through a ring.
// A clip whose length nothing tells (no Info tag, no body size) stays whole, as before.
void ClipDecoder::decideMode()
{
    if (m_mode != Mode::Undecided || m_play->channels() <= 0)
        return;
    m_data->setChannels(m_play->channels());
    const double estimate = m_play->estimatedSeconds();
    if (estimate > 0)
        m_data->setEstimatedSeconds(estimate);
    if (estimate > 0 && estimate >= m_options.keepWholeBelowSeconds) {
        m_mode = Mode::Windowed;
        m_wake = std::make_shared<Wake>();
        m_wake->decoder = weak_from_this();
        Refiller::instance().add(std::static_pointer_cast<void>(m_wake));
        m_data->setWakeWriter([wake = m_wake] {
            // The render thread: no lock, no allocation.
            wake->asked.store(true, std::memory_order_release);
            Refiller::instance().ask();
        });
        m_data->setWindow(std::max<qint64>(1, qint64(std::llround(m_options.windowSeconds * m_data->rate()))));
    } else {
        m_mode = Mode::Whole;
    }
}

std::unique_ptr<Mp3Stream> ClipDecoder::newStream() const
{
    auto stream = std::make_unique<Mp3Stream>(m_data->rate());
    stream->setFileSize(m_fileSize);
    return stream;
}

void ClipDecoder::passEnded()
{
    if (m_mode != Mode::Windowed) {
        completeWhole();
        return;
    }
    // A pass from the first byte to the end counts the clip exactly: no separate whole
    // decode is needed when nothing asked for the length earlier. Its last frames may still
    // wait for room in the ring (the resampler's or the trimmed tail's, given at the end).
    if (!m_measured && m_passExact) {
        m_measured = true;
        m_measure.reset();
        completeMeasured(m_playFrame + framesWaiting(), m_play->lengthFromTag(), m_play->estimatedSeconds());
    }
}

bool ClipDecoder::measureNeeded() const
{
    return m_mode == Mode::Windowed && m_bodyComplete && !m_measured && (m_lengthWantedEarly.load() || !m_passExact);
}

// The whole decode of a streamed clip, counting frames: its exact length and whether it decodes.
void ClipDecoder::measureWork(qint64 &budget)
{
    if (!measureNeeded())
        return;
    if (!m_measure) {
        m_measure = newStream();
        m_measureOffset = 0;
        m_measureFrames = 0;
    }
    const auto count = [this] {
        std::vector<qint16> &out = m_measure->out();
        if (m_measure->channels() > 0)
            m_measureFrames += qint64(out.size()) / m_measure->channels();
        out.clear();
    };
    while (budget > 0 && m_measureOffset < m_sourceSize && !m_measure->ended()) {
        const QByteArray bytes = readSource(m_measureOffset, kMeasureFeedBytes);
        if (bytes.isEmpty())
            break;
        m_measure->feed(bytes.constData(), bytes.size());
        count();
        m_measureOffset += bytes.size();
        budget -= bytes.size();
    }
    if (m_measureOffset < m_sourceSize && !m_measure->ended())
        return;
    m_measure->finish(m_truncated);
    count();
    m_measured = true;
    completeMeasured(m_measureFrames, m_measure->lengthFromTag(), m_measure->estimatedSeconds());
    m_measure.reset();
}

bool ClipDecoder::hasWork() const
{
    if (m_mode == Mode::Windowed) {
        qint64 frame = 0;
        quint32 epoch = 0;
        if (m_data->pendingSeek(&frame, &epoch))
            return true;
        if (measureNeeded())
            return true;
    }
    if (!m_play || !m_play->isValid())
        return false;
    const bool room = m_mode != Mode::Windowed || m_data->room() > 0;
    if (!room)
        return false;
    if (m_passDone)
        return m_mode == Mode::Windowed && m_data->loopWanted() && m_data->isComplete() && m_data->totalFrames() > 0;
    return m_outTaken < m_play->out().size() || m_playOffset < m_sourceSize || m_bodyComplete;
}

// The ring cannot fill further until more of the body arrives, or ever (its end, no loop).
bool ClipDecoder::waitsForBytes() const
{
    qint64 frame = 0;
    quint32 epoch = 0;
    if (m_data->pendingSeek(&frame, &epoch))
        return false;
    if (framesWaiting() > 0)
        return false; // decoded frames wait for room: they go in as the reader moves on
    if (m_passDone)
        return !m_data->loopWanted(); // a loop goes on once the whole decode knows the length
    return m_playOffset >= m_sourceSize && !m_bodyComplete;
}

// Frames decoded and not yet stored (the ring was full).
qint64 ClipDecoder::framesWaiting() const
{
    if (!m_play || m_play->channels() <= 0 || m_outTaken >= m_play->out().size())
        return 0;
    return qint64(m_play->out().size() - m_outTaken) / m_play->channels();
}

void ClipDecoder::completeWhole()
{
    if (m_data->available() == 0) {
        fail(m_truncated ? QStringLiteral("transfer ended before any audio arrived")
                         : QStringLiteral("no MPEG audio frames in the data"));
        return;
    }
    // A stream whose Info tag counts more audio than arrived was cut on the way (a body that
    // ended early without the transport noticing, say): it decodes, but it is not the file.
    const double expected = m_play->lengthFromTag() ? m_play->estimatedSeconds() : 0.0;
    const double decoded = double(m_data->available()) / m_data->rate();
    const bool shortOfTag = !m_truncated && expected > 0 && decoded < expected - kTagSlackSeconds;
    m_data->markComplete();
    m_source.reset(); // nothing is decoded again
    QMutexLocker lock(&m_mutex);
    m_status.done = true;
    m_status.sourceRate = m_play->sourceRate();
    m_status.truncated = m_truncated || shortOfTag;
    m_finishedAll = true;
    if (shortOfTag)
        m_status.error = QStringLiteral("%1 s of audio where the stream announced %2 s").arg(decoded).arg(expected);
}

void ClipDecoder::completeMeasured(qint64 frames, bool fromTag, double tagSeconds)
{
    if (frames == 0) {
        fail(m_truncated ? QStringLiteral("transfer ended before any audio arrived")
                         : QStringLiteral("no MPEG audio frames in the data"));
        return;
    }
    const double expected = fromTag ? tagSeconds : 0.0;
    const double decoded = double(frames) / m_data->rate();
    const bool shortOfTag = !m_truncated && expected > 0 && decoded < expected - kTagSlackSeconds;
    m_data->markComplete(frames);
    QMutexLocker lock(&m_mutex);
    m_status.done = true;
    m_status.sourceRate = m_play->sourceRate();
    m_status.truncated = m_truncated || shortOfTag;
    if (shortOfTag)
        m_status.error = QStringLiteral("%1 s of audio where the stream announced %2 s").arg(decoded).arg(expected);
}

void ClipDecoder::fail(const QString &why)
{
    if (m_data->isWindowed())
        m_data->markComplete(0);
    else
        m_data->markComplete();
    m_data->setWriterStalled(true);
    QMutexLocker lock(&m_mutex);
    m_status.done = true;
    m_status.failed = true;
    m_status.error = why;
    m_finishedAll = true;
}

void ClipDecoder::postNews()
{
    if (m_newsPosted.exchange(true))
        return;
    QMutexLocker lock(&m_mutex);
    if (!m_target) {
        m_newsPosted.store(false);
        return;
    }
    AudioClip *clip = m_target;
    QMetaObject::invokeMethod(
        clip, [clip] { clip->decoderNews(); }, Qt::QueuedConnection);
}

void ClipDecoder::dropEverything()
{
    m_play.reset();
    m_measure.reset();
    m_source.reset();
    m_data->setWriterStalled(true);
    m_data.reset();
}

} // namespace dz
