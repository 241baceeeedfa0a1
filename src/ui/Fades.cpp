/*
 * Coroutines that fade an element's opacity or a picture's alpha by real time, stepping once per
 * awaited frame. Progress is measured from the start time, so a late frame doesn't lengthen the
 * fade. Without a frame loop they go straight to the end value.
 */
#include "Fades.h"

#include "Picture.h"
#include "UiElement.h"
#include "core/FrameLoop.h"
#include "core/Waits.h"

#include <QPointer>
#include <algorithm>

namespace dz {

namespace {

double progress(double now, double start, double seconds)
{
    // Both loops call this only while elapsed time is below seconds, so a zero duration never
    // divides.
    return std::clamp((now - start) / seconds, 0.0, 1.0);
}

Steps fadeOpacity(UiElement *group, float seconds, bool in, std::function<void()> done, FrameLoop *loop)
{
    QPointer<UiElement> target(group);
    const double start = loop ? loop->realtime() : 0.0;
    while (loop && target && loop->realtime() - start < double(seconds)) {
        const double p = progress(loop->realtime(), start, seconds);
        // Half a second into a two-second fade p is 0.25, so fading out sets 0.75.
        target->setOpacity(in ? p : 1.0 - p);
        co_await nextFrame(target, loop);
    }
    // If the element was destroyed during a wait, done is not called.
    if (!target)
        co_return;
    target->setOpacity(in ? 1.0 : 0.0);
    if (done)
        done();
}

} // namespace

Steps FadeIn(UiElement *group, float seconds, FrameLoop *loop)
{
    return fadeOpacity(group, seconds, true, {}, loop);
}

Steps FadeOut(UiElement *group, float seconds, std::function<void()> done, FrameLoop *loop)
{
    return fadeOpacity(group, seconds, false, std::move(done), loop);
}

Steps FadeInImage(Picture *image, float seconds, FrameLoop *loop)
{
    QPointer<Picture> target(image);
    const double start = loop ? loop->realtime() : 0.0;
    const QColor c0 = image->color();
    QColor c1 = c0;
    // Only alpha differs from c0: starting at 0.4, it is 0.7 halfway.
    c1.setAlphaF(1.0f);
    while (loop && target && loop->realtime() - start < double(seconds)) {
        const float p = float(progress(loop->realtime(), start, seconds));
        target->setColor(QColor::fromRgbF(
            c0.redF() + (c1.redF() - c0.redF()) * p, c0.greenF() + (c1.greenF() - c0.greenF()) * p,
            c0.blueF() + (c1.blueF() - c0.blueF()) * p, c0.alphaF() + (c1.alphaF() - c0.alphaF()) * p));
        co_await nextFrame(target, loop);
    }
    if (target)
        target->setColor(c1);
}

} // namespace dz
