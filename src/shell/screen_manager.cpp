/*
 * Switches stages in a coroutine: the old controller hears OnStageClose, the layout loads, the new
 * controller is looked up in the runtime, then the callback runs and OnStageOpen comes last. A new
 * request stops the coroutine before it, so a switch cut short while loading never runs its
 * callback.
 */
#include "shell/screen_manager.h"

#include "shell/main_controller.h"
#include "shell/stage_controller.h"

void ScreenManager::OpenStage(StateGame state) { OpenStage(state, nullptr); }

void ScreenManager::OpenStage(StateGame state, CallBack callBack) {
    isLoadScreen = true;
    StopAllCoroutines();
    StartCoroutine(_OpenStage(state, std::move(callBack)));
}

engine::Routine ScreenManager::_OpenStage(StateGame requested, CallBack callBack) {
    if (auto* stage = currentStage.get()) stage->OnStageClose();
    backState = stateGame;
    stateGame = requested;
    auto load = runtime().LoadStageAsync(requested == StateGame::MAIN ? "Main" : "Play");
    bool done = false;
    while (!done) {
        // Read before the wait, so one more frame passes after the load reports done.
        done = load->isDone;
        co_await engine::WaitFrame{};
    }
    // The stage's controller registered itself as it woke with the layout.
    if (requested == StateGame::MAIN) {
        MainController = runtime().Find<::MainController>();
        currentStage = MainController.get();
    } else if (requested == StateGame::PLAY) {
        currentStage = runtime().Find<StageController>();
    }
    if (callBack) callBack();
    if (stateGame == requested) {
        isLoadScreen = false;
        if (auto* stage = currentStage.get()) stage->OnStageOpen();
    }
}
