/*
 * Computes where the portrait game picture sits in an output and converts points both ways,
 * flipping y between the two.
 */
#include "platform/host/letterbox.h"

#include <algorithm>
#include <cmath>

namespace platform {

Letterbox FitLetterbox(int logicalW, int logicalH, int outputW, int outputH) {
    Letterbox box;
    box.logicalW = std::max(logicalW, 0);
    box.logicalH = std::max(logicalH, 0);
    // With an empty side the box keeps scale 1 and no offset, so the mappings never divide by
    // zero.
    if (logicalW <= 0 || logicalH <= 0 || outputW <= 0 || outputH <= 0) return box;
    // The tighter side decides: 720x1280 in 1920x1080 gives min(2.667, 0.84375), a picture 607.5
    // wide with offsetX 656.
    box.scale =
        std::min(static_cast<float>(outputW) / logicalW, static_cast<float>(outputH) / logicalH);
    // Whole-pixel offsets keep 1:1 content on pixel boundaries.
    box.offsetX = std::floor((outputW - box.width()) / 2 + 0.5f);
    box.offsetY = std::floor((outputH - box.height()) / 2 + 0.5f);
    return box;
}

ScreenSize PortraitScreen(int w, int h) {
    constexpr long long kReferenceW = 720, kReferenceH = 1280;
    if (w <= 0 || h <= 0) return {std::max(w, 0), std::max(h, 0)};
    // Rounded to the nearest pixel: 1920x1080 gives 608x1080, while 1080x2400 allows 1350 and so
    // keeps its full width.
    const long long widest = (kReferenceW * h + kReferenceH / 2) / kReferenceH;
    return {static_cast<int>(std::clamp<long long>(widest, 1, w)), h};
}

engine::Vec2 LogicalToOutput(const Letterbox& box, engine::Vec2 p) {
    return {box.offsetX + p.x * box.scale, box.offsetY + (box.logicalH - p.y) * box.scale};
}

engine::Vec2 OutputToLogical(const Letterbox& box, engine::Vec2 p) {
    if (box.scale <= 0) return {0, 0};
    return {(p.x - box.offsetX) / box.scale, box.logicalH - (p.y - box.offsetY) / box.scale};
}

}  // namespace platform
