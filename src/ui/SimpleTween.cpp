/*
 * Computes the value of a tween at time t, for single floats and for colours channel by channel.
 * No state is kept between calls, and a duration of 0 gives the end value instead of a division by
 * zero.
 */
#include "SimpleTween.h"

#include <algorithm>

namespace dz {

QColor TweenColor::toQColor() const
{
    // Channels outside 0 to 1 are cut off here, before they reach QColor.
    const auto c = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    return QColor::fromRgbF(c(r), c(g), c(b), c(a));
}

namespace SimpleTween {

float Linear(float t, float start, float end, float duration)
{
    if (duration == 0.0f)
        return end;
    const float u = t / duration;
    // t is not limited: from 0 to 10, t = 3 of 2 gives 15.
    return start + (end - start) * u;
}

float EaseInQuat(float t, float start, float end, float duration)
{
    if (duration == 0.0f)
        return end;
    const float u = t / duration;
    // Progress is squared: halfway in time, 0 to 10 has reached 2.5.
    return start + (end - start) * u * u;
}

float EaseOutQuat(float t, float start, float end, float duration)
{
    if (duration == 0.0f)
        return end;
    const float u = t / duration;
    // Halfway, 0 to 10 has reached 7.5. Past the duration the curve turns back, and at twice the
    // duration it is at start again.
    return start - (end - start) * u * (u - 2.0f);
}

TweenColor Linear(float t, const TweenColor &start, const TweenColor &end, float duration)
{
    if (duration == 0.0f)
        return end;
    // Unlike the float version, this one holds progress within 0 to 1.
    const float u = std::clamp(t / duration, 0.0f, 1.0f);
    const auto lerp = [u](float a, float b) { return a + (b - a) * u; };
    return {lerp(start.r, end.r), lerp(start.g, end.g), lerp(start.b, end.b), lerp(start.a, end.a)};
}

TweenColor EaseOutQuat(float t, const TweenColor &start, const TweenColor &end, float duration)
{
    return {EaseOutQuat(t, start.r, end.r, duration), EaseOutQuat(t, start.g, end.g, duration),
            EaseOutQuat(t, start.b, end.b, duration), EaseOutQuat(t, start.a, end.a, duration)};
}

} // namespace SimpleTween
} // namespace dz
