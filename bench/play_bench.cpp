// The cost of the game's heaviest steps: the end-of-game fit search and one whole drop.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/app.h"
#include "game/data_game.h"
#include "game/play_controller.h"
#include "game/preference.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

struct Game {
    std::filesystem::path dir;
    std::unique_ptr<engine::Runtime> rt;

    Game() {
        dir = std::filesystem::temp_directory_path() / ("plenor-bench-" + std::to_string(getpid()));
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
    }
    ~Game() {
        rt.reset();
        std::filesystem::remove_all(dir);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) rt->Frame(kFrame);
    }
    PlayController* Play() { return ::GameController::ScreenManager->PlayController.get(); }

    // Only single cells fit: two free cells in every row and column, never side by side.
    void FillNearlyFull() {
        auto& cells = Play()->GameBoard->Blocks;
        for (int cell = 0; cell < 100; ++cell) {
            int r = cell / 10, c = cell % 10;
            bool free = c == (2 * r) % 10 || c == (2 * r + 5) % 10;
            cells[cell]->SetColor(free ? -1 : 1);
        }
    }
    void Offer(std::initializer_list<std::pair<int, int>> pieces) {
        PlayController* pc = Play();
        for (auto& t : pc->TempBlocks) rt->Destroy(t->gameObject());
        pc->TempBlocks.clear();
        for (auto [id, deg] : pieces) pc->CreateTempBlock(id)->SetDegree(deg);
        Frames(1);
    }
};

// Nothing fits, so every anchor of every piece is tried: the worst case.
void BM_CheckAliveNearlyFullBoard(benchmark::State& state) {
    Game g;
    g.FillNearlyFull();
    g.Offer({{6, 0}, {7, 90}, {3, 0}});
    PlayController* pc = g.Play();
    for (auto _ : state) benchmark::DoNotOptimize(pc->CheckAlive());
}
BENCHMARK(BM_CheckAliveNearlyFullBoard)->Unit(benchmark::kMicrosecond);

// From the release over a previewed place to the end of the drop: the cell slides, the line
// check and the game-over test.
void BM_WholeDrop(benchmark::State& state) {
    Game g;
    for (auto _ : state) {
        state.PauseTiming();
        PlayController* pc = g.Play();
        for (auto& b : pc->GameBoard->Blocks) b->SetColor(-1);
        for (int c = 1; c < 10; ++c) pc->GameBoard->Blocks[c]->SetColor(1);
        g.Offer({{0, 0}, {2, 0}, {8, 0}});
        TempBlock* piece = pc->TempBlocks[0].get();
        piece->_blocksTemp = std::vector<engine::Ref<Block>>{pc->GameBoard->Blocks[0]};
        engine::PointerEventData up;
        state.ResumeTiming();
        piece->EndDrag(up);
        g.Frames(4);  // 0.05 s of slide
    }
}
BENCHMARK(BM_WholeDrop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
