#pragma once
// Board cells leaving the board: a pop per cleared cell and a shower at game over.
#include <vector>

#include "engine/runtime.h"
#include "shell/base_controller.h"

class Block;

class EffectController : public BaseController {
    ENGINE_COMPONENT(EffectController)
public:
    void Start() override {}
    void StartRemoveEffect(Block* block, float delayTime, engine::GameObject* parrent);
    void GameOverEffect(const std::vector<Block*>& blocks);

private:
    // The copies of cells' fills that the effects move about, kept hidden between effects so
    // that a line clear makes no object of its own. A slot whose copy went with its parent (the
    // play stage closed) gets a new one.
    int TakeCopy(Block* block, engine::GameObject* parent);
    void GiveBack(int slot);

    std::vector<engine::Ref<engine::Image>> _copies;
    std::vector<int> _spare;  // slots free for the next effect
};
