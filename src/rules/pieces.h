#pragma once
// The ten piece templates as cells, and each in its rotations.
#include <array>
#include <vector>

#include "rules/board.h"

namespace rules {

struct CellOffset {
    int dx = 0;  // columns to the right
    int dy = 0;  // rows downwards
    bool operator==(const CellOffset&) const = default;
};

// A template's cells from its cell 0, in template order, unrotated.
using Shape = std::vector<CellOffset>;
const std::array<Shape, PIECE_KINDS>& PieceShapes();

// A piece's cells relative to its cell 0, in the piece's cell order.
struct PieceCells {
    std::vector<CellOffset> offsets;
    // The cells as bits from the top-left corner of their bounding box, 10 bits a row.
    CellBits mask = 0;
    int minDx = 0, maxDx = 0, minDy = 0, maxDy = 0;
    bool distinct = true;  // false when two cells fall on one board cell
    bool operator==(const PieceCells&) const = default;
};

// Bounds, mask and distinctness of a list of offsets.
PieceCells MakeCells(std::vector<CellOffset> offsets);

// Quarter turns counter-clockwise on screen, 0 to 3, of a rotation in degrees (450 is 90).
int QuarterTurns(int degree);
// One offset turned counter-clockwise on screen by `quarterTurns` (x right, y down).
CellOffset Turned(CellOffset o, int quarterTurns);

// Template `id` turned by `degree`; null for an id without a template.
const PieceCells* Piece(int id, int degree);

}  // namespace rules
