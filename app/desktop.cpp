#include <iostream>

#include "app/app.h"
#include "app/data_folder.h"
#include "layouts/layouts.h"
#include "platform/posix/stop_signals.h"
#include "platform/sdl/desktop.h"
#include "sdk/services.h"

namespace app {

int RunDesktop(const Options& options) {
    // The layout is built for the game's screen, so that comes first; the window keeps the size
    // asked for.
    Options game = options;
    const platform::ScreenSize screen = platform::PortraitScreen(options.screenW, options.screenH);
    game.screenW = screen.w;
    game.screenH = screen.h;
    std::string error;
    bool inUse = false;
    auto rt = CreateGame(game, error, &inUse);
    if (!rt && inUse) {
        // A second start from the menu: the player is pointed to the window already open, and
        // this one leaves the folder as it found it.
        std::cerr << "The game is already open in another window: " << error << "\n";
        platform::ShowInfoBox(platform::DesktopOptions{}.title,
                              "The game is already open in another window");
        return 0;
    }
    if (!rt) {
        // A player who started the game from a menu sees no terminal: the box says it there.
        std::cerr << "error: " << error << "\n";
        platform::ShowErrorBox(platform::DesktopOptions{}.title,
                               "The game cannot start.\n\n" + error);
        return 2;
    }
    platform::DesktopOptions desktop;
    desktop.width = options.screenW;
    desktop.height = options.screenH;
    desktop.backdrop = layouts::BACKDROP;
    desktop.appId = PLENOR_APP_ID;
    // CreateGame found it and checked the icon is there.
    if (const auto data = FindDataFolder(error)) desktop.iconFile = (*data / kWindowIcon).string();
    // SIGTERM, SIGINT and SIGHUP end the loop, which tells the game to quit and so saves it.
    platform::posix::CatchStopSignals();
    platform::posix::FileSizeLimitAsWriteError();
    const int code = platform::RunDesktop(*rt, desktop);
    // The window has closed: the last lines go while nothing is left on screen to wait on.
    sdk::FinishWork(*rt, kLastUploadSeconds);
    if (const int signal = platform::posix::StopSignal()) {
        rt.reset();  // the store's last writes land before the process goes
        platform::posix::EndBySignal(signal);
    }
    return code;
}

}  // namespace app
