/*
 * Finds full lines by mask tests and applies a drop to the board. Place relies on FullLines seeing
 * the new cells before any are cleared.
 */
#include "rules/board.h"

namespace rules {

// The builtin counts 64 bits, so the two halves are counted apart.
int Count(CellBits bits) {
    return __builtin_popcountll(static_cast<unsigned long long>(bits)) +
           __builtin_popcountll(static_cast<unsigned long long>(bits >> 64));
}

namespace {
struct LineMasks {
    std::array<CellBits, BOARD_SIZE> column{}, row{};
    constexpr LineMasks() {
        for (int k = 0; k < BOARD_SIZE; ++k) {
            column[k] = ColumnMask(k);
            row[k] = RowMask(k);
        }
    }
};
constexpr LineMasks kMasks;
}  // namespace

// Only filled bits count: a line with an empty disabled cell is not full.
Lines Board::FullLines() const {
    Lines out;
    for (int c = 0; c < BOARD_SIZE; ++c)
        if ((set_ & kMasks.column[c]) == kMasks.column[c]) {
            out.line[out.count++] = {c, BOARD_SIZE};
            out.cells |= kMasks.column[c];
        }
    for (int r = 0; r < BOARD_SIZE; ++r)
        if ((set_ & kMasks.row[r]) == kMasks.row[r]) {
            out.line[out.count++] = {r * BOARD_SIZE, 1};
            out.cells |= kMasks.row[r];
        }
    return out;
}

Drop Board::Place(CellBits cells) {
    Drop out;
    out.cells = cells & ALL_CELLS;
    set_ |= out.cells;
    out.lines = FullLines();
    // Clearing waits until all lines are known: a full row and column that cross count as two
    // lines but empty 19 cells.
    set_ &= ~out.lines.cells;
    out.points = DropPoints(Count(out.cells), out.lines.count);
    return out;
}

}  // namespace rules
