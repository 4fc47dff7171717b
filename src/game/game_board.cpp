/*
 * Collects the board's cells at the end of the first frame, gives them their numbers and a shared
 * model, then clears full lines on request. CheckBlock finds the lines in the model and resets the
 * matching cells, whose own updates empty the model again.
 */
#include "game/game_board.h"

#include "feedback/effect_controller.h"
#include "shell/game_controller.h"

void GameBoard::Awake() { StartCoroutine(InitHexa()); }

engine::Routine GameBoard::InitHexa() {
    co_await engine::WaitEndOfFrame{};
    Blocks.clear();
    // A board of its own, also for a copy of one.
    _model = std::make_shared<rules::Board>();
    for (Block* b : gameObject()->GetComponentsInChildren<Block>(false)) Blocks.emplace_back(b);
    for (std::size_t i = 0; i < Blocks.size(); ++i) {
        Block* b = Blocks[i].get();
        b->Id = static_cast<int>(i);
        b->gameObject()->SetParent(gameObject(), true);
        // Reset leaves IsDisable alone, so BindModel then enters an unfilled cell with its
        // disabled flag kept.
        b->Reset();
        b->BindModel(_model);
    }
}

BoardGrid GameBoard::Grid() const {
    const ::GameController* root = GameController();
    const float canvasScale = root ? root->CanvasScale : 1.f;
    const float hexaScale = root ? root->HexaScale : 1.f;
    return BoardGrid(Blocks, *_model, canvasScale, rules::SNAP_RADIUS * hexaScale);
}

void GameBoard::Reset() {
    for (auto& b : Blocks) b->Reset();
}

int GameBoard::CheckBlock() {
    // Before InitHexa has filled the list there are no cells to index, and 0 reads as no lines.
    if (Blocks.size() != CELLS) return 0;
    // Every test reads the board as it was before anything clears: columns first, then rows.
    const rules::Lines lines = _model->FullLines();
    auto* effects = runtime().Find<::EffectController>();
    engine::GameObject* effectParent = gameObject()->parent();
    EffectController::Batch pops(effects);
    for (int l = 0; l < lines.count; ++l) {
        const rules::Line& line = lines.line[static_cast<std::size_t>(l)];
        // A cell where a full row and a full column cross comes up twice; its second Reset changes
        // nothing. The delay grows along the line, from 0 to 0.27 s at the tenth cell.
        for (int k = 0; k < SIZE; ++k) {
            Block* cell = Blocks[line.Cell(k)].get();
            cell->Reset();
            if (effects) effects->StartRemoveEffect(cell->ImageBlock.get(), k * 0.03f, effectParent);
        }
    }
    return lines.count;
}
