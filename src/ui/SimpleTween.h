#pragma once
#include <QColor>

namespace dz {

// A colour with float components that may leave 0..1 (the eased colour form
// does not clamp).
struct TweenColor {
    float r = 0, g = 0, b = 0, a = 0;
    static TweenColor from(const QColor &c) { return {c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }
    // Clamped for drawing.
    QColor toQColor() const;
    bool operator==(const TweenColor &) const = default;
};

// Easing formulas with u = t / d. Every form returns the end value when d is 0;
// the number forms do not clamp u (t beyond d extrapolates).
namespace SimpleTween {
float Linear(float t, float start, float end, float duration);
float EaseInQuat(float t, float start, float end, float duration);
float EaseOutQuat(float t, float start, float end, float duration);
// Component-wise, with u clamped to 0..1.
TweenColor Linear(float t, const TweenColor &start, const TweenColor &end, float duration);
// The number formula on each component, unclamped.
TweenColor EaseOutQuat(float t, const TweenColor &start, const TweenColor &end, float duration);
} // namespace SimpleTween

} // namespace dz
