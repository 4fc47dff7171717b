#pragma once
// The numbers the rules and their views share, each declared here once.

namespace rules {

// Cells along a row and along a column; a cell's index is 10 × row + column.
inline constexpr int BOARD_SIZE = 10;
inline constexpr int BOARD_CELLS = BOARD_SIZE * BOARD_SIZE;
// Pieces offered at once.
inline constexpr int TRAY_SIZE = 3;
// Piece templates, ids 0 to PIECE_KINDS - 1.
inline constexpr int PIECE_KINDS = 10;

// The board's cell pitch in layout units; piece templates lie on the same pitch.
inline constexpr float CELL_PITCH = 66;
// A piece cell lands on a board cell closer than this (reference units, times HexaScale): half
// the pitch, so each piece cell has at most one cell under it.
inline constexpr float SNAP_RADIUS = CELL_PITCH / 2;

}  // namespace rules
