// One frame of the main menu with its snowfall, without drawing: the flakes' falls and spins,
// their hand-backs and respawns through the pool, the menu's own per-frame work.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/app.h"
#include "game/data_game.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

struct Menu {
    std::filesystem::path dir;
    std::unique_ptr<engine::Runtime> rt;

    Menu() {
        dir = std::filesystem::temp_directory_path() /
              ("plenor-menu-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        DataGame d;
        d.FirstOpen = false;
        std::ofstream(dir / "doc.xml") << WriteDocument(d);
        app::Options o;
        o.headless = true;
        o.dataDir = dir / "data";
        o.seed = 1;
        o.screenW = 1080;
        o.screenH = 2340;
        o.setPrefs.emplace_back("PlenorHexaTorvel", dir / "doc.xml");
        std::string error;
        rt = app::CreateGame(o, error);
        Frames(60);
        ::GameController::ScreenManager->OpenStage(StateGame::MAIN);
        // Past the first population and well into the flakes' cycles.
        Frames(60 * 20);
    }
    ~Menu() {
        rt.reset();
        std::filesystem::remove_all(dir);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) rt->Frame(kFrame);
    }
};

void BM_MenuFrame(benchmark::State& state) {
    Menu m;
    for (auto _ : state) m.rt->Frame(kFrame);
    state.counters["stage"] = static_cast<double>(::GameController::ScreenManager->stateGame);
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
