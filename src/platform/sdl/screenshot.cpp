#include "platform/sdl/screenshot.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
void SetError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + SDL_GetError();
}

OffscreenRenderer& Camera() {
    // One for the process: what one screenshot rasterised, the next reuses.
    static OffscreenRenderer camera;
    return camera;
}

SDL_Surface* Shoot(const engine::DrawList& list, int width, int height, std::string* error) {
    return Camera().Render(list, width, height, error);
}

Uint8 Channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); }
}  // namespace

OffscreenRenderer::~OffscreenRenderer() { Release(); }

void OffscreenRenderer::Release() {
    painter_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (surface_) SDL_FreeSurface(surface_);
    surface_ = nullptr;
}

SDL_Surface* OffscreenRenderer::Render(const engine::DrawList& list, int width, int height,
                                       std::string* error) {
    return Render(list, width, height, width, height, {0, 0, 0, 1}, error);
}

SDL_Surface* OffscreenRenderer::Render(const engine::DrawList& list, int logicalW, int logicalH,
                                       int width, int height, engine::Color backdrop,
                                       std::string* error) {
    if (!EnsureSdlLibraries(error)) return nullptr;
    if (width <= 0 || height <= 0) {
        if (error) *error = "empty screen size";
        return nullptr;
    }
    if (!surface_ || surface_->w != width || surface_->h != height) {
        Release();
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
        if (!surface_) {
            SetError(error, "cannot create surface");
            return nullptr;
        }
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        if (!renderer_) {
            SetError(error, "cannot create software renderer");
            Release();
            return nullptr;
        }
        SdlRenderer::Options options;  // exact sizes: no raster budget
        options.targetSurface = surface_;
        painter_ = std::make_unique<SdlRenderer>(renderer_, options);
    }
    SDL_SetRenderDrawColor(renderer_, Channel(backdrop.r), Channel(backdrop.g), Channel(backdrop.b),
                           255);
    SDL_RenderClear(renderer_);
    painter_->Draw(list, FitLetterbox(logicalW, logicalH, width, height));
    SDL_RenderPresent(renderer_);
    return surface_;
}

SDL_Surface* RenderToSurface(const engine::DrawList& list, int width, int height,
                             std::string* error) {
    SDL_Surface* shot = Shoot(list, width, height, error);
    if (!shot) return nullptr;
    SDL_Surface* copy = SDL_DuplicateSurface(shot);
    if (!copy) SetError(error, "cannot create surface");
    return copy;
}

bool SaveScreenshot(engine::Runtime& rt, const std::string& pngPath, std::string* error) {
    return SaveScreenshot(rt, pngPath, ScreenshotWindow{}, error);
}

bool SaveScreenshot(engine::Runtime& rt, const std::string& pngPath, const ScreenshotWindow& window,
                    std::string* error) {
    const int w = window.width > 0 ? window.width : rt.screenWidth();
    const int h = window.height > 0 ? window.height : rt.screenHeight();
    SDL_Surface* shot = Camera().Render(rt.BuildDrawList(), rt.screenWidth(), rt.screenHeight(), w,
                                        h, window.backdrop, error);
    if (!shot) return false;
    const bool ok = IMG_SavePNG(shot, pngPath.c_str()) == 0;
    if (!ok) SetError(error, "cannot write " + pngPath);
    return ok;
}

}  // namespace platform
