#pragma once
#include <QRectF>
#include <QSizeF>

namespace dz {

// The on-screen test. `rect` is the element's rectangle in window (scene)
// coordinates, `screen` the window's size; a corner counts when
// 0 <= x < width and 0 <= y < height (lower edges in, upper edges out), so an
// element whose right edge lies exactly on the screen's right edge counts only
// its two left corners, and one that covers the whole screen with every corner
// outside it counts 0.
int CountCornersVisibleFrom(const QRectF &rect, const QSizeF &screen);
inline bool IsVisibleFrom(const QRectF &rect, const QSizeF &screen)
{
    return CountCornersVisibleFrom(rect, screen) > 0;
}
inline bool IsFullyVisibleFrom(const QRectF &rect, const QSizeF &screen)
{
    return CountCornersVisibleFrom(rect, screen) == 4;
}

} // namespace dz
