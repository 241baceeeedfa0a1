#include "ScrollingBackground.h"

#include "catalogue/model/Meditation.h"

#include "ui/TextureScaler.h"

#include <QPixmapCache>
#include <QPointer>

namespace dz {

ScrollingBackground::ScrollingBackground(FrameLoop *frames, ImageFetcher fetchImage, ITaskRunner *tasks, QObject *parent)
    : QObject(parent), m_frames(frames), m_fetchImage(std::move(fetchImage)), m_tasks(tasks)
{
}

ScrollingBackground::~ScrollingBackground()
{
    Hide();
}

QCoro::Task<> ScrollingBackground::Initialize(const Meditation &meditation)
{
    QPointer<ScrollingBackground> self(this);
    if (!m_fetchImage)
        co_return;
    // The task is a named local: g++ 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<Texture> request = m_fetchImage(meditation.BackgroundImageUrl(), meditation.CachedBackgroundImagePath());
    Texture image = co_await std::move(request);
    if (!self)
        co_return;
    const QImage *picture = image.image();
    if (image.isPlaceholder())
        m_picture.showShared(picture);
    else if (picture)
        m_picture.showOwned(*picture);
    else
        m_picture.free();
    image.release();
    const QImage *shown = m_picture.image();
    m_ratio = shown && shown->height() > 0 ? double(shown->width()) / double(shown->height()) : 1.0;
    emit imageChanged();
    setUpScroller();
    if (shown && !shown->isNull() && m_tasks) {
        try {
            const int width = 24, height = std::max(1, int(std::lround(width / m_ratio)));
            QCoro::Task<QImage> shrinking = TextureScaler::scaled(*m_tasks, *shown, width, height, FilterMode::Trilinear);
            QImage frosted = co_await std::move(shrinking);
            if (self && !m_picture.isEmpty())
                m_blurPicture.showOwned(std::move(frosted));
        } catch (const std::exception &) {
            // No frosted copy: the panel keeps its plain colour.
        }
    }
}

void ScrollingBackground::setUpScroller()
{
    setPosition(1.0);
    m_startTime = m_frames->realtime();
    if (!m_scrollStream.active()) {
        m_scrollStream.reset(m_frames);
        m_scrollConnection = connect(m_frames, &FrameLoop::frame, this, &ScrollingBackground::scroll);
    }
}

void ScrollingBackground::scroll()
{
    const double now = m_frames->realtime();
    double a = m_scrollTime > 0 ? (now - m_startTime) / m_scrollTime : 1.0;
    if (a > 1.0) {
        m_startTime = now;
        a = 1.0;
    }
    setPosition(1.0 - a);
}

void ScrollingBackground::Hide()
{
    disconnect(m_scrollConnection);
    m_scrollStream.reset();
    m_blurPicture.free();
    if (!m_picture.isEmpty()) {
        m_picture.free();
        emit imageChanged();
        // Pictures the screens no longer show go with it.
        QPixmapCache::clear();
    }
}

void ScrollingBackground::SetScrollTime(double seconds)
{
    if (seconds == m_scrollTime)
        return;
    m_scrollTime = seconds;
    emit scrollTimeChanged();
}

void ScrollingBackground::setPosition(double position)
{
    if (position == m_position)
        return;
    m_position = position;
    emit scrollPositionChanged();
}

} // namespace dz
