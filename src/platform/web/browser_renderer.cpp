/*
 * Turns a draw list into a stream of numbers and a string of texts, in incremental mode limited
 * where possible to what differs from the last frame. Build has Measure reduce the visible items
 * to fingerprints and bounds, compares them with those of the frame before, chooses between a
 * whole frame and a few dirty rectangles, and lets Emit write the operations in list order. A
 * leading run of unchanged items can be recorded as a layer and reused. Whoever reads the stream
 * depends on the exact order of the numbers after each operation.
 */
#include "platform/web/browser_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/resources.h"

namespace platform {

namespace {

// Rounding an edge picks pixels by their centres: a left edge at 10.4 gives 10, as centre 10.5 is
// inside, while 10.6 gives 11. The clamp keeps the result within an int.
int OutputEdge(float v) { return static_cast<int>(std::lround(std::clamp(v, -1e9f, 1e9f))); }

// Where a text's glyphs may reach in local units: its rectangle, and a box as wide as its
// longest line at a full em per character, placed as the page places it.
void TextArea(const engine::DrawItem& item, engine::Vec2& min, engine::Vec2& size) {
    // The item must have a text; Measure checks that first. "ab\ncde" at font size 10 counts 2
    // lines and 3 characters, so the box is 33 wide and 26 high.
    const engine::Text& t = *item.text;
    std::size_t lines = 1, longest = 0, current = 0;
    for (unsigned char c : t.text) {
        if (c == '\n') {
            ++lines;
            current = 0;
        } else if ((c & 0xc0) != 0x80) {
            // UTF-8 continuation bytes are skipped, so a character of several bytes counts once.
            longest = std::max(longest, ++current);
        }
    }
    const float w = static_cast<float>(longest) * t.fontSize * 1.1f;
    const float h = static_cast<float>(lines) * t.fontSize * 1.3f;
    const engine::Vec2 rmin = item.rectMin, rsize = item.rectSize;
    const float left = t.alignment == engine::TextAlign::Left    ? rmin.x
                       : t.alignment == engine::TextAlign::Right ? rmin.x + rsize.x - w
                                                                 : rmin.x + (rsize.x - w) / 2;
    const float bottom = rmin.y + (rsize.y - h) / 2;
    // Both ends of the rectangle are compared because its size may be negative, and the box may
    // stick out of it on either side.
    const float x0 = std::min({rmin.x, rmin.x + rsize.x, left});
    const float x1 = std::max({rmin.x, rmin.x + rsize.x, left + w});
    const float y0 = std::min({rmin.y, rmin.y + rsize.y, bottom});
    const float y1 = std::max({rmin.y, rmin.y + rsize.y, bottom + h});
    min = {x0, y0};
    size = {x1 - x0, y1 - y0};
}

}  // namespace

// An empty rectangle adds nothing; without these tests its corners would stretch the result.
BrowserRenderer::Rect BrowserRenderer::Rect::Union(const Rect& o) const {
    if (Empty()) return o;
    if (o.Empty()) return *this;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

std::vector<BrowserRenderer::Rect> MergeRects(std::vector<BrowserRenderer::Rect> rects) {
    using Rect = BrowserRenderer::Rect;
    rects.erase(std::remove_if(rects.begin(), rects.end(), [](const Rect& r) { return r.Empty(); }),
                rects.end());
    // Two become one when they overlap or when their union costs little more than both.
    bool merged = true;
    // Starts over after each merge, since the grown rectangle may now reach one already passed. It
    // ends because each merge removes one, and no two of the results overlap.
    while (merged) {
        merged = false;
        for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                const Rect u = rects[i].Union(rects[j]);
                // The union may be a quarter larger than both areas together. Two 10 x 10 squares
                // 5 apart have a union of 250 against 200 and merge; 6 apart it is 260 and they
                // stay separate.
                if (rects[i].Overlaps(rects[j]) ||
                    u.Area() * 4 <= (rects[i].Area() + rects[j].Area()) * 5) {
                    rects[i] = u;
                    rects.erase(rects.begin() + static_cast<long>(j));
                    merged = true;
                    break;
                }
            }
        }
    }
    return rects;
}

// Ids count up from 1 in the order files are first seen, which leaves 0 for a picture without a
// file. A file is queued in newPictures_ only when it gets its id, so its native size is taken
// from that first sight.
int BrowserRenderer::PictureId(const engine::Picture& pic) {
    const std::string file = pic.file.string();
    if (file.empty()) return 0;
    auto [it, inserted] = pictureIds_.try_emplace(file, static_cast<int>(pictureIds_.size()) + 1);
    if (inserted) newPictures_.push_back({it->second, file, pic.nativeSize.x, pic.nativeSize.y});
    return it->second;
}

void BrowserRenderer::PutTransform(const engine::Affine& m, const Letterbox& box) {
    // Output x = offsetX + s (a x + c y + tx), output y = offsetY + s (H - (b x + d y + ty)).
    const float s = box.scale;
    // Logical y runs up and output y runs down, hence the minus signs. With scale 2, height 100,
    // offset (10, 0) and an identity transform the numbers are 2, 0, 0, -2, 10, 200, and local (5,
    // 30) lands on (20, 140).
    const float h = static_cast<float>(box.logicalH);
    numbers_.insert(numbers_.end(), {s * m.a, -s * m.b, s * m.c, -s * m.d,
                                     box.offsetX + s * m.tx, box.offsetY + s * (h - m.ty)});
}

void BrowserRenderer::PutRectAndColour(const engine::DrawItem& item) {
    numbers_.insert(numbers_.end(), {item.rectMin.x, item.rectMin.y, item.rectSize.x,
                                     item.rectSize.y, item.color.r, item.color.g, item.color.b,
                                     item.color.a});
}

namespace {
struct ScreenBox {
    int x, y, w, h;
};
// The screen in whole output pixels. The header, the clips and the measured bounds all take it
// from here, so they agree.
ScreenBox OnOutput(const Letterbox& box) {
    return {static_cast<int>(std::floor(box.offsetX)), static_cast<int>(std::floor(box.offsetY)),
            static_cast<int>(std::ceil(box.width())), static_cast<int>(std::ceil(box.height()))};
}
}  // namespace

// Ten numbers, the same for kBegin and kRepaint; after kRepaint, Build adds the count and the
// dirty rectangles.
void BrowserRenderer::PutHeader(Op op, const Letterbox& box, int outputW, int outputH,
                                engine::Color backdrop) {
    const ScreenBox s = OnOutput(box);
    numbers_.insert(numbers_.end(), {float(op), float(outputW), float(outputH), backdrop.r,
                                     backdrop.g, backdrop.b, float(s.x), float(s.y), float(s.w),
                                     float(s.h)});
}

// `clipped` and `clip` mirror the clip the stream has set so far and are handed from item to item,
// so an operation is written only when the clip changes. They must be reset wherever the stream's
// own clip is.
void BrowserRenderer::Emit(const engine::DrawItem& item, const Letterbox& box, bool& clipped,
                           int (&clip)[4]) {
    const ScreenBox s = OnOutput(box);
    if (item.clipped) {
        // The pixels whose centres lie inside the clip, within the screen.
        const engine::Vec2 tl = LogicalToOutput(box, {item.clip.xMin, item.clip.yMax});
        const engine::Vec2 br = LogicalToOutput(box, {item.clip.xMax, item.clip.yMin});
        const int x0 = std::max(OutputEdge(tl.x), s.x), y0 = std::max(OutputEdge(tl.y), s.y);
        const int x1 = std::min(OutputEdge(br.x), s.x + s.w);
        const int y1 = std::min(OutputEdge(br.y), s.y + s.h);
        // Nothing of the item can show. It leaves before the clip state is touched, so the state
        // still matches the stream.
        if (x1 <= x0 || y1 <= y0) return;
        const int want[4] = {x0, y0, x1 - x0, y1 - y0};
        if (!clipped || !std::equal(want, want + 4, clip)) {
            numbers_.insert(numbers_.end(), {float(kClip), float(want[0]), float(want[1]),
                                             float(want[2]), float(want[3])});
            std::copy(want, want + 4, clip);
            clipped = true;
        }
    } else if (clipped) {
        numbers_.push_back(float(kNoClip));
        clipped = false;
    }

    const engine::Vec2 scale = item.toScreen.Scale();
    if (item.kind == engine::DrawItem::Kind::Image) {
        if (!item.picture) {
            numbers_.push_back(float(kQuad));
            PutTransform(item.toScreen, box);
            PutRectAndColour(item);
            return;
        }
        const float drawnW = std::fabs(item.rectSize.x) * scale.x * box.scale;
        const float drawnH = std::fabs(item.rectSize.y) * scale.y * box.scale;
        const int id = PictureId(*item.picture);
        // No id means no file to draw. The comparison is negated so that a NaN size is dropped
        // along with anything under half a pixel.
        if (!id || !(drawnW >= 0.5f && drawnH >= 0.5f)) return;
        numbers_.insert(numbers_.end(), {float(kImage), float(id)});
        PutTransform(item.toScreen, box);
        PutRectAndColour(item);
        numbers_.insert(numbers_.end(), {drawnW, drawnH});
    } else if (item.text) {
        const engine::Text& text = *item.text;
        if (text.text.empty() || !(text.fontSize > 0)) return;
        const float desired = text.fontSize * scale.y * box.scale;
        if (!(desired >= 1.f)) return;
        // The cap comes before the rounding: 26.6 becomes 27 unless it is over the limit. As this
        // differs from the exact size, the font size in local units is sent too.
        const float px = std::round(std::min(desired, float(kMaxFontPx)));
        // Start and length count bytes of texts_, not characters, so the text must be appended
        // after its start was taken.
        numbers_.insert(numbers_.end(),
                        {float(kText), float(texts_.size()), float(text.text.size())});
        texts_ += text.text;
        PutTransform(item.toScreen, box);
        PutRectAndColour(item);
        const int align = text.alignment == engine::TextAlign::Left    ? 0
                          : text.alignment == engine::TextAlign::Right ? 2
                                                                       : 1;
        // Bit 0: bold; bit 1: drawn smaller until it fits its rectangle.
        const float flags = (text.bold ? 1.f : 0.f) + (text.fitToBox ? 2.f : 0.f);
        numbers_.insert(numbers_.end(), {px, text.fontSize, flags, float(align)});
    }
}

// Invisible items get no entry, so positions in the result differ from those in the list; each
// entry keeps its item's index for the way back.
std::vector<BrowserRenderer::Entry> BrowserRenderer::Measure(const engine::DrawList& list,
                                                              const Letterbox& box) {
    const ScreenBox s = OnOutput(box);
    const Rect screen{s.x, s.y, s.x + s.w, s.y + s.h};
    std::vector<Entry> out;
    out.reserve(list.items.size());
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        const engine::DrawItem& item = list.items[i];
        // Alpha below half a step of 255 would round to zero. The full path in Build uses the same
        // test.
        if (!(item.color.a * 255.f >= 0.5f)) continue;
        engine::Vec2 min = item.rectMin, size = item.rectSize;
        if (item.kind == engine::DrawItem::Kind::Text) {
            if (!item.text || item.text->text.empty() || !(item.text->fontSize > 0)) continue;
            TextArea(item, min, size);
        }
        engine::ScreenRect area = engine::ScreenRect::Around(item.toScreen, min, size);
        if (item.clipped) area = area.Intersect(item.clip);
        const engine::Vec2 tl = LogicalToOutput(box, {area.xMin, area.yMax});
        const engine::Vec2 br = LogicalToOutput(box, {area.xMax, area.yMin});
        // Two pixels more on each side: smoothed edges, and texts put on whole pixels.
        Rect r{static_cast<int>(std::floor(std::clamp(tl.x, -1e8f, 1e8f))) - 2,
               static_cast<int>(std::floor(std::clamp(tl.y, -1e8f, 1e8f))) - 2,
               static_cast<int>(std::ceil(std::clamp(br.x, -1e8f, 1e8f))) + 2,
               static_cast<int>(std::ceil(std::clamp(br.y, -1e8f, 1e8f))) + 2};
        r = {std::max(r.x0, screen.x0), std::max(r.y0, screen.y0), std::min(r.x1, screen.x1),
             std::min(r.y1, screen.y1)};
        // The area is tested as well because the added margin can give an empty one a size: zero
        // width at x = 50 would become 48 to 52.
        if (r.Empty() || (item.clipped && area.Empty())) continue;
        out.push_back({i, item.Fingerprint(), r});
    }
    return out;
}

// The next incremental Build then paints the whole frame, without the old layer. The shown entries
// may stay, as they are read only while shown_ is set.
void BrowserRenderer::Forget() {
    shown_ = false;
    layer_.clear();
    stablePrefix_ = 0;
}

void BrowserRenderer::Build(const engine::DrawList& list, const Letterbox& box, int outputW,
                            int outputH, engine::Color backdrop, bool incremental) {
    numbers_.clear();
    texts_.clear();
    dirty_.clear();
    madeLayer_ = false;
    whole_ = true;
    bool clipped = false;
    int clip[4] = {0, 0, 0, 0};
    // The full path neither reads nor updates the shown state, so a later incremental build still
    // compares with the last incremental one.
    if (!incremental) {
        PutHeader(kBegin, box, outputW, outputH, backdrop);
        for (const auto& item : list.items)
            if (item.color.a * 255.f >= 0.5f) Emit(item, box, clipped, clip);
        return;
    }

    std::vector<Entry> entries = Measure(list, box);
    const bool sameScreen = shown_ && shownW_ == outputW && shownH_ == outputH &&
                            shownBackdrop_.r == backdrop.r && shownBackdrop_.g == backdrop.g &&
                            shownBackdrop_.b == backdrop.b && shownBox_.scale == box.scale &&
                            shownBox_.offsetX == box.offsetX && shownBox_.offsetY == box.offsetY;
    // A layer holds output pixels, so another size, placement or backdrop makes it useless.
    if (!sameScreen) {
        layer_.clear();
        stablePrefix_ = 0;
    }

    // The first items as they were last frame: a run that held for a frame is worth a layer.
    std::size_t prefix = 0;
    while (sameScreen && prefix < entries.size() && prefix < shownEntries_.size() &&
           entries[prefix].hash == shownEntries_[prefix].hash)
        ++prefix;
    // The run that matched in this comparison and in the one before, so it held across three
    // frames. If 30 items matched last time and 24 do now, 24 are held.
    const std::size_t held = std::min(prefix, stablePrefix_);
    stablePrefix_ = prefix;
    std::size_t layerUse = 0;
    // The layer is usable only if all its items still lead the list unchanged. The size test comes
    // first because std::equal would otherwise read past the end of the entries.
    if (!layer_.empty() && layer_.size() <= entries.size() &&
        std::equal(layer_.begin(), layer_.end(), entries.begin(),
                   [](std::uint64_t h, const Entry& e) { return h == e.hash; }))
        layerUse = layer_.size();
    else
        layer_.clear();
    // A layer needs enough items, something left to draw above it, and a clear gain over the
    // current one, so it is not recorded again for each item that settles.
    bool makeLayer = held >= kMinLayerItems && held < entries.size() &&
                     held >= layerUse + kMinLayerItems;

    // What changed: items that are not in both frames, by what they show and where.
    const ScreenBox s = OnOutput(box);
    const long long screenArea = (long long)s.w * s.h;
    if (sameScreen) {
        std::vector<std::pair<std::uint64_t, std::size_t>> now, before;
        for (std::size_t i = 0; i < entries.size(); ++i) now.push_back({entries[i].hash, i});
        for (std::size_t i = 0; i < shownEntries_.size(); ++i)
            before.push_back({shownEntries_[i].hash, i});
        std::sort(now.begin(), now.end());
        std::sort(before.begin(), before.end());
        std::vector<Rect> rects;
        std::size_t a = 0, b = 0;
        // Walks both sorted lists together and pairs equal fingerprints one to one. With 2, 5, 5
        // now and 2, 5, 7 before, the second 5 marks its new bounds and the 7 its old ones. An
        // item whose fingerprint changed by moving thus marks both places.
        while (a < now.size() || b < before.size()) {
            if (b == before.size() || (a < now.size() && now[a].first < before[b].first)) {
                rects.push_back(entries[now[a++].second].bounds);
            } else if (a == now.size() || before[b].first < now[a].first) {
                rects.push_back(shownEntries_[before[b++].second].bounds);
            } else {
                ++a;
                ++b;
            }
        }
        // The same items in another order: drawn whole.
        if (rects.empty() && entries.size() == shownEntries_.size()) {
            for (std::size_t i = 0; i < entries.size() && rects.empty(); ++i)
                if (entries[i].hash != shownEntries_[i].hash) rects.push_back({s.x, s.y, s.x + s.w, s.y + s.h});
        }
        rects = MergeRects(std::move(rects));
        long long area = 0;
        for (const Rect& r : rects) area += r.Area();
        // Past either limit the frame is painted whole. Bounds were cut to the screen and merged
        // rectangles do not overlap, so the sum counts no pixel twice.
        if (rects.size() <= kMaxDirtyRects && area <= screenArea * kMaxDirtyShare) {
            dirty_ = std::move(rects);
            whole_ = false;
        }
    }

    if (whole_) {
        PutHeader(kBegin, box, outputW, outputH, backdrop);
    } else {
        // An unchanged frame arrives here with a count of 0, and the item loop below then sends
        // nothing.
        PutHeader(kRepaint, box, outputW, outputH, backdrop);
        numbers_.push_back(float(dirty_.size()));
        for (const Rect& r : dirty_)
            numbers_.insert(numbers_.end(),
                            {float(r.x0), float(r.y0), float(r.x1 - r.x0), float(r.y1 - r.y0)});
    }
    std::size_t from = 0;
    // The layer's items skip the dirty test, since later frames rely on the layer being complete.
    // No kLayer follows in the same frame.
    if (makeLayer) {
        numbers_.push_back(float(kLayerBegin));
        for (std::size_t i = 0; i < held; ++i) Emit(list.items[entries[i].item], box, clipped, clip);
        // The clip is closed inside the layer so that it does not reach the items after it.
        if (clipped) numbers_.push_back(float(kNoClip));
        clipped = false;
        numbers_.push_back(float(kLayerEnd));
        layer_.clear();
        for (std::size_t i = 0; i < held; ++i) layer_.push_back(entries[i].hash);
        madeLayer_ = true;
        from = held;
    } else if (layerUse) {
        numbers_.push_back(float(kLayer));
        from = layerUse;
    }
    for (std::size_t i = from; i < entries.size(); ++i) {
        if (!whole_) {
            bool over = false;
            // Unchanged items that touch a dirty rectangle are sent too, in their old order,
            // because repainting it needs everything that shows there.
            for (const Rect& r : dirty_) over = over || r.Overlaps(entries[i].bounds);
            if (!over) continue;
        }
        Emit(list.items[entries[i].item], box, clipped, clip);
    }

    shown_ = true;
    shownW_ = outputW;
    shownH_ = outputH;
    shownBackdrop_ = backdrop;
    shownBox_ = box;
    // Moved last, as the loops above still read the entries; the next frame compares against
    // these.
    shownEntries_ = std::move(entries);
}

}  // namespace platform
