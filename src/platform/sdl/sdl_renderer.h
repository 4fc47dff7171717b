#pragma once
// Puts an engine draw list on an SDL_Renderer: pictures as textured quads, texts through
// SDL2_ttf, solid quads for images without a picture.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/draw.h"
#include "platform/host/letterbox.h"
#include "platform/sdl/soft_blit.h"

namespace platform {

// SDL core, SDL2_image and SDL2_ttf, initialised once for the process; false (with a reason)
// when one of them cannot start.
bool EnsureSdlLibraries(std::string* error = nullptr);

// The fonts texts are drawn with, by file name in the font folder.
inline constexpr const char* kRegularFontFile = "DejaVuSans.ttf";
inline constexpr const char* kBoldFontFile = "DejaVuSans-Bold.ttf";
// The font folder renderers made from now on take: the game's data folder's, which the wiring
// sets. Empty until then, and texts draw nothing.
void SetFontDirectory(std::string dir);
std::string FontDirectory();

class SdlRenderer {
  public:
    struct Options {
        // Milliseconds of SVG rasterisation per frame before a near size stands in for an
        // exact one; negative: always exact (screenshots).
        double rasterBudgetMs = -1;
        std::size_t maxPicturePixels = 16u << 20;  // cached picture textures, in texels
        std::size_t maxTexts = 256;
        std::string fontDir;  // empty: FontDirectory()
        // The surface a software renderer made by SDL_CreateSoftwareRenderer draws into; one on
        // a window finds the window's.
        SDL_Surface* targetSurface = nullptr;
        // Off: a software renderer leaves every item to SDL's renderer too, as a reference.
        bool drawDirect = true;
        // Where cached rasters are read from (raster_cache.h); empty: the Rasters folder beside
        // the font folder, the data folder's.
        std::string rasterDir;
        // Not empty: every raster made is stored there as well (the build's first frames).
        std::string recordRasters;
    };
    struct Stats {
        int rasterised = 0;     // SVG rasterisations so far
        int tinted = 0;         // tinted copies of pictures made so far (software renderers)
        int textsRendered = 0;  // text textures created so far
        long drawnDirect = 0;   // items drawn straight into the target's pixels so far
        long drawnBySdl = 0;    // items left to SDL's renderer so far
        int fromCache = 0;      // pictures and texts read from cached rasters so far
    };

    explicit SdlRenderer(SDL_Renderer* renderer);
    SdlRenderer(SDL_Renderer* renderer, Options options);
    ~SdlRenderer();
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Draws onto the current target, clipped to the letterbox and to each item's own clip;
    // neither clears nor presents.
    void Draw(const engine::DrawList& list, const Letterbox& box);
    // A whole frame, `backdrop` round and under the list, up to the present. A software renderer
    // drawing into its surface draws again only where this list looks different from the last
    // one it drew there (and leaves out what an opaque item covers); others draw everything.
    void DrawFrame(const engine::DrawList& list, const Letterbox& box, SDL_Color backdrop);
    // What the last DrawFrame changed, in output pixels, disjoint: all a present must show.
    const std::vector<SDL_Rect>& changed() const { return changed_; }
    // The target's pixels are not what DrawFrame left there (a new window surface, an expose):
    // the next frame draws everything.
    void Invalidate() { shown_.clear(); }

    // The last Draw put a near size in for a picture whose own is not made yet: drawing the
    // same list again shows it sharper.
    bool drewStandIns() const { return standIns_ > 0; }
    bool software() const { return software_; }

    const Stats& stats() const { return stats_; }
    std::size_t cachedPictureTextures() const;
    std::size_t cachedTexts() const { return texts_.size(); }

  private:
    struct Texture {
        SDL_Texture* tex = nullptr;
        int w = 0, h = 0;
        bool opaque = false;  // every texel: drawn without blending where nothing fades it
        std::uint64_t lastUsed = 0;
        std::uint64_t id = 0;  // never the same for two textures
        // Software renderers: the texture's own texels, in the pictures' format.
        const Uint32* texels = nullptr;
        int pitch = 0;  // in texels
    };
    using Size = std::pair<int, int>;  // pixels
    // Texels with a tint multiplied in and then by their alpha, for the software path.
    struct Tint {
        std::vector<Uint32> texels;
        std::uint64_t lastUsed = 0;
        std::uint64_t id = 0;
    };
    // One picture at one size: as drawn in white, and on software renderers once per tint.
    struct Raster {
        Texture plain;
        std::map<std::uint32_t, Tint> tinted;  // by RGBA
    };
    struct PictureSource {
        bool svg = false;
        bool failed = false;  // unreadable: never tried again
        std::string bytes;    // SVG document
        engine::Vec2 native;
        SDL_Surface* decoded = nullptr;  // PNG, in the textures' format
        std::map<Size, Raster> sizes;
        std::map<Size, std::uint64_t> wantedAt;  // size -> last frame it stood in for
    };
    struct Quad;
    struct Plan;
    // What a frame put on screen, item by item, to tell the next one what changed.
    struct Shown {
        std::uint64_t look = 0;
        SDL_Rect bounds{};
    };
    using TextKey = std::tuple<std::string, int, bool, int>;  // text, px, bold, alignment

    bool MakeQuad(const engine::DrawItem& item, const Letterbox& box, engine::Vec2 localMin,
                  engine::Vec2 localSize, bool snap, Quad& q) const;
    void Begin();
    void End();
    // How each item is drawn and where, before anything is: into plans_.
    void PlanAll(const engine::DrawList& list, const Letterbox& box);
    bool PlanImage(const engine::DrawItem& item, const Letterbox& box, Plan& p);
    bool PlanText(const engine::DrawItem& item, const Letterbox& box, Plan& p);
    void Execute(const Plan& p, const SDL_Rect& clip);
    // The target's pixels for direct drawing; false where SDL must draw.
    bool DirectPixels(blit::Target& out);
    void DrawQuad(SDL_Texture* tex, const Quad& q, SDL_Color color);
    void DrawTriangles(SDL_Texture* tex, const engine::Vec2 (&corners)[4], SDL_Color color);
    SDL_Texture* WhiteTexture();
    PictureSource* Source(const engine::Picture& pic);
    Raster* PictureRaster(PictureSource& src, Size size, bool& exact);
    Raster* Rasterise(PictureSource& src, Size size);
    SDL_Surface* RasterSurface(PictureSource& src, Size size);
    const Tint* Tinted(Raster& r, SDL_Color color);
    SDL_Surface* DirectTarget();
    SDL_Texture* UploadSoftware(SDL_Surface* surface, Texture& t);
    TTF_Font* Font(bool bold);
    std::uint64_t FontHash(bool bold);
    const Texture* TextTexture(const engine::Text& text, int px);
    void Trim();
    void Drop(Texture& t);

    SDL_Renderer* renderer_;
    Options options_;
    Stats stats_;
    int maxTextureSide_ = 4096;
    bool software_ = false;
    // Software renderers: the format pictures are kept in, the target's own where it has one,
    // so that SDL's blitters take their direct paths.
    Uint32 pictureFormat_ = SDL_PIXELFORMAT_ABGR8888;
    SDL_PixelFormat* pictureLayout_ = nullptr;
    SDL_Texture* white_ = nullptr;
    std::uint64_t frame_ = 0;
    double rasterSpentMs_ = 0;
    int standIns_ = 0;
    std::uint64_t nextId_ = 1;
    std::vector<Plan> plans_;
    std::vector<Shown> shown_;  // empty: nothing known of the target's pixels
    int shownW_ = 0, shownH_ = 0;
    std::vector<SDL_Rect> changed_;
    std::vector<std::uint8_t> tiles_;  // DrawFrame's dirty tiles
    bool sdlPending_ = false;          // SDL has draws queued that direct ones must follow
    SDL_Rect sdlClip_{};
    std::size_t pictureTexels_ = 0;
    std::unordered_map<std::string, PictureSource> pictures_;  // by file
    std::map<TextKey, Texture> texts_;
    TTF_Font* fonts_[2] = {nullptr, nullptr};
    std::optional<std::uint64_t> fontHash_[2];
    std::string rasterDir_, recordDir_;
    bool fontFailed_[2] = {false, false};
};

}  // namespace platform
