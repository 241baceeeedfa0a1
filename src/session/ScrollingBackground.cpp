#include "ScrollingBackground.h"

#include "catalogue/model/Meditation.h"

#include <QPixmapCache>
#include <QPointer>

namespace dz {

ScrollingBackground::ScrollingBackground(FrameLoop *frames, ImageFetcher fetchImage, QObject *parent)
    : QObject(parent), m_frames(frames), m_fetchImage(std::move(fetchImage))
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
    m_image.release();
    m_image = std::move(image);
    const QImage *picture = m_image.image();
    m_ratio = picture && picture->height() > 0 ? double(picture->width()) / double(picture->height()) : 1.0;
    emit imageChanged();
    setUpScroller();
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
    if (!m_image.isNull()) {
        m_image.release();
        m_image = Texture();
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
