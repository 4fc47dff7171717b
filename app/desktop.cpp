#include <iostream>

#include "app/app.h"
#include "layouts/layouts.h"
#include "platform/sdl/desktop.h"

namespace app {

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
    return platform::RunDesktop(*rt, desktop);
}

}  // namespace app
