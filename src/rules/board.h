#pragma once
// The board as bits: which cells are filled and which refuse pieces, its full lines, and what a
// drop does to it.
#include <array>

#include "rules/constants.h"
#include "rules/score.h"

namespace rules {

// Bit i stands for board cell i.
using CellBits = unsigned __int128;

constexpr CellBits Bit(int cell) { return CellBits{1} << cell; }
inline constexpr CellBits ALL_CELLS = (CellBits{1} << BOARD_CELLS) - 1;
int Count(CellBits bits);
// The lowest cell of `bits`, which holds at least one.
inline int LowestCell(CellBits bits) {
    const auto low = static_cast<unsigned long long>(bits);
    return low ? __builtin_ctzll(low) : 64 + __builtin_ctzll(static_cast<unsigned long long>(bits >> 64));
}

constexpr CellBits RowMask(int row) {
    return CellBits{(1u << BOARD_SIZE) - 1} << (BOARD_SIZE * row);
}
constexpr CellBits ColumnMask(int column) {
    CellBits m = 0;
    for (int r = 0; r < BOARD_SIZE; ++r) m |= Bit(BOARD_SIZE * r + column);
    return m;
}

// One full line: its ten cells are first, first + step, ..., in the order they pop.
struct Line {
    int first = 0;
    int step = 1;  // 1 along a row, BOARD_SIZE down a column
    int Cell(int k) const { return first + k * step; }
};

// The full lines of a board, as they clear: columns 0 to 9 first, then rows 0 to 9. A cell where
// a full row crosses a full column is in both.
struct Lines {
    std::array<Line, 2 * BOARD_SIZE> line{};
    int count = 0;
    CellBits cells = 0;  // every cell of every full line
};

// What a drop did: the cells it filled, the lines it cleared and the points they are worth.
struct Drop {
    CellBits cells = 0;
    Lines lines;
    long long points = 0;
};

class Board {
  public:
    Board() = default;
    Board(CellBits set, CellBits disabled) : set_(set & ALL_CELLS), disabled_(disabled & ALL_CELLS) {}

    bool IsSet(int cell) const { return set_ & Bit(cell); }
    bool IsDisabled(int cell) const { return disabled_ & Bit(cell); }
    // Takes a piece cell: neither filled nor disabled.
    bool Free(int cell) const { return !(blocked() & Bit(cell)); }

    void Set(int cell, bool on) { on ? set_ |= Bit(cell) : set_ &= ~Bit(cell); }
    void SetDisabled(int cell, bool on) { on ? disabled_ |= Bit(cell) : disabled_ &= ~Bit(cell); }
    // Every cell empty; disabled cells stay disabled.
    void Clear() { set_ = 0; }

    CellBits set() const { return set_; }
    CellBits disabled() const { return disabled_; }
    CellBits blocked() const { return set_ | disabled_; }

    // Every line as the board stands, before anything clears.
    Lines FullLines() const;
    // Fills `cells`, then empties every full line: the whole drop in one step.
    Drop Place(CellBits cells);

    bool operator==(const Board&) const = default;

  private:
    CellBits set_ = 0;
    CellBits disabled_ = 0;
};

}  // namespace rules
