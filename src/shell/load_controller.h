#pragma once
#include "shell/stage_controller.h"

// The loading stage's controller: moves on to the play stage half a second after launch.
class LoadController : public StageController {
    ENGINE_COMPONENT(LoadController)
public:
    void Start() override;
    engine::Routine StartGame();
};
