/*
 * Tests each pairing of a left or right x with a top or bottom y; an empty rectangle at a visible
 * point counts four.
 */
#include "OnScreen.h"

namespace dz {

int CountCornersVisibleFrom(const QRectF &rect, const QSizeF &screen)
{
    const qreal xs[2] = {rect.left(), rect.left() + rect.width()};
    const qreal ys[2] = {rect.top(), rect.top() + rect.height()};
    int count = 0;
    for (qreal x : xs)
        for (qreal y : ys)
            if (x >= 0 && x < screen.width() && y >= 0 && y < screen.height())
                ++count;
    return count;
}

} // namespace dz
