/*
 * Maps a draw to a piece id by running sum: with WEIGHTED, 4 gives id 1.
 */
#include "rules/deal.h"

namespace rules {

int PieceFor(const DealTable& table, int draw) {
    int sum = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        sum += table[i];
        if (draw < sum) return static_cast<int>(i);
    }
    return 0;
}

}  // namespace rules
