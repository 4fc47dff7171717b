#include "game/board_grid.h"

#include <algorithm>
#include <cmath>

#include "game/block.h"

namespace {

constexpr int SIZE = rules::BOARD_SIZE;
constexpr int CELLS = rules::BOARD_CELLS;

// Lattice windows are widened by this much (in cells) so that rounding in the views' world
// matrices never leaves out a cell the distance test would take.
constexpr float kWindowSlack = 0.05f;

// A piece cell lies at most this many rows or columns from any board cell (a piece spans less
// than the board and its cell 0 is over the board), so a longer reach finds nothing more.
constexpr float kMaxReach = 2 * SIZE - 1;

}  // namespace

BoardGrid::BoardGrid(const std::vector<engine::Ref<Block>>& cells, const rules::Board& model,
                     float canvasScale, float threshold)
    : cells_(cells), model_(model), canvasScale_(canvasScale), threshold_(threshold) {
    if (cells.size() != CELLS) return;
    origin_ = Centre(0);
    column_ = (Centre(SIZE - 1) - origin_) * (1.f / (SIZE - 1));
    row_ = (Centre(CELLS - SIZE) - origin_) * (1.f / (SIZE - 1));
    det_ = column_.x * row_.y - column_.y * row_.x;
    lattice_ = std::isfinite(det_) && det_ != 0;
    if (!lattice_ || !(threshold_ > 0)) return;

    // The ellipse of lattice points closer than the threshold, walked in index order.
    const float spanCols =
        std::min(kMaxReach, std::ceil(threshold_ * row_.Length() / std::abs(det_)));
    const float spanRows =
        std::min(kMaxReach, std::ceil(threshold_ * column_.Length() / std::abs(det_)));
    const int kc = static_cast<int>(spanCols), kr = static_cast<int>(spanRows);
    auto inReach = [&](int dc, int dr) {
        engine::Vec2 step = column_ * static_cast<float>(dc) + row_ * static_cast<float>(dr);
        return step.Length() < threshold_;
    };
    // Counted first: the usual reach is the point's own cell, and then no list is made.
    int inside = 0;
    for (int dr = -kr; dr <= kr; ++dr)
        for (int dc = -kc; dc <= kc; ++dc) inside += inReach(dc, dr);
    if (inside == 1 && inReach(0, 0)) {
        reach_.centreOnly = true;
        return;
    }
    for (int dr = -kr; dr <= kr; ++dr)
        for (int dc = -kc; dc <= kc; ++dc)
            if (inReach(dc, dr)) reach_.steps.push_back({dc, dr});
}

engine::Vec2 BoardGrid::Centre(int cell) const {
    return cells_[cell]->ImageBackground->transform().position().xy() * canvasScale_;
}

bool BoardGrid::Free(int cell) const {
    if (cells_.size() == CELLS) return model_.Free(cell);
    const Block* b = cells_[cell].get();
    return !b->IsDisable && !b->IsSet;
}

std::optional<std::vector<int>> BoardGrid::CellsUnder(
    const std::vector<engine::Vec2>& points) const {
    std::vector<int> out;
    out.reserve(points.size());
    const int count = static_cast<int>(cells_.size());
    for (engine::Vec2 p : points) {
        // Index order over a window of rows and columns is index order over the whole board.
        int r0 = 0, r1 = 0, c0 = 0, c1 = count - 1, width = count;
        if (lattice_) {
            engine::Vec2 d = p - origin_;
            float a = (d.x * row_.y - d.y * row_.x) / det_;
            float b = (column_.x * d.y - column_.y * d.x) / det_;
            float ha = threshold_ * row_.Length() / std::abs(det_) + kWindowSlack;
            float hb = threshold_ * column_.Length() / std::abs(det_) + kWindowSlack;
            width = SIZE;
            r1 = c1 = SIZE - 1;
            if (std::isfinite(a) && std::isfinite(b) && std::isfinite(ha) && std::isfinite(hb)) {
                auto lo = [](float v) {
                    return static_cast<int>(std::clamp(std::ceil(v), 0.f, SIZE - 1.f));
                };
                auto hi = [](float v) {
                    return static_cast<int>(std::clamp(std::floor(v), -1.f, SIZE - 1.f));
                };
                c0 = lo(a - ha);
                c1 = hi(a + ha);
                r0 = lo(b - hb);
                r1 = hi(b + hb);
            }
        }
        int found = -1;
        for (int r = r0; r <= r1 && found < 0; ++r)
            for (int c = c0; c <= c1; ++c) {
                int cell = r * width + c;
                if (!Free(cell)) continue;
                if (engine::Distance(p, Centre(cell)) < threshold_) {
                    found = cell;
                    break;
                }
            }
        if (found < 0 || std::find(out.begin(), out.end(), found) != out.end()) return std::nullopt;
        out.push_back(found);
    }
    return out;
}
