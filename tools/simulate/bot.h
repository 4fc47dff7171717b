#pragma once
// The simulator's bots: the board as bits, every place a piece fits, and three ways to choose
// the next move (first fit, most lines now, the best plan for the whole tray).
#include <optional>
#include <string>
#include <vector>

#include "rules/board.h"
#include "rules/fit.h"
#include "rules/pieces.h"

namespace sim {

using rules::Board;
using rules::CellBits;

struct Piece {
    int slot = 0;  // position in the tray
    int id = 0;
    rules::PieceCells cells;
};

struct Move {
    int slot = 0;
    int anchor = 0;  // the board cell under the piece's cell 0
    CellBits cells = 0;
};

// Every place the piece fits, in board index order of its cell 0.
std::vector<Move> Moves(const Board& board, const Piece& piece);

enum class Policy { FIRST, GREEDY, LOOKAHEAD };
std::optional<Policy> ParsePolicy(const std::string& name);
const char* Name(Policy p);

// Chooses the move to play among the pieces still in the tray; none when nothing fits. The
// lookahead plans the tray's remaining pieces together and keeps its plan between calls.
class Bot {
public:
    explicit Bot(Policy policy) : policy_(policy) {}
    std::optional<Move> Choose(const Board& board, const std::vector<Piece>& tray);

private:
    std::optional<Move> Plan(const Board& board, const std::vector<Piece>& tray);

    Policy policy_;
    std::vector<Move> plan_;
};

}  // namespace sim
