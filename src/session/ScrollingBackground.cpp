#include "ScrollingBackground.h"

#include "catalogue/model/Meditation.h"

#include "ui/TextureScaler.h"

#include <QPixmapCache>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace dz {

ScrollingBackground::ScrollingBackground(FrameLoop *frames, ImageFetcher fetchImage, ITaskRunner *tasks,
                                         QObject *parent)
    : QObject(parent), m_frames(frames), m_fetchImage(std::move(fetchImage)), m_tasks(tasks), m_nextPixel(frames)
{ }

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
    QCoro::Task<Texture> request =
        m_fetchImage(meditation.BackgroundImageUrl(), meditation.CachedBackgroundImagePath());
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
            QCoro::Task<QImage> shrinking =
                TextureScaler::scaled(*m_tasks, *shown, width, height, FilterMode::Trilinear);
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
    if (!m_panning) {
        m_panning = true;
        m_scrollConnection = connect(m_frames, &FrameLoop::frame, this, &ScrollingBackground::scroll);
    }
    driveBy(m_panPixels <= 0);
}

void ScrollingBackground::driveBy(bool everyFrame)
{
    if (!m_panning)
        return;
    if (everyFrame) {
        m_nextPixel.cancel();
        if (!m_scrollStream.active())
            m_scrollStream.reset(m_frames);
    } else {
        m_scrollStream.reset();
        m_nextPixel.at(nextPixelDue(m_frames->realtime()));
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
    if (m_panPixels <= 0) {
        setPosition(1.0 - a);
        return;
    }
    // Frames that others ask for come in between; the view is told only when it has a new
    // pixel to show, which spares it re-evaluating its offset every frame.
    const auto pixel = [this](double position) { return std::floor(m_panPixels * position + 0.5); };
    if (pixel(1.0 - a) != pixel(m_position))
        setPosition(1.0 - a);
    m_nextPixel.at(nextPixelDue(now));
}

double ScrollingBackground::nextPixelDue(double now) const
{
    // The view shows the offset panPixels × position rounded to a whole pixel; it moves on
    // when the unrounded offset falls below the next half pixel. A moment later than that, so
    // the frame surely sees the new pixel.
    constexpr double justAfter = 1e-4;
    const double fallback = now + FRAME_SECONDS;
    if (m_scrollTime <= 0)
        return fallback;
    const double end = m_startTime + m_scrollTime;
    const auto offsetAt = [&](double t) { return m_panPixels * (1.0 - (t - m_startTime) / m_scrollTime); };
    const double shown = std::floor(m_panPixels * m_position + 0.5);
    // Just after the jump back to the right end the offset shown is the left end's, and the
    // next frame shows the right end again.
    if (std::floor(offsetAt(now) + 0.5) != shown)
        return fallback;
    const double crossing = m_startTime + m_scrollTime * (1.0 - (shown - 0.5) / m_panPixels);
    // A pan faster than the frame rate moves more than a pixel a frame, as it would every frame.
    return std::max(std::min(crossing, end) + justAfter, fallback);
}

void ScrollingBackground::SetPanPixels(double pixels)
{
    pixels = std::max(0.0, pixels);
    if (pixels == m_panPixels)
        return;
    const bool wasKnown = m_panPixels > 0;
    m_panPixels = pixels;
    emit panPixelsChanged();
    if (wasKnown != (pixels > 0))
        driveBy(pixels <= 0);
    else if (pixels > 0 && m_panning)
        m_nextPixel.at(nextPixelDue(m_frames->realtime()));
}

void ScrollingBackground::Hide()
{
    disconnect(m_scrollConnection);
    m_panning = false;
    m_scrollStream.reset();
    m_nextPixel.cancel();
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
    if (m_panning && m_panPixels > 0)
        m_nextPixel.at(nextPixelDue(m_frames->realtime()));
}

void ScrollingBackground::setPosition(double position)
{
    if (position == m_position)
        return;
    m_position = position;
    emit scrollPositionChanged();
}

} // namespace dz
