// The real 720 x 1280 play stage put on screen by SDL's software renderer, every texture already
// made: what a frame costs where there is no GPU; the same for frames in the middle of the
// heaviest animations, in the window's format. And what the desktop loop pays each frame to
// tell whether there is anything to draw at all.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_game.h"
#include "engine/runtime.h"
#include "game/play_controller.h"
#include "layouts/layouts.h"
#include "platform/host/letterbox.h"
#include "platform/sdl/sdl_renderer.h"
#include "shell/dialog_manager.h"
#include "shell/game_controller.h"
#include "shell/screen_manager.h"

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

// --- frames of animations ---------------------------------------------------------------------

// Consecutive frames of one animation, each list with copies of its texts as they were then (a
// text changes in place from one frame to the next).
struct Animation {
    std::vector<engine::DrawList> frames;
    std::vector<std::shared_ptr<engine::Component>> texts;
};

Animation Capture(engine::Runtime& rt, int count) {
    Animation a;
    for (int i = 0; i < count; ++i) {
        if (i > 0) rt.Frame(bench::kFrame);
        engine::DrawList list = rt.BuildDrawList();
        for (auto& item : list.items) {
            if (!item.text) continue;
            std::shared_ptr<engine::Component> copy = item.text->Clone();
            item.text = static_cast<const engine::Text*>(copy.get());
            a.texts.push_back(std::move(copy));
        }
        a.frames.push_back(std::move(list));
    }
    return a;
}

// A software renderer on a surface of the window's size and format, doing what the desktop loop
// does for a frame up to the present.
class WindowTarget {
  public:
    WindowTarget() {
        if (!platform::EnsureSdlLibraries(&error_)) return;
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
        renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
        if (!renderer_) {
            error_ = SDL_GetError();
            return;
        }
        platform::SdlRenderer::Options options;
        options.targetSurface = surface_;
        painter_ = std::make_unique<platform::SdlRenderer>(renderer_, options);
    }
    ~WindowTarget() {
        painter_.reset();
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (surface_) SDL_FreeSurface(surface_);
    }
    WindowTarget(const WindowTarget&) = delete;
    WindowTarget& operator=(const WindowTarget&) = delete;

    bool ok() const { return painter_ != nullptr; }
    const std::string& error() const { return error_; }
    SDL_Surface* surface() const { return surface_; }
    const platform::SdlRenderer& painter() const { return *painter_; }

    void Frame(const engine::DrawList& list) {
        const engine::Color c = layouts::BACKDROP;
        auto channel = [](float v) { return static_cast<Uint8>(std::lround(v * 255.f)); };
        painter_->DrawFrame(list, platform::FitLetterbox(kWidth, kHeight, kWidth, kHeight),
                            {channel(c.r), channel(c.g), channel(c.b), 255});
    }

  private:
    std::string error_;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<platform::SdlRenderer> painter_;
};

// With PLENOR_BENCH_FRAMES=DIR each animation's frames, drawn in order after the timed ones, go
// to DIR/NAME-I.png: the pixels to compare between two versions of the renderer.
void SaveFrames(WindowTarget& target, const Animation& a, const char* name) {
    const char* dir = std::getenv("PLENOR_BENCH_FRAMES");
    if (!dir || !*dir) return;
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        target.Frame(a.frames[i]);
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(target.surface(), SDL_PIXELFORMAT_RGBA32, 0);
        const std::string file = std::string(dir) + "/" + name + "-" + std::to_string(i) + ".png";
        if (!rgba || IMG_SavePNG(rgba, file.c_str()) != 0)
            std::fprintf(stderr, "cannot write %s: %s\n", file.c_str(), SDL_GetError());
        SDL_FreeSurface(rgba);
    }
}

// The frames drawn in turn, as the animation would put them on screen one after the other.
void DrawAnimation(benchmark::State& state, const Animation& a, const char* name) {
    WindowTarget target;
    if (!target.ok()) {
        state.SkipWithError(target.error().c_str());
        return;
    }
    for (const auto& list : a.frames) target.Frame(list);  // makes every texture
    const int made = target.painter().stats().rasterised;
    const long bySdl = target.painter().stats().drawnBySdl;
    std::size_t next = 0;
    for (auto _ : state) {
        target.Frame(a.frames[next]);
        next = (next + 1) % a.frames.size();
        benchmark::DoNotOptimize(target.surface()->pixels);
    }
    state.counters["items"] = static_cast<double>(a.frames[0].items.size());
    state.counters["rasterisedInLoop"] = target.painter().stats().rasterised - made;
    // Items SDL's renderer still draws, per frame: the slow ways.
    state.counters["bySdl"] =
        benchmark::Counter(static_cast<double>(target.painter().stats().drawnBySdl - bySdl),
                           benchmark::Counter::kAvgIterations);
    SaveFrames(target, a, name);
}

constexpr int kAnimationFrames = 2;

// The pause dialog halfway through its opening: the backdrop darkening over the whole play
// stage, the panel sliding in.
void BM_SoftwareFrameDialogSlide(benchmark::State& state) {
    PlayStage stage;
    if (!stage.rt) {
        state.SkipWithError(stage.error.c_str());
        return;
    }
    stage.rt->KeyDown({engine::Key::Escape, false});
    stage.Frames(8);
    if (stage.rt->Find<DialogManager>()->GetNumberActiveDialog() != 1) {
        state.SkipWithError("the pause dialog did not open");
        return;
    }
    DrawAnimation(state, Capture(*stage.rt, kAnimationFrames), "dialog-slide");
}
BENCHMARK(BM_SoftwareFrameDialogSlide)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A row and a column cleared by one cell: nineteen cells popping, the score text rising, the
// praise banner sliding in.
void BM_SoftwareFrameLineClear(benchmark::State& state) {
    PlayStage stage;
    if (!stage.rt) {
        state.SkipWithError(stage.error.c_str());
        return;
    }
    PlayController* pc = stage.rt->Find<PlayController>();
    auto& cells = pc->GameBoard->Blocks;
    for (int c = 0; c < 100; ++c) cells[c]->SetColor(c != 0 && (c < 10 || c % 10 == 0) ? 1 : -1);
    for (auto& t : pc->TempBlocks) stage.rt->Destroy(t->gameObject());
    pc->TempBlocks.clear();
    for (int id : {0, 2, 8}) pc->CreateTempBlock(id)->SetDegree(0);
    stage.Frames(1);
    TempBlock* piece = pc->TempBlocks[0].get();
    piece->_blocksTemp = std::vector<engine::Ref<Block>>{cells[0]};
    engine::PointerEventData up;
    piece->EndDrag(up);
    stage.Frames(12);  // the landing, then the pops under way
    if (cells[1]->IsSet) {
        state.SkipWithError("the lines did not clear");
        return;
    }
    DrawAnimation(state, Capture(*stage.rt, kAnimationFrames), "line-clear");
}
BENCHMARK(BM_SoftwareFrameLineClear)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The main menu with its snow, the plain flakes falling and the large ones spinning as well.
void BM_SoftwareFrameMenuSnow(benchmark::State& state) {
    PlayStage stage;
    if (!stage.rt) {
        state.SkipWithError(stage.error.c_str());
        return;
    }
    stage.rt->Find<ScreenManager>()->OpenStage(StateGame::MAIN);
    stage.Frames(60 * 10);
    if (stage.rt->Find<ScreenManager>()->stateGame != StateGame::MAIN) {
        state.SkipWithError("the main menu is not open");
        return;
    }
    DrawAnimation(state, Capture(*stage.rt, kAnimationFrames), "menu-snow");
}
BENCHMARK(BM_SoftwareFrameMenuSnow)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
