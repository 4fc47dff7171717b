#pragma once
// Dealing: a piece id drawn against a percentage table, a rotation drawn from six.
#include <array>

#include "rules/constants.h"

namespace rules {

// Entry i is the chance in percent of piece id i; each table sums to 100.
using DealTable = std::array<int, PIECE_KINDS>;
// The remote switch picks the weighted table (id 6, the 3 × 3 square, never comes) or the uniform.
inline constexpr DealTable WEIGHTED{4, 17, 13, 12, 11, 12, 0, 10, 16, 5};
inline constexpr DealTable UNIFORM{10, 10, 10, 10, 10, 10, 10, 10, 10, 10};

// What a uniform draw from 0 to 99 deals: the first id where the draw is below the running sum;
// 0 when the table ends first.
int PieceFor(const DealTable& table, int draw);

// A rotation is 90 × a uniform draw from 0 to 5: 0 and 90 come twice as often as 180 and 270,
// and 360 and 450 stay as they are in the saved game.
inline constexpr int DEGREE_DRAWS = 6;
constexpr int DegreeFor(int draw) { return 90 * draw; }

}  // namespace rules
