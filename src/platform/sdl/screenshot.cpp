/*
 * Draws a draw list into memory with SDL's software renderer and writes the result as a PNG. The
 * screenshot functions share one OffscreenRenderer, whose surface is lent out and drawn over by
 * the next picture, so a caller who keeps a picture gets a copy. For a file, the surface is
 * encoded into a string first and only a complete PNG is handed on to be written. Failures come
 * back as false or null, with the reason in `error` when the caller passed one.
 */
#include "platform/sdl/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/posix/file_ops.h"
#include "platform/sdl/sdl_libraries.h"

namespace platform {

namespace {
// Call it before any cleanup: SDL keeps only its latest error, and another SDL call may replace
// it.
void SetError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + SDL_GetError();
}

OffscreenRenderer& Camera() {
    // One for the process: what one screenshot rasterised, the next reuses.
    static OffscreenRenderer camera;
    return camera;
}

// The surface stays the camera's: callers must not free it.
SDL_Surface* Shoot(const engine::DrawList& list, int width, int height, std::string* error) {
    return Camera().Render(list, width, height, error);
}

// Rounded to the nearest step: 0.5 gives 127.5 and so 128, and values outside 0 to 1 stop at 0 or
// 255.
Uint8 Channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); }
}  // namespace

OffscreenRenderer::~OffscreenRenderer() { Release(); }

// The order matters: the painter's textures belong to the renderer, and the renderer draws into
// the surface. The pointers are cleared so that it can run again, from Render or the destructor.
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
    // Another size starts afresh, which also drops what the painter had rasterised.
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
            // Without this the next call at the same size would find a fitting surface, skip the
            // setup and use a null painter.
            Release();
            return nullptr;
        }
        SdlRenderer::Options options;  // exact sizes: no raster budget
        // Lets the painter write texels straight into the surface and pick its picture format to
        // match.
        options.targetSurface = surface_;
        painter_ = std::make_unique<SdlRenderer>(renderer_, options);
    }
    // The surface still holds the last picture, and Draw does not clear it.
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
    // The copy is the caller's own, so later screenshots cannot change it.
    SDL_Surface* copy = SDL_DuplicateSurface(shot);
    if (!copy) SetError(error, "cannot create surface");
    return copy;
}

bool SaveScreenshot(engine::Runtime& rt, const std::string& pngPath, std::string* error) {
    return SaveScreenshot(rt, pngPath, ScreenshotWindow{}, error);
}

namespace {
// The system's reason alone: what failed is the caller's to name.
std::string Reason(const std::string& problem) {
    // The last separator counts, as a path named earlier may hold one too: "cannot write a: b.png:
    // No space left" gives "No space left". Without a separator the whole text is returned.
    const std::size_t colon = problem.rfind(": ");
    return colon == std::string::npos ? problem : problem.substr(colon + 2);
}

// An SDL stream that appends what is written to a string.
SDL_RWops* StringSink(std::string& bytes) {
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) return nullptr;
    rw->type = SDL_RWOPS_UNKNOWN;
    // Only the address is kept: the string must outlive the stream.
    rw->hidden.unknown.data1 = &bytes;
    rw->size = [](SDL_RWops* r) -> Sint64 {
        return static_cast<Sint64>(static_cast<std::string*>(r->hidden.unknown.data1)->size());
    };
    rw->seek = [](SDL_RWops* r, Sint64 offset, int whence) -> Sint64 {
        // Only asking where the end is: the encoder writes straight through.
        const auto size = static_cast<Sint64>(static_cast<std::string*>(r->hidden.unknown.data1)->size());
        // Writes append, so the current position is also the end: after 8 bytes, asking for either
        // gives 8. Real moves are refused.
        return offset == 0 && whence != RW_SEEK_SET ? size : -1;
    };
    rw->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
    // The result counts items, not bytes, as SDL's write calls expect.
    rw->write = [](SDL_RWops* r, const void* p, size_t size, size_t count) -> size_t {
        static_cast<std::string*>(r->hidden.unknown.data1)
            ->append(static_cast<const char*>(p), size * count);
        return count;
    };
    // Frees the stream alone; the string with the finished bytes stays with its owner.
    rw->close = [](SDL_RWops* r) -> int {
        SDL_FreeRW(r);
        return 0;
    };
    return rw;
}

// Writes the file only when every byte made it: to a temp file beside it, renamed over the path
// once complete, so a full disk leaves whatever was there before. Never opens anything that is
// not a regular file, so a FIFO or a device there cannot hold the run.
bool WriteWhole(const std::string& path, const std::string& bytes, std::string& problem) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            problem = S_ISDIR(info.st_mode) ? "it is a folder" : "not a regular file";
            return false;
        }
    } else if (errno != ENOENT) {
        problem = std::strerror(errno);
        return false;
    }
    const std::filesystem::path target(path);
    const std::string leaf = target.filename().string();
    // So it is for an empty path, or one ending in a slash such as "shots/" when no such folder
    // exists.
    if (leaf.empty()) {
        problem = "no file name";
        return false;
    }
    // A bare "shot.png" has no parent and goes to the current folder.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    posix::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        problem = std::strerror(errno);
        return false;
    }
    std::string why;
    if (!posix::ReplaceFile(dir.get(), leaf, bytes, why, 0666)) {
        problem = Reason(why);
        return false;
    }
    return true;
}
}  // namespace

bool SaveScreenshot(engine::Runtime& rt, const std::string& pngPath, const ScreenshotWindow& window,
                    std::string* error) {
    // Each side falls back by itself: a window of 1920 x 0 over a 1280 x 720 screen gives 1920 x
    // 720.
    const int w = window.width > 0 ? window.width : rt.screenWidth();
    const int h = window.height > 0 ? window.height : rt.screenHeight();
    SDL_Surface* shot = Camera().Render(rt.BuildDrawList(), rt.screenWidth(), rt.screenHeight(), w,
                                        h, window.backdrop, error);
    if (!shot) return false;
    std::string png, problem;
    const ImageLibrary* img = Image(&problem);
    if (!img) {
        if (error) *error = "cannot encode the picture: " + problem;
        return false;
    }
    SDL_RWops* sink = StringSink(png);
    // The 1 has the encoder close the sink, on failure as well, so it is not closed here. `shot`
    // is the camera's and is not freed either.
    if (!sink || img->SavePNG_RW(shot, sink, 1) != 0 || png.empty()) {
        if (error) *error = std::string("cannot encode the picture: ") + SDL_GetError();
        return false;
    }
    if (!WriteWhole(pngPath, png, problem)) {
        if (error) *error = problem;
        return false;
    }
    return true;
}

}  // namespace platform
