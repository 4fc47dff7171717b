#pragma once
// Rendering the current frame off screen with SDL's software renderer, for PNG screenshots.
#include <SDL.h>

#include <memory>
#include <string>

#include "engine/draw.h"
#include "engine/runtime.h"
#include "platform/sdl/sdl_renderer.h"

namespace platform {

// A software renderer drawing into a surface of its own, kept with what it has rasterised from
// one picture to the next; made again only when the size changes. Draws at exact sizes.
class OffscreenRenderer {
  public:
    OffscreenRenderer() = default;
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    // Its own surface with the list drawn on black, valid until the next call; null (with a
    // reason) when there is none.
    SDL_Surface* Render(const engine::DrawList& list, int width, int height,
                        std::string* error = nullptr);
    // The list of a logicalW x logicalH screen letterboxed into width x height, `backdrop` round
    // it.
    SDL_Surface* Render(const engine::DrawList& list, int logicalW, int logicalH, int width,
                        int height, engine::Color backdrop, std::string* error = nullptr);
    const SdlRenderer* painter() const { return painter_.get(); }

  private:
    void Release();

    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SdlRenderer> painter_;
};

// A new RGBA surface of width x height with the list drawn on black, or null (with a reason).
// The caller frees it with SDL_FreeSurface. Screenshots of a process share one renderer.
SDL_Surface* RenderToSurface(const engine::DrawList& list, int width, int height,
                             std::string* error = nullptr);

// The runtime's current draw list at its screen size, written as a PNG. Needs no display.
bool SaveScreenshot(engine::Runtime& rt, const std::string& pngPath, std::string* error = nullptr);

// The same letterboxed into a window of windowW x windowH, `backdrop` round the game's screen.
struct ScreenshotWindow {
    int width = 0, height = 0;  // 0: the runtime's screen
    engine::Color backdrop{0, 0, 0, 1};
};
bool SaveScreenshot(engine::Runtime& rt, const std::string& pngPath, const ScreenshotWindow& window,
                    std::string* error = nullptr);

}  // namespace platform
