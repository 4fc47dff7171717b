#pragma once
// Opens stages: closes the current stage controller, loads the new layout over frames, then
// opens the new stage's controller.
#include <functional>

#include "engine/runtime.h"
#include "shell/state_game.h"

class PlayController;
class MainController;
class StageController;

class ScreenManager : public engine::Component {
    ENGINE_COMPONENT(ScreenManager)
public:
    using CallBack = std::function<void()>;

    static inline bool isLoadScreen = false;

    engine::Ref<::PlayController> PlayController;
    engine::Ref<::MainController> MainController;
    engine::Ref<StageController> currentStage;
    StateGame stateGame = StateGame::LOAD;
    StateGame backState = StateGame::LOAD;

    void OpenStage(StateGame stateGame);
    void OpenStage(StateGame stateGame, CallBack callBack);
    engine::Routine _OpenStage(StateGame _stateGame, CallBack callBack);
};
