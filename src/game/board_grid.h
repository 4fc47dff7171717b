#pragma once
// Where the board's cells lie on screen, read from their views: which board cell a piece cell held
// at a point takes (the fit test of a held piece), and how far a piece cell reaches in the fit
// search. What is filled or disabled comes from the board's model.
#include <optional>
#include <vector>

#include "engine/math.h"
#include "engine/ref.h"
#include "rules/board.h"
#include "rules/fit.h"

class Block;

class BoardGrid {
public:
    // Distances are in reference units (screen pixels × canvasScale); `threshold` is the
    // snapping radius.
    BoardGrid(const std::vector<engine::Ref<Block>>& cells, const rules::Board& model,
              float canvasScale, float threshold);

    // A full board whose cells form a lattice: what the fit search needs.
    bool lattice() const { return lattice_; }
    // The cells a piece cell lying on a lattice point may take.
    const rules::Reach& reach() const { return reach_; }

    // Whether the piece fits with its cell 0 over some cell that is not filled.
    bool FitsSomewhere(const rules::PieceCells& piece) const {
        return lattice_ && rules::FitsSomewhere(model_, piece, reach_);
    }

    // The board cell under each point (reference units): the first free, enabled cell in index
    // order closer than the threshold. None when a point finds no cell or only one that an
    // earlier point took.
    std::optional<std::vector<int>> CellsUnder(const std::vector<engine::Vec2>& points) const;

private:
    bool Free(int cell) const;
    engine::Vec2 Centre(int cell) const;

    const std::vector<engine::Ref<Block>>& cells_;
    const rules::Board& model_;
    float canvasScale_;
    float threshold_;
    // Cell (r, c) lies near origin_ + c × column_ + r × row_, in reference units.
    bool lattice_ = false;
    engine::Vec2 origin_, column_, row_;
    float det_ = 0;
    // Empty steps (nothing reached) until a lattice and a radius are known.
    rules::Reach reach_{false, {}};
};
