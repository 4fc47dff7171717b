/*
 * Turns the fixed piece templates into ready cell lists, one for each kind and quarter turn. The
 * first call of Piece builds them all: it turns each template's offsets, and MakeCells derives
 * bounds, mask and distinctness. The table then lives until the program ends, so later calls only
 * look up a pointer into it.
 */
#include "rules/pieces.h"

#include <algorithm>

namespace rules {

const std::array<Shape, PIECE_KINDS>& PieceShapes() {
    static const std::array<Shape, PIECE_KINDS> shapes{{
        {{0, 0}},                                                          // single
        {{0, 0}, {1, 0}},                                                  // line of 2
        {{0, 0}, {1, 0}, {2, 0}},                                          // line of 3
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}},                                  // line of 4
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}},                          // line of 5
        {{0, 0}, {1, 0}, {0, 1}},                                          // small L
        {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}},  // 3 x 3
        {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 2}},                          // large L
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}},                                  // 2 x 2
        {{0, 0}, {1, 0}, {2, 0}, {1, 1}},                                  // T
    }};
    return shapes;
}

PieceCells MakeCells(std::vector<CellOffset> offsets) {
    PieceCells p;
    p.offsets = std::move(offsets);
    // An empty list keeps the defaults: zero bounds, mask 0, distinct true.
    if (p.offsets.empty()) return p;
    // Bounds start at 0, so they include the origin even when no offset lies there.
    for (const CellOffset& o : p.offsets) {
        p.minDx = std::min(p.minDx, o.dx);
        p.maxDx = std::max(p.maxDx, o.dx);
        p.minDy = std::min(p.minDy, o.dy);
        p.maxDy = std::max(p.maxDy, o.dy);
    }
    for (std::size_t i = 0; i < p.offsets.size() && p.distinct; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (p.offsets[i] == p.offsets[j]) p.distinct = false;
    // A piece too large for the board keeps mask 0, since its bits would spill into other rows.
    // The small L turned once is (0, 0), (0, -1), (1, 0): minDy is -1, so bits 10, 0 and 11 are
    // set.
    if (p.maxDx - p.minDx < BOARD_SIZE && p.maxDy - p.minDy < BOARD_SIZE)
        for (const CellOffset& o : p.offsets)
            p.mask |= Bit((o.dy - p.minDy) * BOARD_SIZE + (o.dx - p.minDx));
    return p;
}

int QuarterTurns(int degree) {
    // Nearest quarter turn: every rotation the game gives is one already.
    const int q = static_cast<int>((static_cast<long long>(degree) + (degree < 0 ? -45 : 45)) / 90);
    return ((q % 4) + 4) % 4;
}

CellOffset Turned(CellOffset o, int quarterTurns) {
    // On screen y runs up: (x, y) = (dx, -dy) turns to (-y, x) a quarter turn.
    for (int k = 0; k < quarterTurns; ++k) o = {o.dy, -o.dx};
    return o;
}

const PieceCells* Piece(int id, int degree) {
    struct Table {
        std::array<std::array<PieceCells, 4>, PIECE_KINDS> cells;
        Table() {
            for (int id = 0; id < PIECE_KINDS; ++id)
                for (int q = 0; q < 4; ++q) {
                    std::vector<CellOffset> turned;
                    for (CellOffset o : PieceShapes()[id]) turned.push_back(Turned(o, q));
                    cells[id][q] = MakeCells(std::move(turned));
                }
        }
    };
    static const Table table;
    if (id < 0 || id >= PIECE_KINDS) return nullptr;
    return &table.cells[id][QuarterTurns(degree)];
}

}  // namespace rules
