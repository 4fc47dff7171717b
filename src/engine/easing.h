#pragma once
// Penner's easing curves: map linear progress in [0, 1] to eased progress.

namespace engine {

enum class Ease {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
};

// t outside [0, 1] (or NaN) is clamped; the ends map exactly to 0 and 1, so a
// finished tween lands on its end value whatever the curve's rounding.
float Evaluate(Ease ease, float t);

}  // namespace engine
