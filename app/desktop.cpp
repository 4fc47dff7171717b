#include <iostream>

#include "app/app.h"
#include "game/play_controller.h"
#include "platform/sdl/desktop.h"
#include "shell/dialog_manager.h"
#include "shell/game_controller.h"

namespace app {

int RunDesktop(const Options& options) {
    std::string error;
    auto rt = CreateGame(options, error);
    if (!rt) {
        std::cerr << "error: " << error << "\n";
        return 2;
    }
    platform::DesktopOptions desktop;
    desktop.width = options.screenW;
    desktop.height = options.screenH;
    desktop.onEscape = [] {
        if (auto& dm = ::GameController::DialogManager) dm->ShowPause();
    };
    return platform::RunDesktop(*rt, desktop);
}

}  // namespace app
