#include "platform/web/browser_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/resources.h"

namespace platform {

namespace {

int OutputEdge(float v) { return static_cast<int>(std::lround(std::clamp(v, -1e9f, 1e9f))); }

}  // namespace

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
    const float h = static_cast<float>(box.logicalH);
    numbers_.insert(numbers_.end(), {s * m.a, -s * m.b, s * m.c, -s * m.d,
                                     box.offsetX + s * m.tx, box.offsetY + s * (h - m.ty)});
}

void BrowserRenderer::PutRectAndColour(const engine::DrawItem& item) {
    numbers_.insert(numbers_.end(), {item.rectMin.x, item.rectMin.y, item.rectSize.x,
                                     item.rectSize.y, item.color.r, item.color.g, item.color.b,
                                     item.color.a});
}

void BrowserRenderer::Build(const engine::DrawList& list, const Letterbox& box, int outputW,
                            int outputH, engine::Color backdrop) {
    numbers_.clear();
    texts_.clear();
    const int sx = static_cast<int>(std::floor(box.offsetX));
    const int sy = static_cast<int>(std::floor(box.offsetY));
    const int sw = static_cast<int>(std::ceil(box.width()));
    const int shh = static_cast<int>(std::ceil(box.height()));
    numbers_.insert(numbers_.end(),
                    {float(kBegin), float(outputW), float(outputH), backdrop.r, backdrop.g,
                     backdrop.b, float(sx), float(sy), float(sw), float(shh)});

    bool clipped = false;
    int clip[4] = {sx, sy, sw, shh};
    for (const auto& item : list.items) {
        if (!(item.color.a * 255.f >= 0.5f)) continue;
        if (item.clipped) {
            // The pixels whose centres lie inside the clip, within the screen.
            const engine::Vec2 tl = LogicalToOutput(box, {item.clip.xMin, item.clip.yMax});
            const engine::Vec2 br = LogicalToOutput(box, {item.clip.xMax, item.clip.yMin});
            const int x0 = std::max(OutputEdge(tl.x), sx), y0 = std::max(OutputEdge(tl.y), sy);
            const int x1 = std::min(OutputEdge(br.x), sx + sw);
            const int y1 = std::min(OutputEdge(br.y), sy + shh);
            if (x1 <= x0 || y1 <= y0) continue;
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
                continue;
            }
            const float drawnW = std::fabs(item.rectSize.x) * scale.x * box.scale;
            const float drawnH = std::fabs(item.rectSize.y) * scale.y * box.scale;
            const int id = PictureId(*item.picture);
            if (!id || !(drawnW >= 0.5f && drawnH >= 0.5f)) continue;
            numbers_.insert(numbers_.end(), {float(kImage), float(id)});
            PutTransform(item.toScreen, box);
            PutRectAndColour(item);
            numbers_.insert(numbers_.end(), {drawnW, drawnH});
        } else if (item.text) {
            const engine::Text& text = *item.text;
            if (text.text.empty() || !(text.fontSize > 0)) continue;
            const float desired = text.fontSize * scale.y * box.scale;
            if (!(desired >= 1.f)) continue;
            const float px = std::round(std::min(desired, float(kMaxFontPx)));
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
}

}  // namespace platform
