#pragma once
// Turns a frame's draw list into the page's drawing commands: a buffer of numbers and a buffer of
// UTF-8 text, which the JS library plays on the canvas in one call. Positions arrive there as
// canvas transforms in output pixels (y down), so the page does no engine geometry; pictures
// are named by ids the page loads once.
//
// Built incrementally, a frame redraws only what changed since the one before: the rectangles
// of the items that came, went or changed, every item over them drawn again inside them. A run
// of first items that stays the same (the stage under a dialog) is drawn once into a layer of
// the page's, which later frames copy instead of drawing those items again.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/draw.h"
#include "platform/host/letterbox.h"

namespace platform {

class BrowserRenderer {
  public:
    // The commands and their numbers, after the op code:
    enum Op {
        // output w, h; backdrop r, g, b; the game's screen x, y, w, h. Fills the canvas and
        // clips to the screen.
        kBegin = 1,
        kClip = 2,    // x, y, w, h on the output, already within the screen
        kNoClip = 3,  // back to the screen's clip
        // picture id; canvas transform a, b, c, d, e, f (local units -> output); local rect
        // x, y, w, h; colour r, g, b, a; drawn size in output pixels w, h
        kImage = 4,
        // transform; rect; colour: a solid quad
        kQuad = 5,
        // text offset and length in the text buffer; transform; rect; colour; pixel size of the
        // glyphs, font size in local units, bold, alignment (0 left, 1 centre, 2 right)
        kText = 6,
        // kBegin's numbers, then n and n rectangles x, y, w, h: only inside those does anything
        // change; they are filled with the backdrop and what follows draws inside them.
        kRepaint = 7,
        // The page's layer, as last made, copied over the canvas (inside the repainted part).
        kLayer = 8,
        // What follows until kLayerEnd makes the layer anew (backdrop, then the items, on the
        // whole screen); at kLayerEnd the layer is copied as kLayer does.
        kLayerBegin = 9,
        kLayerEnd = 10,
    };
    static constexpr int kMaxFontPx = 512;
    // A layer is made for a run of at least this many items that stayed the same for a frame.
    static constexpr std::size_t kMinLayerItems = 8;
    // Past this many rectangles, or this share of the screen, the frame is drawn whole.
    static constexpr std::size_t kMaxDirtyRects = 64;
    static constexpr double kMaxDirtyShare = 0.6;

    struct Picture {
        int id;
        std::string file;
        float nativeW, nativeH;
    };
    // Output pixels, x1 and y1 past the edge.
    struct Rect {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool Empty() const { return x1 <= x0 || y1 <= y0; }
        long long Area() const { return Empty() ? 0 : (long long)(x1 - x0) * (y1 - y0); }
        bool Overlaps(const Rect& o) const {
            return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
        }
        Rect Union(const Rect& o) const;
        bool operator==(const Rect&) const = default;
    };

    // `incremental`: only what changed since the last incremental Build, which the page still
    // shows; otherwise the whole frame, in the plain commands (kBegin and the items).
    void Build(const engine::DrawList& list, const Letterbox& box, int outputW, int outputH,
               engine::Color backdrop, bool incremental = false);
    // The page no longer shows the last frame (its canvas was resized or lost): the next
    // incremental Build draws whole and makes no use of the layer.
    void Forget();

    const std::vector<float>& numbers() const { return numbers_; }
    const std::string& texts() const { return texts_; }
    // Pictures first met since the last call, for the page to load.
    std::vector<Picture> TakeNewPictures() { return std::exchange(newPictures_, {}); }
    // What the last Build repainted: nothing when it drew whole.
    const std::vector<Rect>& dirty() const { return dirty_; }
    bool drewWhole() const { return whole_; }
    // How many of the first items the page's layer holds after the last Build (0: none), and
    // whether that Build made it.
    std::size_t layerItems() const { return layer_.size(); }
    bool madeLayer() const { return madeLayer_; }

  private:
    struct Entry {
        std::size_t item;    // index in the list
        std::uint64_t hash;  // what it shows, where
        Rect bounds;         // where it may paint, within the screen
    };

    int PictureId(const engine::Picture& pic);
    void PutTransform(const engine::Affine& toScreen, const Letterbox& box);
    void PutRectAndColour(const engine::DrawItem& item);
    void PutHeader(Op op, const Letterbox& box, int outputW, int outputH, engine::Color backdrop);
    // The items that show, with where they may paint; registers their pictures.
    std::vector<Entry> Measure(const engine::DrawList& list, const Letterbox& box);
    // Emits the item's commands, the clip first when it differs from `clip`.
    void Emit(const engine::DrawItem& item, const Letterbox& box, bool& clipped, int (&clip)[4]);

    std::vector<float> numbers_;
    std::string texts_;
    std::map<std::string, int> pictureIds_;
    std::vector<Picture> newPictures_;

    // What the page shows after the last incremental Build.
    bool shown_ = false;
    int shownW_ = 0, shownH_ = 0;
    engine::Color shownBackdrop_;
    Letterbox shownBox_;
    std::vector<Entry> shownEntries_;
    std::vector<std::uint64_t> layer_;  // hashes of the items in the page's layer
    std::size_t stablePrefix_ = 0;      // first items unchanged over the last two frames
    std::vector<Rect> dirty_;
    bool whole_ = true;
    bool madeLayer_ = false;
};

// Merges overlapping or near rectangles while that does not grow the area much; the result
// covers every input.
std::vector<BrowserRenderer::Rect> MergeRects(std::vector<BrowserRenderer::Rect> rects);

}  // namespace platform
