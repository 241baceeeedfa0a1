/*
 * Keeps the last reported rectangle and screen size, and signals only when a report differs or the
 * element is lost.
 */
#include "OnScreenWatch.h"

#include "OnScreen.h"

namespace dz {

int OnScreenWatch::visibleCorners() const
{
    return m_reported ? CountCornersVisibleFrom(m_rect, m_screen) : 0;
}

void OnScreenWatch::report(const QRectF &rect, const QSizeF &screen)
{
    if (m_reported && rect == m_rect && screen == m_screen)
        return;
    m_rect = rect;
    m_screen = screen;
    m_reported = true;
    emit moved();
}

void OnScreenWatch::lost()
{
    if (!m_reported)
        return;
    // With the flag down, the next report signals even if its values are the same.
    m_reported = false;
    m_rect = {};
    emit moved();
}

} // namespace dz
