// The real 720 x 1280 play stage put on screen by SDL's software renderer, every texture already
// made: what a frame costs where there is no GPU. And what the desktop loop pays each frame to
// tell whether there is anything to draw at all.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_game.h"
#include "engine/runtime.h"
#include "platform/sdl/letterbox.h"
#include "platform/sdl/sdl_renderer.h"

namespace {

constexpr int kWidth = 720, kHeight = 1280;

// A returning player's play stage once the deal's slide is over.
struct PlayStage : bench::BenchGame {
    PlayStage() : BenchGame("software-frame-bench", kWidth, kHeight, 240) {}
};

// `format` is the target's: RGBA32 as screenshots use, XRGB8888 as a desktop window has.
void SoftwareFrame(benchmark::State& state, Uint32 format) {
    PlayStage stage;
    if (!stage.rt) {
        state.SkipWithError(stage.error.c_str());
        return;
    }
    std::string error;
    if (!platform::EnsureSdlLibraries(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, format);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        state.SkipWithError(SDL_GetError());
        if (surface) SDL_FreeSurface(surface);
        return;
    }
    {
        platform::SdlRenderer::Options options;
        options.targetSurface = surface;
        platform::SdlRenderer painter(renderer, options);
        const engine::DrawList list = stage.rt->BuildDrawList();
        const platform::Letterbox box = platform::FitLetterbox(kWidth, kHeight, kWidth, kHeight);
        auto frame = [&] {
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            painter.Draw(list, box);
            SDL_RenderPresent(renderer);
        };
        frame();  // makes every texture
        const int made = painter.stats().rasterised;
        for (auto _ : state) {
            frame();
            benchmark::DoNotOptimize(surface->pixels);
        }
        state.counters["items"] = static_cast<double>(list.items.size());
        state.counters["rasterisedInLoop"] = painter.stats().rasterised - made;
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

void BM_SoftwareFrame(benchmark::State& state) { SoftwareFrame(state, SDL_PIXELFORMAT_RGBA32); }
BENCHMARK(BM_SoftwareFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SoftwareFrameWindowFormat(benchmark::State& state) {
    SoftwareFrame(state, SDL_PIXELFORMAT_RGB888);
}
BENCHMARK(BM_SoftwareFrameWindowFormat)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The draw list, its fingerprint and the game's next work: the whole cost of a frame that turns
// out to change nothing, besides the frame itself.
void BM_PlayStageChangeSignal(benchmark::State& state) {
    PlayStage stage;
    if (!stage.rt) {
        state.SkipWithError(stage.error.c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(stage.rt->BuildDrawList().Fingerprint());
        benchmark::DoNotOptimize(stage.rt->SecondsUntilWork());
    }
}
BENCHMARK(BM_PlayStageChangeSignal)->Unit(benchmark::kMicrosecond);

}  // namespace
