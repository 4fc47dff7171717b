/*
 * Runs as a coroutine: it waits, fetches the player document, and only then opens the play stage.
 */
#include "shell/load_controller.h"

#include "document/preference.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

void LoadController::Start() { StartCoroutine(StartGame()); }

engine::Routine LoadController::StartGame() {
    co_await engine::WaitSeconds{0.5f};
    Preference::Instance(runtime());
    runtime().Find<::ScreenManager>()->OpenStage(StateGame::PLAY);
}
