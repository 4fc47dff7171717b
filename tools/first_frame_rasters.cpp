// The rasters of the desktop game's first frame at the given window sizes, stored into the data
// folder's Rasters/ (src/platform/sdl/raster_cache.h): the game, built beside this tool, is made
// headless, runs its first frame and draws it as a window of that size would.
// Usage: plenor_first_frame_rasters DATA_DIR WxH... (exits 0 when a size fails: it warns)
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "engine/runtime.h"
#include "layouts/layouts.h"
#include "platform/host/letterbox.h"
#include "platform/sdl/sdl_renderer.h"

namespace {

Uint8 Channel(float v) { return static_cast<Uint8>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255 + 0.5f); }

bool RasteriseAt(int w, int h, const std::filesystem::path& scratch,
                 const std::filesystem::path& into) {
    app::Options o;
    o.headless = true;
    o.dataDir = scratch;
    o.screenW = w;
    o.screenH = h;
    std::string error;
    auto rt = app::CreateGame(o, error);
    if (!rt) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    rt->Frame(1.0 / 60);
    const engine::DrawList list = rt->BuildDrawList();
    // The desktop window's format, so that the texels are those a window draws with.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "no software renderer: %s\n", SDL_GetError());
        if (surface) SDL_FreeSurface(surface);
        return false;
    }
    {
        platform::SdlRenderer::Options options;
        options.targetSurface = surface;
        options.rasterDir = into.string();
        options.recordRasters = into.string();
        platform::SdlRenderer painter(renderer, options);
        const engine::Color c = layouts::BACKDROP;
        painter.DrawFrame(list, platform::FitLetterbox(rt->screenWidth(), rt->screenHeight(), w, h),
                          {Channel(c.r), Channel(c.g), Channel(c.b), 255});
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DATA_DIR WxH...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path into = std::filesystem::path(argv[1]) / "Rasters";
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("plenor-first-frame-" + std::to_string(getpid()));
    int failed = 0;
    for (int i = 2; i < argc; ++i) {
        int w = 0, h = 0;
        if (std::sscanf(argv[i], "%dx%d", &w, &h) != 2 || w < 64 || h < 64) {
            std::fprintf(stderr, "not a size: %s\n", argv[i]);
            return 2;
        }
        std::filesystem::remove_all(scratch);
        failed += !RasteriseAt(w, h, scratch / argv[i], into);
    }
    std::filesystem::remove_all(scratch);
    // The game does without them: the build goes on.
    if (failed) std::fprintf(stderr, "warning: the first frame is not cached for every size\n");
    return 0;
}
