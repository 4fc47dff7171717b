#pragma once
// Opens stages: closes the current stage controller, loads the new layout over frames, then
// opens the new stage's controller.
#include <functional>

#include "engine/runtime.h"
#include "shell/state_game.h"

class MainController;
class StageController;

class ScreenManager : public engine::Component {
    ENGINE_COMPONENT(ScreenManager)
public:
    using CallBack = std::function<void()>;

    // From a requested switch until it has opened its stage.
    bool isLoadScreen = false;

    engine::Ref<::MainController> MainController;
    engine::Ref<StageController> currentStage;
    StateGame stateGame = StateGame::LOAD;
    StateGame backState = StateGame::LOAD;

    void Awake() override { runtime().Register(this); }

    void OpenStage(StateGame stateGame);
    void OpenStage(StateGame stateGame, CallBack callBack);
    engine::Routine _OpenStage(StateGame _stateGame, CallBack callBack);
};
