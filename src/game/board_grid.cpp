#include "game/board_grid.h"

#include <algorithm>
#include <cmath>

#include "game/block.h"

namespace {

constexpr CellBits Bit(int cell) { return CellBits{1} << cell; }

constexpr CellBits AllCells() { return (CellBits{1} << BoardGrid::CELLS) - 1; }

// Lattice windows are widened by this much (in cells) so that rounding in the views' world
// matrices never leaves out a cell the distance test would take.
constexpr float kWindowSlack = 0.05f;

// A piece cell lies at most this many rows or columns from any board cell (a piece spans less
// than the board and its cell 0 is over the board), so a longer reach finds nothing more.
constexpr float kMaxReach = 2 * BoardGrid::SIZE - 1;

}  // namespace

BoardGrid::BoardGrid(const std::vector<engine::Ref<Block>>& cells, float canvasScale,
                     float threshold)
    : cells_(cells), canvasScale_(canvasScale), threshold_(threshold) {
    if (cells.size() != CELLS) return;
    for (int i = 0; i < CELLS; ++i) {
        const Block* b = cells[i].get();
        if (b->IsSet) set_ |= Bit(i);
        if (b->IsSet || b->IsDisable) blocked_ |= Bit(i);
    }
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
    reachIsCentre_ = inside == 1 && inReach(0, 0);
    if (reachIsCentre_) return;
    for (int dr = -kr; dr <= kr; ++dr)
        for (int dc = -kc; dc <= kc; ++dc)
            if (inReach(dc, dr)) reach_.push_back({dc, dr});
}

engine::Vec2 BoardGrid::Centre(int cell) const {
    return cells_[cell]->ImageBackground->transform().position().xy() * canvasScale_;
}

bool BoardGrid::Free(int cell) const {
    if (cells_.size() == CELLS) return !(blocked_ & Bit(cell));
    const Block* b = cells_[cell].get();
    return !b->IsDisable && !b->IsSet;
}

PieceCells BoardGrid::Snap(const std::vector<engine::Vec2>& fromCell0) const {
    PieceCells p;
    p.offsets.reserve(fromCell0.size());
    for (engine::Vec2 w : fromCell0) {
        CellOffset o;
        if (lattice_) {
            float a = (w.x * row_.y - w.y * row_.x) / det_;
            float b = (column_.x * w.y - column_.y * w.x) / det_;
            // Anything further than a board away fits nowhere; the clamp keeps rounding defined.
            o.dx = static_cast<int>(
                std::lround(std::isfinite(a) ? std::clamp(a, -100.f, 100.f) : 100.f));
            o.dy = static_cast<int>(
                std::lround(std::isfinite(b) ? std::clamp(b, -100.f, 100.f) : 100.f));
        }
        p.offsets.push_back(o);
    }
    if (p.offsets.empty()) return p;
    for (const CellOffset& o : p.offsets) {
        p.minDx = std::min(p.minDx, o.dx);
        p.maxDx = std::max(p.maxDx, o.dx);
        p.minDy = std::min(p.minDy, o.dy);
        p.maxDy = std::max(p.maxDy, o.dy);
    }
    for (std::size_t i = 0; i < p.offsets.size() && p.distinct; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (p.offsets[i] == p.offsets[j]) p.distinct = false;
    if (p.maxDx - p.minDx < SIZE && p.maxDy - p.minDy < SIZE)
        for (const CellOffset& o : p.offsets)
            p.mask |= Bit((o.dy - p.minDy) * SIZE + (o.dx - p.minDx));
    return p;
}

int BoardGrid::Claim(int row, int col) const {
    for (const CellOffset& s : reach_) {
        int r = row + s.dy, c = col + s.dx;
        if (r < 0 || r >= SIZE || c < 0 || c >= SIZE) continue;
        if (Free(r * SIZE + c)) return r * SIZE + c;
    }
    return -1;
}

bool BoardGrid::FitsSomewhere(const PieceCells& piece) const {
    if (!lattice_) return false;
    if (piece.offsets.empty()) return (~set_ & AllCells()) != 0;
    if (!piece.distinct) return false;
    if (reachIsCentre_) {
        // Each piece cell can only take the cell it lies on: a plain mask test per placement.
        const int h = piece.maxDy - piece.minDy, w = piece.maxDx - piece.minDx;
        if (h >= SIZE || w >= SIZE) return false;
        for (int top = 0; top + h < SIZE; ++top)
            for (int left = 0; left + w < SIZE; ++left)
                if (!((piece.mask << (top * SIZE + left)) & blocked_)) return true;
        return false;
    }
    if (reach_.empty()) return false;
    // A wider reach: each piece cell takes the first free cell around the point it lies on.
    for (int anchor = 0; anchor < CELLS; ++anchor) {
        if (set_ & Bit(anchor)) continue;
        const int row = anchor / SIZE, col = anchor % SIZE;
        CellBits taken = 0;
        bool fits = true;
        for (const CellOffset& o : piece.offsets) {
            int cell = Claim(row + o.dy, col + o.dx);
            if (cell < 0 || (taken & Bit(cell))) {
                fits = false;
                break;
            }
            taken |= Bit(cell);
        }
        if (fits) return true;
    }
    return false;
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
