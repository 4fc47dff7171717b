#pragma once
// The board as bits over its lattice of cells and a piece as cell offsets in board cells: the
// fit test and the fit search work on these instead of moving views about.
#include <optional>
#include <vector>

#include "engine/math.h"
#include "engine/ref.h"

class Block;

// Bit i stands for board cell i.
using CellBits = unsigned __int128;

struct CellOffset {
    int dx = 0;  // columns to the right
    int dy = 0;  // rows downwards
    bool operator==(const CellOffset&) const = default;
};

// A piece's cells relative to its cell 0, in the piece's cell order.
struct PieceCells {
    std::vector<CellOffset> offsets;
    // The cells as bits from the top-left corner of their bounding box, 10 bits a row.
    CellBits mask = 0;
    int minDx = 0, maxDx = 0, minDy = 0, maxDy = 0;
    bool distinct = true;  // false when two cells fall on one board cell
};

class BoardGrid {
public:
    static constexpr int SIZE = 10;
    static constexpr int CELLS = SIZE * SIZE;

    // A snapshot of the cells' flags and of where they lie. Distances are in reference units
    // (screen pixels × canvasScale); `threshold` is the snapping radius.
    BoardGrid(const std::vector<engine::Ref<Block>>& cells, float canvasScale, float threshold);

    // A full board whose cells form a lattice: what Snap and FitsSomewhere need.
    bool lattice() const { return lattice_; }
    CellBits set() const { return set_; }          // filled cells
    CellBits blocked() const { return blocked_; }  // filled or disabled: never taken

    // Vectors (reference units) from a piece's cell 0 to each of its cells, in whole cells.
    PieceCells Snap(const std::vector<engine::Vec2>& fromCell0) const;

    // Whether the piece fits with its cell 0 over some cell that is not filled.
    bool FitsSomewhere(const PieceCells& piece) const;

    // The board cell under each point (reference units): the first free, enabled cell in index
    // order closer than the threshold. None when a point finds no cell or only one that an
    // earlier point took.
    std::optional<std::vector<int>> CellsUnder(const std::vector<engine::Vec2>& points) const;

private:
    bool Free(int cell) const;
    engine::Vec2 Centre(int cell) const;
    int Claim(int row, int col) const;

    const std::vector<engine::Ref<Block>>& cells_;
    float canvasScale_;
    float threshold_;
    CellBits set_ = 0;
    CellBits blocked_ = 0;
    // Cell (r, c) lies near origin_ + c × column_ + r × row_, in reference units.
    bool lattice_ = false;
    engine::Vec2 origin_, column_, row_;
    float det_ = 0;
    // Steps from a lattice point to the cells closer than the threshold, in index order; only
    // filled when they are more than the point's own cell.
    bool reachIsCentre_ = false;
    std::vector<CellOffset> reach_;
};
