/*
 * Decides where a piece can lie on a board. Cover tests one anchor, Moves lists the placements
 * that lie exactly on free cells, and FitsSomewhere stops at the first fit, optionally letting
 * cells shift within a reach. The exact searches slide the piece's mask over the blocked bits; the
 * wider reach goes cell by cell through Claim.
 */
#include "rules/fit.h"

namespace rules {

namespace {

bool Inside(int row, int col) {
    return row >= 0 && row < BOARD_SIZE && col >= 0 && col < BOARD_SIZE;
}

// The first free cell a piece cell lying on (row, col) takes, or -1.
int Claim(const Board& board, const Reach& reach, int row, int col) {
    // The order of the steps decides which free cell wins. Inside must come before Free: row 0,
    // column 10 would otherwise read as cell 10, the start of row 1.
    for (const CellOffset& s : reach.steps) {
        const int r = row + s.dy, c = col + s.dx;
        if (Inside(r, c) && board.Free(r * BOARD_SIZE + c)) return r * BOARD_SIZE + c;
    }
    return -1;
}

}  // namespace

// The anchor is the cell under offset (0, 0). A piece without offsets gives an empty mask, not
// nullopt.
std::optional<CellBits> Cover(const Board& board, const PieceCells& piece, int anchor) {
    if (anchor < 0 || anchor >= BOARD_CELLS || !piece.distinct) return std::nullopt;
    const int row = anchor / BOARD_SIZE, col = anchor % BOARD_SIZE;
    CellBits cells = 0;
    for (const CellOffset& o : piece.offsets) {
        const int r = row + o.dy, c = col + o.dx;
        if (!Inside(r, c) || !board.Free(r * BOARD_SIZE + c)) return std::nullopt;
        cells |= Bit(r * BOARD_SIZE + c);
    }
    return cells;
}

std::vector<Move> Moves(const Board& board, const PieceCells& p) {
    std::vector<Move> out;
    const int h = p.maxDy - p.minDy, w = p.maxDx - p.minDx;
    if (p.offsets.empty() || !p.distinct || h >= BOARD_SIZE || w >= BOARD_SIZE) return out;
    const CellBits blocked = board.blocked();
    for (int top = 0; top + h < BOARD_SIZE; ++top) {
        CellBits placed = p.mask << (top * BOARD_SIZE);
        // The bound on left keeps the mask from wrapping into the next row: with w = 2 the last
        // left is 7.
        for (int left = 0; left + w < BOARD_SIZE; ++left, placed <<= 1)
            if (!(placed & blocked))
                out.push_back({(top - p.minDy) * BOARD_SIZE + (left - p.minDx), placed});
    }
    return out;
}

bool FitsSomewhere(const Board& board, const PieceCells& piece, const Reach& reach) {
    // A piece without cells needs just one unfilled cell, and a disabled one will do.
    if (piece.offsets.empty()) return (~board.set() & ALL_CELLS) != 0;
    if (!piece.distinct) return false;
    if (reach.centreOnly) {
        // Each piece cell can only take the cell it lies on: a plain mask test per placement.
        const int h = piece.maxDy - piece.minDy, w = piece.maxDx - piece.minDx;
        if (h >= BOARD_SIZE || w >= BOARD_SIZE) return false;
        const CellBits blocked = board.blocked();
        for (int top = 0; top + h < BOARD_SIZE; ++top) {
            CellBits placed = piece.mask << (top * BOARD_SIZE);
            for (int left = 0; left + w < BOARD_SIZE; ++left, placed <<= 1)
                if (!(placed & blocked)) return true;
        }
        return false;
    }
    if (reach.steps.empty()) return false;
    // A wider reach: each piece cell takes the first free cell around the point it lies on.
    for (int anchor = 0; anchor < BOARD_CELLS; ++anchor) {
        // A filled anchor is skipped even if the cells could shift aside; a disabled one is still
        // tried.
        if (board.IsSet(anchor)) continue;
        const int row = anchor / BOARD_SIZE, col = anchor % BOARD_SIZE;
        CellBits taken = 0;
        bool fits = true;
        for (const CellOffset& o : piece.offsets) {
            const int cell = Claim(board, reach, row + o.dy, col + o.dx);
            // Two piece cells claiming the same board cell rule out this anchor. Claim does not
            // know what is taken, so the second cell does not move on to its next choice.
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

}  // namespace rules
