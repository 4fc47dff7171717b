// The cost of the game's heaviest steps: the end-of-game fit search and one whole drop, each
// also read as a multiple of the same search done with bare 128-bit masks, run in the same binary
// (machines here are noisy; a ratio holds where an absolute time does not).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bench/allocations.h"
#include "bench/bench_game.h"
#include "game/board_grid.h"
#include "game/play_controller.h"
#include "document/preference.h"
#include "layouts/layouts.h"
#include "rules/pieces.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

namespace {

constexpr int kSquare = 6;  // the 3 × 3 piece

struct Game : bench::BenchGame {
    Game() : BenchGame("bench", 1080, 2340, 60) {}
    PlayController* Play() { return rt->Find<PlayController>(); }

    void Fill(bool (*filled)(int row, int col)) {
        auto& cells = Play()->GameBoard->Blocks;
        for (int cell = 0; cell < 100; ++cell)
            cells[cell]->SetColor(filled(cell / 10, cell % 10) ? 1 : -1);
    }
    void Offer(std::initializer_list<std::pair<int, int>> pieces) {
        PlayController* pc = Play();
        for (auto& t : pc->TempBlocks) rt->Destroy(t->gameObject());
        pc->TempBlocks.clear();
        for (auto [id, deg] : pieces) pc->CreateTempBlock(id)->SetDegree(deg);
        Frames(1);
    }
};

bool Checkerboard(int r, int c) { return (r + c) % 2 == 0; }
// Nine lone cells, yet every 3 × 3 place covers one of them.
bool Grid9(int r, int c) { return r % 3 == 2 && c % 3 == 2; }
// Only single cells fit: two free cells in every row and column, never side by side.
bool NearlyFull(int r, int c) { return !(c == (2 * r) % 10 || c == (2 * r + 5) % 10); }

// Nothing fits, so every place of every piece is tried: the worst case.
void CheckAliveOn(benchmark::State& state, bool (*filled)(int, int),
                  std::initializer_list<std::pair<int, int>> pieces) {
    Game g;
    g.Fill(filled);
    g.Offer(pieces);
    PlayController* pc = g.Play();
    for (auto _ : state) benchmark::DoNotOptimize(pc->CheckAlive());
    if (pc->CheckAlive()) state.SkipWithError("something fits: not the worst case");
}

void BM_CheckAliveCheckerboard(benchmark::State& state) {
    CheckAliveOn(state, Checkerboard, {{kSquare, 0}, {kSquare, 0}, {kSquare, 0}});
}
BENCHMARK(BM_CheckAliveCheckerboard)->Unit(benchmark::kMicrosecond);

void BM_CheckAliveGrid9(benchmark::State& state) {
    CheckAliveOn(state, Grid9, {{kSquare, 0}, {kSquare, 0}, {kSquare, 0}});
}
BENCHMARK(BM_CheckAliveGrid9)->Unit(benchmark::kMicrosecond);

void BM_CheckAliveNearlyFullBoard(benchmark::State& state) {
    CheckAliveOn(state, NearlyFull, {{6, 0}, {7, 90}, {3, 0}});
}
BENCHMARK(BM_CheckAliveNearlyFullBoard)->Unit(benchmark::kMicrosecond);

// From the release over a previewed place to the end of the drop: the cell slides, the line
// check clears a row, the game-over test runs on the two pieces left, and the game is handed to
// the store's writer, which makes and syncs the file on its own thread. Timed by hand, so that
// the setup between drops costs nothing; allocs counts the C++ allocations the drop makes.
void BM_Drop(benchmark::State& state) {
    Game g;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        PlayController* pc = g.Play();
        for (auto& b : pc->GameBoard->Blocks) b->SetColor(-1);
        for (int c = 1; c < 10; ++c) pc->GameBoard->Blocks[c]->SetColor(1);
        g.Offer({{0, 0}, {2, 0}, {8, 0}});
        TempBlock* piece = pc->TempBlocks[0].get();
        piece->_blocksTemp = std::vector<engine::Ref<Block>>{pc->GameBoard->Blocks[0]};
        engine::PointerEventData up;
        auto start = std::chrono::steady_clock::now();
        const std::uint64_t allocated = bench::AllocationsOnThisThread();
        {
            bench::Collected timed;
            piece->EndDrag(up);
            g.Frames(4);  // 0.05 s of slide
        }
        auto end = std::chrono::steady_clock::now();
        allocations += bench::AllocationsOnThisThread() - allocated;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (pc->GameBoard->Blocks[0]->IsSet || piece->Group->activeSelf())
            state.SkipWithError("the drop did not finish");
        g.Frames(40);  // the pops and texts run out, as between two real drops
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Drop)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The same for a 2 x 2 square that completes rows 4 and 5 and columns 4 and 5 of a board whose
// other cells are a checkerboard: 36 cells pop, the score text and the praise banner run.
void BM_DropFourLines(benchmark::State& state) {
    Game g;
    auto inCross = [](int cell) {
        const int r = cell / 10, c = cell % 10;
        return r == 4 || r == 5 || c == 4 || c == 5;
    };
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        PlayController* pc = g.Play();
        auto& cells = pc->GameBoard->Blocks;
        for (int c = 0; c < 100; ++c)
            cells[c]->SetColor(inCross(c) ? 1 : Checkerboard(c / 10, c % 10) ? 1 : -1);
        for (int c : {44, 45, 54, 55}) cells[c]->SetColor(-1);
        g.Offer({{8, 0}, {0, 0}, {0, 0}});
        TempBlock* piece = pc->TempBlocks[0].get();
        std::vector<engine::Ref<Block>> landing;
        for (const rules::CellOffset& o : piece->Cells()->offsets)
            landing.push_back(cells[44 + o.dy * 10 + o.dx]);
        piece->_blocksTemp = std::move(landing);
        engine::PointerEventData up;
        auto start = std::chrono::steady_clock::now();
        const std::uint64_t allocated = bench::AllocationsOnThisThread();
        {
            bench::Collected timed;
            piece->EndDrag(up);
            g.Frames(4);
        }
        auto end = std::chrono::steady_clock::now();
        allocations += bench::AllocationsOnThisThread() - allocated;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (cells[40]->IsSet || cells[4]->IsSet || piece->Group->activeSelf())
            state.SkipWithError("the four lines did not clear");
        g.Frames(120);  // the pops, the texts and the banner run out
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DropFourLines)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

// One frame of a piece held over a half-full board while it glides after the finger: the fixed
// step moves it and its preview follows it. A frame of 0.02 s holds exactly one fixed step.
void BM_DragFrameHeld(benchmark::State& state) {
    Game g;
    g.Fill(Checkerboard);
    g.Offer({{7, 90}, {2, 0}, {8, 0}});
    PlayController* pc = g.Play();
    TempBlock* piece = pc->TempBlocks[0].get();
    engine::PointerEventData at;
    at.position = piece->Group->transform().position().xy();
    piece->OnClick(at);
    const engine::Vec2 a = pc->GameBoard->Blocks[22]->transform().position().xy();
    const engine::Vec2 b = pc->GameBoard->Blocks[77]->transform().position().xy();
    at.position = a;
    piece->OnDrag(at);
    g.Frames(30);
    long frame = 0;
    for (auto _ : state) {
        // The finger crosses the board and back: the piece never comes to rest.
        if (frame++ % 20 == 0) {
            at.position = (frame / 20) % 2 ? b : a;
            piece->OnDrag(at);
        }
        g.rt->Frame(0.02);
    }
    if (!piece->isDrag) state.SkipWithError("the piece was let go");
}
BENCHMARK(BM_DragFrameHeld)->Unit(benchmark::kMicrosecond);

// The checkerboard search with the ten shapes as 128-bit masks: the floor of this machine.
void BM_BitboardFloor(benchmark::State& state) {
    using Bits = unsigned __int128;
    struct Mask {
        Bits bits = 0;
        int width = 0, height = 0;
    };
    std::array<Mask, 10> masks;
    for (int id = 0; id < 10; ++id)
        for (auto [x, y] : rules::PieceShapes()[id]) {
            masks[id].bits |= Bits{1} << (y * 10 + x);
            masks[id].width = std::max(masks[id].width, x + 1);
            masks[id].height = std::max(masks[id].height, y + 1);
        }
    Bits board = 0;
    for (int cell = 0; cell < 100; ++cell)
        if (Checkerboard(cell / 10, cell % 10)) board |= Bits{1} << cell;
    const std::array<int, 3> offered{kSquare, kSquare, kSquare};
    for (auto _ : state) {
        benchmark::DoNotOptimize(board);
        benchmark::DoNotOptimize(masks);
        bool any = false;
        for (int id : offered) {
            const Mask& m = masks[id];
            bool fits = false;
            for (int top = 0; top + m.height <= 10 && !fits; ++top) {
                Bits placed = m.bits << (top * 10);
                for (int left = 0; left + m.width <= 10; ++left, placed <<= 1)
                    if (!(placed & board)) {
                        fits = true;
                        break;
                    }
            }
            any = any || fits;
        }
        benchmark::DoNotOptimize(any);
    }
}
BENCHMARK(BM_BitboardFloor)->Unit(benchmark::kMicrosecond);

struct Goal {
    const char* name;
    double micros;  // 0: no goal in time
    double ratio;   // to the floor; 0: no goal as a ratio
};
constexpr Goal kGoals[] = {{"BM_CheckAliveCheckerboard", 5, 32},
                           {"BM_CheckAliveGrid9", 5, 32},
                           {"BM_CheckAliveNearlyFullBoard", 5, 32},
                           {"BM_Drop", 20, 15},
                           {"BM_DropFourLines", 0, 30},
                           {"BM_SoftwareFrame", 4000, 0},
                           {"BM_SoftwareFrameWindowFormat", 4000, 0},
                           {"BM_SoftwareFrameDialogSlide", 4000, 0},
                           {"BM_SoftwareFrameLineClear", 4000, 0},
                           {"BM_SoftwareFrameMenuSnow", 4000, 0}};

// The console output, then the goals' benchmarks as multiples of the floor from the same run
// (the medians when repeated), each with its goal.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!single && !median) continue;
            // In microseconds, whatever unit the benchmark reports in.
            const double perUnit = benchmark::GetTimeUnitMultiplier(r.time_unit);
            times_[r.run_name.function_name] = r.GetAdjustedRealTime() / perUnit * 1e6;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto floor = times_.find("BM_BitboardFloor");
        if (floor == times_.end() || floor->second <= 0) return;
        std::printf("\nAgainst BM_BitboardFloor (%.3f us) of the same run:\n", floor->second);
        for (const Goal& g : kGoals) {
            auto it = times_.find(g.name);
            if (it == times_.end()) continue;
            const double us = it->second, ratio = us / floor->second;
            std::string goal;
            if (g.micros > 0) goal = "<= " + Short(g.micros) + " us";
            if (g.ratio > 0) goal += (goal.empty() ? "<= " : ", <= ") + Short(g.ratio) + " x";
            const bool met =
                (g.micros <= 0 || us <= g.micros) && (g.ratio <= 0 || ratio <= g.ratio);
            std::printf("  %-30s %11.3f us", g.name, us);
            if (g.ratio > 0 || g.micros <= 0) std::printf(" %9.1f x", ratio);
            if (!goal.empty()) std::printf("   goal %s: %s", goal.c_str(), met ? "met" : "NOT MET");
            std::printf("\n");
        }
    }

  private:
    static std::string Short(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // Another output format asked for gets the library's own reporter, without the ratios.
    bool otherFormat = false, color = isatty(STDOUT_FILENO);
    for (int i = 1; i < argc; ++i) {
        otherFormat = otherFormat || std::strstr(argv[i], "--benchmark_format");
        if (std::strstr(argv[i], "--benchmark_color=")) color = !std::strstr(argv[i], "=false");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (otherFormat) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        RatioReporter reporter(color ? benchmark::ConsoleReporter::OO_ColorTabular
                                     : benchmark::ConsoleReporter::OO_Tabular);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    return 0;
}
