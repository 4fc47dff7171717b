// One frame of the main menu with its snowfall, without drawing: the flakes' falls and spins,
// their hand-backs and respawns through the pool, the menu's own per-frame work.
#include <benchmark/benchmark.h>

#include "bench/bench_game.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

namespace {

struct Menu : bench::BenchGame {
    Menu() : BenchGame("menu-bench", 1080, 2340, 60) {
        if (!rt) return;
        rt->Find<ScreenManager>()->OpenStage(StateGame::MAIN);
        // Past the first population and well into the flakes' cycles.
        Frames(60 * 20);
    }
};

void BM_MenuFrame(benchmark::State& state) {
    Menu m;
    if (!m.rt) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    // Frames of another stage would be timed under the menu's name.
    if (m.rt->Find<ScreenManager>()->stateGame != StateGame::MAIN) {
        state.SkipWithError("the main menu is not open");
        return;
    }
    for (auto _ : state) m.rt->Frame(bench::kFrame);
    state.counters["stage"] = static_cast<double>(m.rt->Find<ScreenManager>()->stateGame);
    if (m.rt->Find<ScreenManager>()->stateGame != StateGame::MAIN)
        state.SkipWithError("the main menu closed while it was measured");
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
