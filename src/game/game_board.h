#pragma once
// The 10 x 10 board: numbers its cells once, resets them, and empties full lines. Its cells keep
// their flags in the board's model, which the fit search, the saved game and the driver read.
#include <memory>
#include <vector>

#include "game/block.h"
#include "game/board_grid.h"
#include "rules/board.h"
#include "shell/base_controller.h"

class GameBoard : public BaseController {
    ENGINE_COMPONENT(GameBoard)
public:
    static constexpr int SIZE = rules::BOARD_SIZE;
    static constexpr int CELLS = rules::BOARD_CELLS;

    std::vector<engine::Ref<Block>> Blocks;

    void Awake() override;
    engine::Routine InitHexa();
    void Reset();
    // Empties every full row and column with its pops; the number of lines it emptied. The
    // points, the sound, the texts and the tutorial's next step are the play flow's.
    int CheckBlock();

    // What is filled and what is disabled, as the cells stand.
    const rules::Board& model() const { return *_model; }
    // Where the cells lie on screen now, with the root's snapping radius.
    BoardGrid Grid() const;

private:
    std::shared_ptr<rules::Board> _model = std::make_shared<rules::Board>();
};
