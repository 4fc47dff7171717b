#pragma once
// Puts an engine draw list on an SDL_Renderer: pictures as textured quads, texts through
// SDL2_ttf, solid quads for images without a picture.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "engine/draw.h"
#include "platform/sdl/letterbox.h"

namespace platform {

// SDL core, SDL2_image and SDL2_ttf, initialised once for the process; false (with a reason)
// when one of them cannot start.
bool EnsureSdlLibraries(std::string* error = nullptr);

// Pixel size an SVG is rasterised at for a drawn size: rounded up in steps of about 1/16 of
// the size, so small size changes reuse one texture.
int SizeBucket(float pixels);

// Folder of DejaVuSans.ttf and DejaVuSans-Bold.ttf: $PLENOR_FONT_DIR, else the system's.
std::string FontDirectory();

class SdlRenderer {
  public:
    struct Options {
        // Milliseconds of SVG rasterisation per frame before a near size stands in for an
        // exact one; negative: always exact (screenshots).
        double rasterBudgetMs = -1;
        std::size_t maxPicturePixels = 48u << 20;  // cached SVG textures, in texels
        std::size_t maxTexts = 256;
        std::string fontDir;  // empty: FontDirectory()
    };
    struct Stats {
        int rasterised = 0;     // SVG rasterisations so far
        int textsRendered = 0;  // text textures created so far
    };

    explicit SdlRenderer(SDL_Renderer* renderer);
    SdlRenderer(SDL_Renderer* renderer, Options options);
    ~SdlRenderer();
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Draws onto the current target, clipped to the letterbox and to each item's own clip;
    // neither clears nor presents.
    void Draw(const engine::DrawList& list, const Letterbox& box);

    const Stats& stats() const { return stats_; }
    std::size_t cachedPictureTextures() const;
    std::size_t cachedTexts() const { return texts_.size(); }

  private:
    struct Texture {
        SDL_Texture* tex = nullptr;
        int w = 0, h = 0;
        std::uint64_t lastUsed = 0;
    };
    struct PictureSource {
        bool svg = false;
        bool failed = false;  // unreadable: never tried again
        std::string bytes;    // SVG document
        engine::Vec2 native;
        Texture png;
        std::map<int, Texture> sizes;           // SVG textures by bucket of the longer side
        std::map<int, std::uint64_t> wantedAt;  // bucket -> last frame it was missing
    };
    using TextKey = std::tuple<std::string, int, bool, int>;  // text, px, bold, alignment

    void DrawImage(const engine::DrawItem& item, const Letterbox& box);
    void DrawText(const engine::DrawItem& item, const Letterbox& box);
    void DrawQuad(SDL_Texture* tex, const engine::DrawItem& item, const Letterbox& box,
                  engine::Vec2 localMin, engine::Vec2 localSize, bool snap);
    void DrawTriangles(SDL_Texture* tex, const engine::Vec2 (&corners)[4], SDL_Color color);
    SDL_Texture* WhiteTexture();
    PictureSource* Source(const engine::Picture& pic);
    const Texture* PictureTexture(const engine::Picture& pic, engine::Vec2 drawnPx);
    const Texture* Rasterise(PictureSource& src, int bucket);
    TTF_Font* Font(bool bold);
    const Texture* TextTexture(const engine::Text& text, int px);
    void Trim();

    SDL_Renderer* renderer_;
    Options options_;
    Stats stats_;
    int maxTextureSide_ = 4096;
    bool software_ = false;
    SDL_Texture* white_ = nullptr;
    std::uint64_t frame_ = 0;
    double rasterSpentMs_ = 0;
    std::unordered_map<std::string, PictureSource> pictures_;  // by file
    std::map<TextKey, Texture> texts_;
    TTF_Font* fonts_[2] = {nullptr, nullptr};
    bool fontFailed_[2] = {false, false};
};

}  // namespace platform
