#include "game/tray_layout.h"

#include <algorithm>
#include <cmath>

#include "game/temp_block.h"

namespace {
// The piece's extent across the tray at rest: its cells turned by its rotation, at the resting
// scale. Read from Degree, not from the views, which the fit search turns and scales a moment.
TrayLayout::Span RestingSpan(const TempBlock& piece) {
    const float a = static_cast<float>(piece.Degree) * 3.14159265358979f / 180.f;
    const float c = std::cos(a), s = std::sin(a);
    float lo = 0, hi = 0;
    bool any = false;
    for (const auto& cell : piece.Blocks) {
        if (!cell) continue;
        const engine::RectTransform& t = cell->transform();
        const engine::Vec3 p = t.localPosition();
        const float x = p.x * c - p.y * s;
        const float half = t.Size().x / 2;
        lo = any ? std::min(lo, x - half) : x - half;
        hi = any ? std::max(hi, x + half) : x + half;
        any = true;
    }
    return {lo * TempBlock::Scale, hi * TempBlock::Scale};
}
}  // namespace

void TrayLayout::Places(const std::vector<Span>& pieces, float width,
                        std::vector<float>& x) const {
    const std::size_t n = pieces.size();
    x.resize(n);
    if (n == 0) return;
    float used = 0;
    for (const Span& p : pieces) used += p.max - p.min;
    const float free = width - used;
    const float gaps = static_cast<float>(n - 1);
    float margin = EdgeMargin, gap = Gap;
    if (free < 2 * margin + gaps * gap) {
        gap = gaps > 0 ? std::max(MinGap, (free - 2 * margin) / gaps) : 0;
        if (free < 2 * margin + gaps * gap) margin = (free - gaps * gap) / 2;
        if (margin < gap) margin = gap = free / (gaps + 2);
    }
    const float slot = width / static_cast<float>(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = -width / 2 + slot * (static_cast<float>(i) + 0.5f);
    // In from the left end and apart, then in from the right end and apart: each pass moves a
    // piece only as far as it must.
    const float left = -width / 2 + margin, right = width / 2 - margin;
    x[0] = std::max(x[0], left - pieces[0].min);
    for (std::size_t i = 1; i < n; ++i)
        x[i] = std::max(x[i], x[i - 1] + pieces[i - 1].max + gap - pieces[i].min);
    x[n - 1] = std::min(x[n - 1], right - pieces[n - 1].max);
    for (std::size_t i = n - 1; i-- > 0;)
        x[i] = std::min(x[i], x[i + 1] + pieces[i + 1].min - gap - pieces[i].max);
}

void TrayLayout::Arrange() {
    shown_.clear();
    spans_.clear();
    for (const auto& child : gameObject()->children()) {
        if (!child->activeSelf() || child->destroyed()) continue;
        shown_.push_back(child.get());
        const TempBlock* piece = child->GetComponent<TempBlock>();
        spans_.push_back(piece ? RestingSpan(*piece) : Span{0, 0});
    }
    if (shown_.empty()) return;
    const engine::Vec2 size = transform().Size();
    const engine::Vec2 min = transform().RectMin();
    Places(spans_, size.x, places_);
    const float centre = min.x + size.x / 2, y = min.y + size.y / 2;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        engine::RectTransform& t = shown_[i]->transform();
        const engine::Vec3 p = t.localPosition();
        const float x = centre + places_[i];
        if (p.x != x || p.y != y) t.SetLocalPosition({x, y, p.z});
    }
}
