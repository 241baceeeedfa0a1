#pragma once
#include "core/Steps.h"

#include <functional>

namespace dz {

class FrameLoop;
class Picture;
class UiElement;

// Fades on the frame clock (unscaled real time, read each frame). The caller
// starts them and forgets them; a fade whose target is destroyed ends quietly.
//
// FadeIn always starts from 0, FadeOut from 1, whatever the opacity was; both
// end at exactly 1 or 0. A length of 0 (or less), or no loop, sets the end value at once.
Steps FadeIn(UiElement *group, float seconds, FrameLoop *loop);
// `done` runs once the fade has run to its end (not when the group died).
Steps FadeOut(UiElement *group, float seconds, std::function<void()> done, FrameLoop *loop);
// The picture's tint goes from its current colour to the same colour with alpha 1.
Steps FadeInImage(Picture *image, float seconds, FrameLoop *loop);

} // namespace dz
