#pragma once
// The 10 x 10 board: numbers its cells once, resets them, and clears full lines.
#include <vector>

#include "game/block.h"
#include "shell/base_controller.h"

class PlayController;

class GameBoard : public BaseController {
    ENGINE_COMPONENT(GameBoard)
public:
    static constexpr int SIZE = 10;
    static constexpr int CELLS = SIZE * SIZE;

    engine::Ref<::PlayController> PlayController;
    std::vector<engine::Ref<Block>> Blocks;

    void Awake() override;
    void Start() override {}
    engine::Routine InitHexa();
    void Reset();
    void CheckBlock();
};
