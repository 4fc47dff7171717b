/*
 * Builds the list of items a frame draws and hashes it for comparison. For each object BeginObject
 * notes the placement and the index of its first item. Components then take items from Item and
 * pass them to Add, which clips them and drops what cannot show. The Scope that BeginObject
 * returns must go back to EndObject, or one object's clip would stay in force for its siblings.
 */
#include "engine/draw.h"

#include <algorithm>
#include <cstring>

namespace engine {

ScreenRect ScreenRect::Intersect(const ScreenRect& o) const {
    // Rectangles that do not meet give a minimum above the maximum, which Empty reports: x 0 to 10
    // with 20 to 30 gives xMin 20, xMax 10.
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
    // Starts from a real corner, since starting from zeros would stretch every box to the origin.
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
    // Tested in local units, so a turned item is hit by its true shape and not by its bounding
    // box.
    Vec2 local = toScreen.Inverse().Apply(screen);
    return local.x >= rectMin.x && local.y >= rectMin.y && local.x <= rectMin.x + rectSize.x &&
           local.y <= rectMin.y + rectSize.y;
}

namespace {
// FNV-1a over the bytes of plain values.
class Hash {
public:
    template <class T>
    void Add(const T& v) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        for (unsigned char b : bytes) h_ = (h_ ^ b) * 0x100000001b3ull;
    }
    void Add(const std::string& s) {
        // The length goes in first, so that the end of one string cannot pass for the start of
        // what follows.
        Add(s.size());
        for (unsigned char b : s) h_ = (h_ ^ b) * 0x100000001b3ull;
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};
}  // namespace

std::uint64_t DrawItem::Fingerprint() const {
    Hash h;
    const Affine& m = toScreen;
    for (float f : {m.a, m.b, m.c, m.d, m.tx, m.ty, rectMin.x, rectMin.y, rectSize.x, rectSize.y,
                    color.r, color.g, color.b, color.a})
        h.Add(f);
    h.Add(static_cast<int>(kind));
    h.Add(picture);
    h.Add(clipped);
    // The clip of an unclipped item has no effect on what shows, so it must not change the hash.
    if (clipped)
        for (float f : {clip.xMin, clip.yMin, clip.xMax, clip.yMax}) h.Add(f);
    if (text) {
        // Texts are read as they are now: their fields change in place.
        h.Add(text->text);
        h.Add(text->fontSize);
        h.Add(text->bold);
        h.Add(static_cast<int>(text->alignment));
        h.Add(text->fitToBox);
    }
    return h.value();
}

std::uint64_t DrawList::Fingerprint() const {
    Hash h;
    h.Add(items.size());
    for (const DrawItem& it : items) h.Add(it.Fingerprint());
    return h.value();
}

namespace {
// Whether a clipped item can show anything. A text's glyphs may reach past its rectangle, so
// only its clip decides.
bool Shows(const DrawItem& it) {
    if (!it.clipped) return true;
    if (it.clip.Empty()) return false;
    if (it.kind == DrawItem::Kind::Text) return true;
    // The bounding box may keep a turned image that shows nothing, but does not drop one that
    // shows.
    return !ScreenRect::Around(it.toScreen, it.rectMin, it.rectSize).Intersect(it.clip).Empty();
}
}  // namespace

void DrawSink::MeasureRect() const {
    if (measured_) return;
    rectSize_ = transform_->Size();
    rectMin_ = transform_->RectMin();
    measured_ = true;
}

Vec2 DrawSink::rectMin() const {
    MeasureRect();
    return rectMin_;
}

Vec2 DrawSink::rectSize() const {
    MeasureRect();
    return rectSize_;
}

DrawItem DrawSink::Item(DrawItem::Kind kind, Color color) const {
    MeasureRect();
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
    if (Shows(item)) list_.items.push_back(item);
}

void DrawSink::ClipToRect() {
    ScreenRect own = ScreenRect::Around(*toScreen_, rectMin(), rectSize());
    clip_ = clipped_ ? clip_.Intersect(own) : own;
    clipped_ = true;
    auto& items = list_.items;
    // Items before objectStart_ belong to objects begun earlier and keep their clip. An index is
    // stored because an iterator would not survive the vector growing.
    auto first = items.begin() + static_cast<std::ptrdiff_t>(objectStart_);
    for (auto it = first; it != items.end(); ++it) {
        it->clip = it->clipped ? it->clip.Intersect(clip_) : clip_;
        it->clipped = true;
    }
    items.erase(std::remove_if(first, items.end(), [](const DrawItem& it) { return !Shows(it); }),
                items.end());
}

DrawSink::Scope DrawSink::BeginObject(const RectTransform& t) {
    transform_ = &t;
    // Both pointers refer into `t`, which must stay alive while its items are made.
    toScreen_ = &t.LocalToWorld();
    measured_ = false;
    objectStart_ = list_.items.size();
    return {clipped_, clip_};
}

}  // namespace engine
