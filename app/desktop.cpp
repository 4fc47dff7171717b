#include "app/desktop.h"

#include <iostream>

#include "app/app.h"
#include "layouts/layouts.h"
#include "platform/sdl/desktop.h"
#include "shell/dialog_manager.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

namespace app {

namespace {
// The open dialog drawn above the others, or null.
Popup* TopDialog(DialogManager& dm) {
    auto& children = dm.gameObject()->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->activeSelf())
            if (auto* p = (*it)->GetComponent<Popup>()) return p;
    return nullptr;
}
}  // namespace

void OnEscape() {
    DialogManager* dm = ::GameController::DialogManager.get();
    ScreenManager* sm = ::GameController::ScreenManager.get();
    if (!dm || !sm || ScreenManager::isLoadScreen) return;
    // The loop sends the quit notification on its way out.
    if (sm->stateGame == StateGame::MAIN) return sm->runtime().Quit();
    if (sm->stateGame != StateGame::PLAY || !sm->PlayController) return;
    Popup* top = TopDialog(*dm);
    if (!top) {
        if (auto* pause = dm->DialogPause()) pause->Show();
        return;
    }
    if (top == dm->_dialogPause.get() && !top->IsHiding()) top->Hide();
}

int RunDesktop(const Options& options) {
    // The layout is built for the game's screen, so that comes first; the window keeps the size
    // asked for.
    Options game = options;
    const platform::ScreenSize screen = platform::PortraitScreen(options.screenW, options.screenH);
    game.screenW = screen.w;
    game.screenH = screen.h;
    std::string error;
    auto rt = CreateGame(game, error);
    if (!rt) {
        std::cerr << "error: " << error << "\n";
        return 2;
    }
    platform::DesktopOptions desktop;
    desktop.width = options.screenW;
    desktop.height = options.screenH;
    desktop.backdrop = layouts::BACKDROP;
    desktop.onEscape = [] { OnEscape(); };
    return platform::RunDesktop(*rt, desktop);
}

}  // namespace app
