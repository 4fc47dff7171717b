#pragma once
// The simulator's bots: the board as bits, every place a piece fits, and three ways to choose
// the next move (first fit, most lines now, the best plan for the whole tray).
#include <optional>
#include <string>
#include <vector>

#include "game/board_grid.h"

namespace sim {

// Bits of the cells that are filled; disabled cells take no piece and fill no line.
struct Board {
    CellBits set = 0;
    CellBits disabled = 0;
    CellBits blocked() const { return set | disabled; }
};

struct Piece {
    int slot = 0;  // position in the tray
    int id = 0;
    PieceCells cells;
};

struct Move {
    int slot = 0;
    int anchor = 0;  // the board cell under the piece's cell 0
    CellBits cells = 0;
};

// Filled cells after a piece lands and every full row and column clears, with the line count.
struct Landing {
    CellBits set = 0;
    int lines = 0;
};

int Count(CellBits bits);
Landing Land(const Board& board, CellBits cells);
// Every place the piece fits, in board index order of its cell 0.
std::vector<Move> Moves(const Board& board, const Piece& piece);
// The points a move scores: one per cell and 10 × L² for L lines.
int Points(CellBits cells, int lines);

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
