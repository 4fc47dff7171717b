#pragma once
// Fitting the game's logical screen into a window of another shape, and mapping back.
#include "engine/math.h"

namespace platform {

// Where the logical screen (logicalW x logicalH pixels) sits in an output of another size:
// scaled uniformly to fit, centred, with bars on the remaining sides.
struct Letterbox {
    int logicalW = 0, logicalH = 0;
    float scale = 1;
    float offsetX = 0, offsetY = 0;  // top-left of the picture in output pixels (y down)

    float width() const { return logicalW * scale; }
    float height() const { return logicalH * scale; }
};

Letterbox FitLetterbox(int logicalW, int logicalH, int outputW, int outputH);

// The game's screen on a screen or window of w x h pixels: all of it when it is at least as
// tall as the reference layout's 720:1280, else the centred portrait part of that proportion,
// as tall as the screen. The layout scales by width, so a wider screen would cut it off.
struct ScreenSize {
    int w = 0, h = 0;
    bool operator==(const ScreenSize&) const = default;
};
ScreenSize PortraitScreen(int w, int h);

// Logical screen (origin bottom left, y up) -> output (origin top left, y down).
engine::Vec2 LogicalToOutput(const Letterbox& box, engine::Vec2 logical);
// The inverse; points in the bars map outside the logical screen.
engine::Vec2 OutputToLogical(const Letterbox& box, engine::Vec2 output);

}  // namespace platform
