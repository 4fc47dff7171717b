// The cost of a frame full of running tweens, and how many world matrices a frame computes:
// one moving object must not make the runtime recompute the others.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_game.h"
#include "engine/runtime.h"
#include "engine/tween_shortcuts.h"
#include "engine/views.h"

namespace {

constexpr int kObjects = 200;

// A canvas with a board of fading cells and, when asked, one flake crossing it: 200 objects,
// each with a running tween.
struct TweenScene {
    engine::Runtime rt{720, 1280};

    TweenScene(bool oneMoves, bool drawing) {
        using namespace engine;
        GameObject* canvas = rt.CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
        GameObject* board = canvas->AddChild("Board");
        board->transform().SetSizeDelta({660, 660});
        const int cells = oneMoves ? kObjects - 1 : kObjects;
        for (int i = 0; i < cells; ++i) {
            GameObject* cell = board->AddChild("Cell");
            cell->transform().SetAnchor({0, 0});
            cell->transform().SetSizeDelta({60, 60});
            cell->transform().SetAnchoredPosition(
                {33.f + 66.f * static_cast<float>(i % 10), 33.f + 66.f * static_cast<float>(i / 10)});
            auto* img = cell->AddComponent<Image>();
            tw::Fade(img, 0.2f, 1.f + 0.01f * static_cast<float>(i))
                .SetLoops(-1, LoopType::Yoyo);
        }
        if (oneMoves) {
            GameObject* flake = canvas->AddChild("Flake");
            flake->transform().SetSizeDelta({20, 20});
            flake->AddComponent<Image>();
            flake->transform().SetPosition({0, 1280, 0});
            tw::Move(flake, {720, 0, 0}, 3.f).SetEase(Ease::Linear).SetLoops(-1);
        }
        if (drawing) rt.SetDrawCallback([](const DrawList& list) { benchmark::DoNotOptimize(&list); });
        for (int i = 0; i < 3; ++i) rt.Frame(bench::kFrame);
    }
};

void RunFrames(benchmark::State& state, TweenScene& scene) {
    const auto before = engine::RectTransform::worldRecomputations();
    for (auto _ : state) scene.rt.Frame(bench::kFrame);
    state.counters["worldRecomputes"] = benchmark::Counter(
        static_cast<double>(engine::RectTransform::worldRecomputations() - before),
        benchmark::Counter::kAvgIterations);
}

// The frame loop alone (no draw list): updates, tweens, late updates.
void BM_Frame200TweensOneMoving(benchmark::State& state) {
    TweenScene scene(true, false);
    RunFrames(state, scene);
}
BENCHMARK(BM_Frame200TweensOneMoving)->Unit(benchmark::kMicrosecond);

// With the draw list built every frame: only the flake's matrix is computed again.
void BM_Frame200TweensOneMovingDrawn(benchmark::State& state) {
    TweenScene scene(true, true);
    RunFrames(state, scene);
}
BENCHMARK(BM_Frame200TweensOneMovingDrawn)->Unit(benchmark::kMicrosecond);

// Colours change, nothing moves: no world matrix is computed at all.
void BM_Frame200TweensNothingMovesDrawn(benchmark::State& state) {
    TweenScene scene(false, true);
    RunFrames(state, scene);
}
BENCHMARK(BM_Frame200TweensNothingMovesDrawn)->Unit(benchmark::kMicrosecond);

// The real play stage between two moves, its draw list built every frame.
void BM_PlayStageIdleFrameDrawn(benchmark::State& state) {
    bench::BenchGame game("frame-bench", 720, 1280, 0);
    if (!game.rt) {
        state.SkipWithError(game.error.c_str());
        return;
    }
    engine::Runtime* rt = game.rt.get();
    rt->SetDrawCallback([](const engine::DrawList& list) { benchmark::DoNotOptimize(&list); });
    for (int i = 0; i < 240; ++i) rt->Frame(bench::kFrame);  // the deal's slide is over
    const auto before = engine::RectTransform::worldRecomputations();
    for (auto _ : state) rt->Frame(bench::kFrame);
    state.counters["worldRecomputes"] = benchmark::Counter(
        static_cast<double>(engine::RectTransform::worldRecomputations() - before),
        benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayStageIdleFrameDrawn)->Unit(benchmark::kMicrosecond);

}  // namespace
