#pragma once
// Where a piece goes: the cells it covers with its cell 0 over an anchor, every place it fits,
// and the fit search that decides whether a game goes on.
#include <optional>
#include <vector>

#include "rules/board.h"
#include "rules/pieces.h"

namespace rules {

// Which board cells a piece cell may take from the cell it lies on: only that one (the snapping
// radius of half the pitch), or the free cells at these steps in index order, the first free one
// winning (a wider radius, HexaScale above 1).
struct Reach {
    bool centreOnly = true;
    std::vector<CellOffset> steps;  // when not centre only; empty: a piece cell takes nothing
};

// The cells the piece covers with its cell 0 over `anchor`; none when one leaves the board or
// lands on a filled or disabled cell.
std::optional<CellBits> Cover(const Board& board, const PieceCells& piece, int anchor);

// A place the piece fits, by its anchor.
struct Move {
    int anchor = 0;
    CellBits cells = 0;
};
// Every place the piece fits, in index order of the anchor.
std::vector<Move> Moves(const Board& board, const PieceCells& piece);

// Whether the piece fits with its cell 0 over some cell that is not filled.
bool FitsSomewhere(const Board& board, const PieceCells& piece, const Reach& reach = {});

}  // namespace rules
