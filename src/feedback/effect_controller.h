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
};
