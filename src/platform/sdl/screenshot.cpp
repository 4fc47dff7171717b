#include "platform/sdl/screenshot.h"

#include <SDL_image.h>

#include "platform/sdl/sdl_renderer.h"

namespace platform {

namespace {
void SetError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + SDL_GetError();
}
}  // namespace

SDL_Surface* RenderToSurface(const engine::DrawList& list, int width, int height,
                             std::string* error) {
    if (!EnsureSdlLibraries(error)) return nullptr;
    if (width <= 0 || height <= 0) {
        if (error) *error = "empty screen size";
        return nullptr;
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        SetError(error, "cannot create surface");
        return nullptr;
    }
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) {
        SetError(error, "cannot create software renderer");
        SDL_FreeSurface(surface);
        return nullptr;
    }
    {
        SdlRenderer painter(renderer);  // exact sizes: no raster budget
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        painter.Draw(list, FitLetterbox(width, height, width, height));
        SDL_RenderPresent(renderer);
    }
    SDL_DestroyRenderer(renderer);
    return surface;
}

bool SaveScreenshot(engine::Runtime& rt, const std::string& pngPath, std::string* error) {
    SDL_Surface* surface =
        RenderToSurface(rt.BuildDrawList(), rt.screenWidth(), rt.screenHeight(), error);
    if (!surface) return false;
    const bool ok = IMG_SavePNG(surface, pngPath.c_str()) == 0;
    if (!ok) SetError(error, "cannot write " + pngPath);
    SDL_FreeSurface(surface);
    return ok;
}

}  // namespace platform
