#pragma once
// What one frame shows, in drawing order, for a backend to put on screen.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/views.h"

namespace engine {

// An axis-aligned rectangle in screen pixels (origin bottom left, y up).
struct ScreenRect {
    float xMin = 0, yMin = 0, xMax = 0, yMax = 0;

    bool Empty() const { return !(xMax > xMin && yMax > yMin); }
    // The minimum edges belong to the rectangle, the maximum ones to the next.
    bool Contains(Vec2 p) const { return p.x >= xMin && p.x < xMax && p.y >= yMin && p.y < yMax; }
    ScreenRect Intersect(const ScreenRect& o) const;
    // The smallest rectangle around a local rectangle seen through `toScreen`: a turned
    // rectangle clips to its bounding box.
    static ScreenRect Around(const Affine& toScreen, Vec2 localMin, Vec2 localSize);
};

struct DrawItem {
    enum class Kind { Image, Text } kind = Kind::Image;
    Affine toScreen;  // local units -> screen pixels (y up)
    Vec2 rectMin;     // local rectangle
    Vec2 rectSize;
    Color color;
    const Picture* picture = nullptr;  // images: null draws a solid quad
    const Text* text = nullptr;        // texts
    // The view the pointer finds when it is over this item (if it catches pointer events);
    // null for items that only show.
    const Graphic* source = nullptr;
    // Only the part inside `clip` shows or catches the pointer.
    bool clipped = false;
    ScreenRect clip;

    // The point shows this item: inside its rectangle and its clip.
    bool Covers(Vec2 screen) const;
    // The same for two items that draw the same: placement, rectangle, colour, picture, clip
    // and text as they are now.
    std::uint64_t Fingerprint() const;
};

struct DrawList {
    std::vector<DrawItem> items;

    // The same for two lists that show the same: every item's placement, rectangle, colour,
    // picture, clip and text, in order. A backend compares it to skip frames that change nothing.
    std::uint64_t Fingerprint() const;
};

// Where components put their draw items while the list is built: it knows the placement of the
// object being drawn and the clip of the masks above it.
class DrawSink {
public:
    explicit DrawSink(DrawList& list) : list_(list) {}
    DrawSink(const DrawSink&) = delete;
    DrawSink& operator=(const DrawSink&) = delete;

    // The drawing object: local units -> screen pixels, and its rectangle in local units.
    const Affine& toScreen() const { return *toScreen_; }
    Vec2 rectMin() const;
    Vec2 rectSize() const;

    // An item covering the object's rectangle, to fill in and Add.
    DrawItem Item(DrawItem::Kind kind, Color color) const;
    // Appends an item, clipped to the masks above. An item clipped away entirely is dropped.
    void Add(DrawItem item);
    // Clips the object's own items and everything below it to the object's rectangle, on top
    // of any clip there is.
    void ClipToRect();

    // Used by the runtime as it walks the scene.
    struct Scope {
        bool clipped;
        ScreenRect clip;
    };
    Scope BeginObject(const RectTransform& t);
    void EndObject(const Scope& before) {
        clipped_ = before.clipped;
        clip_ = before.clip;
    }
    // Nothing below the current object can show.
    bool ClippedAway() const { return clipped_ && clip_.Empty(); }

private:
    void MeasureRect() const;

    DrawList& list_;
    const RectTransform* transform_ = nullptr;
    const Affine* toScreen_ = nullptr;
    // Measured when a component asks: most objects draw nothing.
    mutable bool measured_ = false;
    mutable Vec2 rectMin_, rectSize_;
    std::size_t objectStart_ = 0;  // the current object's first item
    bool clipped_ = false;
    ScreenRect clip_;
};

}  // namespace engine
