#include "engine/draw.h"

#include <algorithm>

namespace engine {

ScreenRect ScreenRect::Intersect(const ScreenRect& o) const {
    return {std::max(xMin, o.xMin), std::max(yMin, o.yMin), std::min(xMax, o.xMax),
            std::min(yMax, o.yMax)};
}

ScreenRect ScreenRect::Around(const Affine& m, Vec2 localMin, Vec2 localSize) {
    const Vec2 corners[4] = {
        m.Apply(localMin),
        m.Apply({localMin.x + localSize.x, localMin.y}),
        m.Apply({localMin.x + localSize.x, localMin.y + localSize.y}),
        m.Apply({localMin.x, localMin.y + localSize.y}),
    };
    ScreenRect r{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Vec2& c : corners) {
        r.xMin = std::min(r.xMin, c.x);
        r.yMin = std::min(r.yMin, c.y);
        r.xMax = std::max(r.xMax, c.x);
        r.yMax = std::max(r.yMax, c.y);
    }
    return r;
}

bool DrawItem::Covers(Vec2 screen) const {
    if (clipped && !clip.Contains(screen)) return false;
    Vec2 local = toScreen.Inverse().Apply(screen);
    return local.x >= rectMin.x && local.y >= rectMin.y && local.x <= rectMin.x + rectSize.x &&
           local.y <= rectMin.y + rectSize.y;
}

DrawItem DrawSink::Item(DrawItem::Kind kind, Color color) const {
    DrawItem it;
    it.kind = kind;
    it.toScreen = *toScreen_;
    it.rectMin = rectMin_;
    it.rectSize = rectSize_;
    it.color = color;
    return it;
}

void DrawSink::Add(DrawItem item) {
    if (clipped_) {
        item.clip = item.clipped ? item.clip.Intersect(clip_) : clip_;
        item.clipped = true;
    }
    if (item.clipped && item.clip.Empty()) return;
    list_.items.push_back(item);
}

void DrawSink::ClipToRect() {
    ScreenRect own = ScreenRect::Around(*toScreen_, rectMin_, rectSize_);
    clip_ = clipped_ ? clip_.Intersect(own) : own;
    clipped_ = true;
    auto& items = list_.items;
    auto first = items.begin() + static_cast<std::ptrdiff_t>(objectStart_);
    for (auto it = first; it != items.end(); ++it) {
        it->clip = it->clipped ? it->clip.Intersect(clip_) : clip_;
        it->clipped = true;
    }
    items.erase(std::remove_if(first, items.end(), [](const DrawItem& it) { return it.clip.Empty(); }),
                items.end());
}

DrawSink::Scope DrawSink::BeginObject(const Affine& toScreen, Vec2 rectMin, Vec2 rectSize) {
    toScreen_ = &toScreen;
    rectMin_ = rectMin;
    rectSize_ = rectSize;
    objectStart_ = list_.items.size();
    return {clipped_, clip_};
}

}  // namespace engine
