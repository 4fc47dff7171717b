/*
 * Turns the rules' placements into moves tagged with a tray slot, then picks one by policy. First
 * fit and greedy look one move ahead and keep nothing, while the lookahead runs a beam search over
 * piece orders and placements and scores whole plans by points. Its unplayed moves wait in plan_,
 * so a caller must play each returned move before asking again: it has already left the plan.
 */
#include "simulate/bot.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace sim {

namespace {

// How many partial plans the lookahead carries from one piece to the next.
constexpr std::size_t kBeam = 10;

constexpr std::size_t kTray = rules::TRAY_SIZE;

struct Node {
    CellBits set = 0;
    unsigned used = 0;  // bit k: tray[k] is down
    int points = 0;
    std::array<Move, kTray> path{};
    // Entries of path below depth are filled; the rest are defaults.
    int depth = 0;
};

// The board after the move, and the lines it cleared.
rules::Drop Land(const Board& board, CellBits cells, Board& after) {
    after = board;
    return after.Place(cells);
}

}  // namespace

std::vector<Move> Moves(const Board& board, const Piece& piece) {
    std::vector<Move> out;
    for (const rules::Move& m : rules::Moves(board, piece.cells))
        out.push_back({piece.slot, m.anchor, m.cells});
    return out;
}

std::optional<Policy> ParsePolicy(const std::string& name) {
    if (name == "first") return Policy::FIRST;
    if (name == "greedy") return Policy::GREEDY;
    if (name == "lookahead") return Policy::LOOKAHEAD;
    return std::nullopt;
}

const char* Name(Policy p) {
    switch (p) {
        case Policy::FIRST:
            return "first";
        case Policy::GREEDY:
            return "greedy";
        case Policy::LOOKAHEAD:
            return "lookahead";
    }
    return "?";
}

std::optional<Move> Bot::Choose(const Board& board, const std::vector<Piece>& tray) {
    if (policy_ == Policy::LOOKAHEAD) return Plan(board, tray);
    std::optional<Move> best;
    // Below zero, so that a move clearing no line still becomes the best when nothing better fits.
    int bestLines = -1;
    for (const Piece& piece : tray)
        for (const Move& m : Moves(board, piece)) {
            if (policy_ == Policy::FIRST) return m;
            Board after;
            int lines = Land(board, m.cells, after).lines.count;
            // Strictly more lines are needed, so a tie stays with the earlier piece in the tray,
            // then the earlier anchor.
            if (lines > bestLines) best = m, bestLines = lines;
        }
    return best;
}

std::optional<Move> Bot::Plan(const Board& board, const std::vector<Piece>& tray) {
    // The plan holds while the board is what it foresaw: the tray only changes once all of its
    // pieces are down.
    while (!plan_.empty()) {
        Move next = plan_.front();
        plan_.erase(plan_.begin());
        bool inTray = std::any_of(tray.begin(), tray.end(),
                                  [&](const Piece& p) { return p.slot == next.slot; });
        // A stored move is replayed only if its piece is still in the tray and its cells are free;
        // otherwise the rest of the plan goes too and a new search starts.
        if (inTray && !(next.cells & board.blocked())) return next;
        plan_.clear();
    }
    std::vector<Node> level{Node{board.set(), 0, 0, {}, 0}};
    Node best = level[0];
    std::vector<Node> next;
    std::vector<std::size_t> order;
    // Keeps depth within path, which has room for kTray moves.
    const std::size_t pieces = std::min(tray.size(), kTray);
    for (std::size_t depth = 1; depth <= pieces; ++depth) {
        const bool last = depth == pieces;
        next.clear();
        // The first child of a depth replaces best even with fewer points, so putting down more
        // pieces comes before scoring. If no child fits, best stays the shallower plan.
        bool found = false;
        for (const Node& node : level)
            for (std::size_t k = 0; k < pieces; ++k) {
                if (node.used & (1u << k)) continue;
                const Board b{node.set, board.disabled()};
                for (const Move& m : Moves(b, tray[k])) {
                    Board after;
                    const rules::Drop drop = Land(b, m.cells, after);
                    Node child = node;
                    child.set = after.set();
                    child.used |= 1u << k;
                    child.points += static_cast<int>(drop.points);
                    child.path[child.depth++] = m;
                    // The first plan found wins a tie.
                    if (!found || child.points > best.points) best = child;
                    found = true;
                    if (!last) next.push_back(child);
                }
            }
        if (!found || last) break;
        // The best few go on, one of each board with the same pieces left: the same future.
        order.resize(next.size());
        std::iota(order.begin(), order.end(), 0);
        // The index breaks ties, so the order is total and the unstable sorts give the same result
        // each run.
        auto better = [&](std::size_t a, std::size_t b) {
            return next[a].points != next[b].points ? next[a].points > next[b].points : a < b;
        };
        // Sorting only the top 40 usually suffices for 10 distinct nodes. next is not empty here,
        // so head is at least 1 and head - 1 stays in range.
        std::size_t head = std::min(order.size(), 4 * kBeam);
        std::nth_element(order.begin(), order.begin() + head - 1, order.end(), better);
        std::sort(order.begin(), order.begin() + head, better);
        std::vector<Node> kept;
        for (std::size_t pass = 0; pass < 2 && kept.size() < kBeam; ++pass) {
            // Duplicates left too few among the top, so sort everything and pick again.
            if (pass == 1) {
                if (head == order.size()) break;
                std::sort(order.begin(), order.end(), better);
                head = order.size();
                kept.clear();
            }
            for (std::size_t i = 0; i < head && kept.size() < kBeam; ++i) {
                const Node& n = next[order[i]];
                // Slots 0 then 1 and slots 1 then 0 both give used = 3; if the boards match too,
                // only the one with more points, met first, is kept.
                bool seen = std::any_of(kept.begin(), kept.end(), [&](const Node& k) {
                    return k.used == n.used && k.set == n.set;
                });
                if (!seen) kept.push_back(n);
            }
        }
        level = std::move(kept);
    }
    if (best.depth == 0) return std::nullopt;
    // With depth 3, path[0] is played now and path[1] and path[2] wait for the next calls.
    plan_.assign(best.path.begin() + 1, best.path.begin() + best.depth);
    return best.path[0];
}

}  // namespace sim
