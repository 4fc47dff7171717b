#include "platform/sdl/screenshot.h"

#include <SDL_image.h>

namespace platform {

namespace {
void SetError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + SDL_GetError();
}

SDL_Surface* Shoot(const engine::DrawList& list, int width, int height, std::string* error) {
    // One for the process: what one screenshot rasterised, the next reuses.
    static OffscreenRenderer camera;
    return camera.Render(list, width, height, error);
}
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
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    painter_->Draw(list, FitLetterbox(width, height, width, height));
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
    SDL_Surface* shot = Shoot(rt.BuildDrawList(), rt.screenWidth(), rt.screenHeight(), error);
    if (!shot) return false;
    const bool ok = IMG_SavePNG(shot, pngPath.c_str()) == 0;
    if (!ok) SetError(error, "cannot write " + pngPath);
    return ok;
}

}  // namespace platform
