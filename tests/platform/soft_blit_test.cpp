// The renderer's own pixel operations against SDL's software renderer doing the same: every byte
// a window shows must come out the same, in every target format the renderer draws into.
#include "platform/sdl/soft_blit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/sdl/sdl_renderer.h"

namespace {

using platform::blit::Layout;
using platform::blit::Source;
using platform::blit::Target;
using platform::blit::Turn;

constexpr int kW = 97, kH = 61;  // odd sizes: the four-pixel loops meet their tails

// A target format and the texel format the renderer pairs with it.
struct Formats {
    const char* name;
    Uint32 target, texels;
};
// Only RGB888 lacks an alpha mask, so it covers the target that keeps no alpha, while its texels
// still carry one.
const Formats kFormats[] = {
    {"window RGB888", SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888},
    {"ARGB8888", SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ARGB8888},
    {"screenshot RGBA32", SDL_PIXELFORMAT_RGBA32, SDL_PIXELFORMAT_RGBA32},
};

// Texels with every kind of alpha: none, full, and in between, colours above it as well.
std::vector<Uint32> RandomTexels(int w, int h, std::mt19937& rng) {
    std::vector<Uint32> t(static_cast<std::size_t>(w) * h);
    // Kinds 0 and 1 give alpha 0 and 255; kinds 2 and 3 both draw a random byte, so about half the
    // texels are translucent.
    std::uniform_int_distribution<int> kind(0, 3), byte(0, 255);
    for (Uint32& p : t) {
        p = static_cast<Uint32>(byte(rng)) | static_cast<Uint32>(byte(rng)) << 8 |
            static_cast<Uint32>(byte(rng)) << 16;
        const int k = kind(rng);
        const Uint32 a = k == 0 ? 0 : k == 1 ? 255 : static_cast<Uint32>(byte(rng));
        // The colour bytes stay random even at alpha 0, so a blend that lets the colour of a clear
        // texel leak through shows up as a difference.
        p |= a << 24;
    }
    return t;
}

// Holds three surfaces of one format with one backdrop. A test draws through ours() into the first
// and through sdl() into the second, then counts the pixels that differ. The third is never drawn
// on, so it still shows what was there before.
class Pair {
  public:
    // The seed fixes the backdrop and, since rng() hands out the same generator, the texels drawn
    // after it. A failing case therefore repeats with the same pixels.
    explicit Pair(const Formats& f, std::uint32_t seed) : rng_(seed) {
        EXPECT_TRUE(platform::EnsureSdlLibraries());
        for (SDL_Surface*& s : surfaces_) {
            s = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, f.target);
            // A constructor has no result to report failure with, and the lines below write
            // through these pointers, so the run ends here.
            if (s == nullptr) std::abort();
        }
        // The same random backdrop under both.
        std::uniform_int_distribution<int> byte(0, 255);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // The multiplication repeats one byte four times, then two more draws change the
                // low bytes: 0x40, 0x0f and 0x03 give 0x40404f43. The top byte varies too, so
                // targets with alpha start from mixed alpha.
                const Uint32 p = static_cast<Uint32>(byte(rng_)) * 0x01010101u ^
                                 static_cast<Uint32>(byte(rng_)) << 8 ^
                                 static_cast<Uint32>(byte(rng_));
                for (SDL_Surface* s : surfaces_) Row(s, y)[x] = p;
            }
        // The software renderer draws straight into the second surface, so that surface has to
        // outlive it.
        renderer_ = SDL_CreateSoftwareRenderer(surfaces_[1]);
        texelFormat_ = SDL_AllocFormat(f.texels);
        target_.pixels = static_cast<Uint32*>(surfaces_[0]->pixels);
        // SDL counts the pitch in bytes and Target counts it in pixels: a row of 388 bytes becomes
        // 97.
        target_.pitch = surfaces_[0]->pitch / 4;
        target_.w = kW;
        target_.h = kH;
        // The flag tells the layout whether the target has an alpha channel; it is false for
        // RGB888 alone.
        target_.layout = Layout::Of(*texelFormat_, surfaces_[0]->format->Amask != 0);
        texelsFormat_ = f.texels;
    }
    ~Pair() {
        // The renderer goes before the surfaces because it still refers to the second one.
        if (renderer_) SDL_DestroyRenderer(renderer_);
        for (SDL_Surface* s : surfaces_) SDL_FreeSurface(s);
        if (texelFormat_) SDL_FreeFormat(texelFormat_);
    }

    std::mt19937& rng() { return rng_; }
    const Target& ours() const { return target_; }
    SDL_Renderer* sdl() const { return renderer_; }

    // The caller destroys the texture, and must do so while this Pair lives, since SDL destroys a
    // renderer's remaining textures along with it. Linear scaling is set here so that turned
    // pictures are compared with SDL's smoothed sampling.
    SDL_Texture* Texture(const std::vector<Uint32>& texels, int w, int h) {
        SDL_Texture* t =
            SDL_CreateTexture(renderer_, texelsFormat_, SDL_TEXTUREACCESS_STREAMING, w, h);
        SDL_UpdateTexture(t, nullptr, texels.data(), w * 4);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
        return t;
    }

    // SDL's pixels that changed outside `r`.
    int ChangedOutside(const SDL_Rect& r) const {
        // SDL may queue draw calls, so without the flush the surface could still lack the last
        // ones.
        SDL_RenderFlush(renderer_);
        int n = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const SDL_Point at{x, y};
                n +=
                    !SDL_PointInRect(&at, &r) && Row(surfaces_[1], y)[x] != Row(surfaces_[2], y)[x];
            }
        return n;
    }

    // Pixels where the two differ, in the colour bytes and, where the target keeps it, alpha.
    // Pixels where any channel is more than `slack` apart.
    int Differing(int slack = 0) const {
        SDL_RenderFlush(renderer_);
        const SDL_PixelFormat& f = *surfaces_[0]->format;
        // The mask drops the byte that RGB888 leaves unused. Both sides then read 0 there, and
        // whatever the two left in it does not count.
        const Uint32 mask = f.Rmask | f.Gmask | f.Bmask | f.Amask;
        int n = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Uint32 a = Row(surfaces_[0], y)[x] & mask, b = Row(surfaces_[1], y)[x] & mask;
                bool off = false;
                // Channels are compared one by one, since subtracting whole pixels would carry
                // borrows between them. With slack 2, 0x80 against 0x82 passes and 0x80 against
                // 0x83 does not.
                for (int i = 0; i < 4; ++i) {
                    const int d = static_cast<int>((a >> (8 * i)) & 0xff) -
                                  static_cast<int>((b >> (8 * i)) & 0xff);
                    off = off || d > slack || d < -slack;
                }
                // A pixel counts once, however many of its channels are off.
                n += off;
            }
        return n;
    }

  private:
    static Uint32* Row(SDL_Surface* s, int y) {
        // The step is taken in bytes, as the pitch is, and only then is the pointer read as
        // pixels.
        return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
    }

    std::mt19937 rng_;
    SDL_Surface* surfaces_[3] = {nullptr, nullptr, nullptr};  // ours, SDL's, the backdrop
    SDL_Renderer* renderer_ = nullptr;
    SDL_PixelFormat* texelFormat_ = nullptr;
    Uint32 texelsFormat_ = 0;
    // Points into the first surface's pixels and owns nothing.
    Target target_;
};

// No tint, alpha alone, colour alone, both together, and an alpha just above zero. The order
// matters: the turning test picks entries 0 and 3 by index.
const SDL_Color kMods[] = {{255, 255, 255, 255},
                           {255, 255, 255, 37},
                           {200, 90, 10, 255},
                           {12, 250, 128, 140},
                           {255, 255, 255, 1}};

TEST(SoftBlit, FillsBlendAsSdlsRendererDoes) {
    for (const Formats& f : kFormats)
        for (Uint8 alpha : {Uint8{255}, Uint8{204}, Uint8{128}, Uint8{1}, Uint8{0}}) {
            SCOPED_TRACE(std::string(f.name) + " alpha " + std::to_string(alpha));
            // Seeding with the alpha gives each alpha its own backdrop, the same for all three
            // formats.
            Pair p(f, alpha);
            const SDL_Color c{230, 17, 99, alpha};
            const SDL_Rect r{3, 5, 71, 40};
            platform::blit::BlendFill(p.ours(), r, c);
            // SDL's draw blend mode starts as none, which would overwrite the backdrop instead of
            // blending with it.
            SDL_SetRenderDrawBlendMode(p.sdl(), SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(p.sdl(), c.r, c.g, c.b, c.a);
            SDL_RenderFillRect(p.sdl(), &r);
            EXPECT_EQ(p.Differing(), 0);
        }
}

TEST(SoftBlit, CopiesAndBlendsTexelsAsSdlsRendererDoes) {
    // One entry for each way of drawing under test; it selects our call, SDL's blend mode and the
    // slack allowed.
    enum class Way { Copy, Blend, Modulated, Premultiplied };
    struct Case {
        const char* what;
        Way way;
        bool opaque;
    };
    const Case cases[] = {{"opaque copy", Way::Copy, true},
                          {"untinted blend", Way::Blend, false},
                          {"tinted as drawn", Way::Modulated, false},
                          {"tint baked in", Way::Premultiplied, false}};
    // Wholly inside, over the edges, and cut by a clip.
    const SDL_Point places[] = {{9, 7}, {-13, 30}, {60, -11}};
    // The small clip spans columns 20 to 50 and rows 10 to 32. The first place covers it wholly,
    // the second reaches only its lower left corner, and the third starts at column 60, so nothing
    // may be drawn.
    const SDL_Rect clips[] = {{0, 0, kW, kH}, {20, 10, 31, 23}};
    std::uint32_t seed = 1;
    for (const Formats& f : kFormats)
        for (const Case& c : cases)
            for (const SDL_Color& mod : kMods)
                for (const SDL_Point& at : places)
                    for (const SDL_Rect& clip : clips) {
                        // The four channels ANDed give 255 only if each is 255. Copy and Blend
                        // take no tint, so they run with the first entry alone.
                        if (c.way != Way::Modulated && c.way != Way::Premultiplied &&
                            (mod.r & mod.g & mod.b & mod.a) != 255)
                            continue;
                        SCOPED_TRACE(std::string(f.name) + ", " + c.what + ", mod " +
                                     std::to_string(mod.r) + " " + std::to_string(mod.g) + " " +
                                     std::to_string(mod.b) + " " + std::to_string(mod.a) + ", at " +
                                     std::to_string(at.x) + " " + std::to_string(at.y));
                        Pair p(f, seed++);
                        const int w = 45, h = 33;
                        std::vector<Uint32> texels = RandomTexels(w, h, p.rng());
                        // The alpha byte is set through the layout's shift, before either side
                        // takes the texels, so both copy the same opaque picture.
                        if (c.opaque)
                            for (Uint32& t : texels) t |= 0xffu << p.ours().layout.a;
                        const Source s{texels.data(), w, w, h};
                        std::vector<Uint32> tint;
                        switch (c.way) {
                            case Way::Copy:
                                platform::blit::Copy(p.ours(), s, at, clip);
                                break;
                            case Way::Blend:
                                platform::blit::Blend(p.ours(), s, at, clip);
                                break;
                            case Way::Modulated:
                                platform::blit::BlendModulated(p.ours(), s, at, clip, mod);
                                break;
                            case Way::Premultiplied:
                                // The tint goes into a separate buffer, which has to live until
                                // the blend below has read it. SDL still gets the untinted texels
                                // and applies the tint itself.
                                platform::blit::MultiplyTint(s, mod, p.ours().layout, tint);
                                platform::blit::BlendPremultiplied(p.ours(), {tint.data(), w, w, h},
                                                                   at, clip);
                                break;
                        }
                        SDL_Texture* tex = p.Texture(texels, w, h);
                        SDL_SetTextureBlendMode(
                            tex, c.way == Way::Copy ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
                        SDL_SetTextureColorMod(tex, mod.r, mod.g, mod.b);
                        SDL_SetTextureAlphaMod(tex, mod.a);
                        SDL_RenderSetClipRect(p.sdl(), &clip);
                        // The same size as the texture, so SDL does not scale.
                        const SDL_Rect dst{at.x, at.y, w, h};
                        SDL_RenderCopy(p.sdl(), tex, nullptr, &dst);
                        // A tint multiplied in ahead divides by 255 where SDL's untinted path
                        // shifts by 8: two steps apart at most, and only there.
                        EXPECT_EQ(p.Differing(c.way == Way::Premultiplied ? 2 : 0), 0);
                        SDL_DestroyTexture(tex);
                    }
}

TEST(SoftBlit, TurnsAndMirrorsAsSdlsRendererDoes) {
    // Both directions, more than a half turn, and nearly a full one; -271.3 degrees ends up where
    // 88.7 would.
    const double angles[] = {17.5, -33.25, 135.0, 359.9, -271.3};
    const SDL_RendererFlip flips[] = {SDL_FLIP_NONE, SDL_FLIP_HORIZONTAL, SDL_FLIP_VERTICAL};
    // The picture's unturned place is columns 31 to 67, so the second clip, which ends at column
    // 54, cuts through it.
    const SDL_Rect clips[] = {{0, 0, kW, kH}, {30, 12, 25, 30}};
    std::uint32_t seed = 100;
    for (const Formats& f : kFormats)
        for (double angle : angles)
            for (SDL_RendererFlip flip : flips)
                for (const SDL_Color& mod : {kMods[0], kMods[3]})
                    for (const SDL_Rect& clip : clips) {
                        SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(angle) +
                                     " degrees, flip " + std::to_string(flip));
                        Pair p(f, seed++);
                        const int w = 37, h = 22;
                        const std::vector<Uint32> texels = RandomTexels(w, h, p.rng());
                        // As the renderer hands it over: a float rectangle of whole size.
                        const SDL_FRect dst{31.6f, 17.2f, static_cast<float>(w),
                                            static_cast<float>(h)};
                        Turn turn;
                        turn.angle = angle;
                        // The centre is relative to the rectangle, here 18.5 and 11. It matches
                        // the null centre passed to SDL below, which means the middle.
                        turn.center = {dst.w / 2, dst.h / 2};
                        turn.flipX = flip == SDL_FLIP_HORIZONTAL;
                        turn.flipY = flip == SDL_FLIP_VERTICAL;
                        // The cast cuts 31.6 and 17.2 down to 31 and 17. Rounding would put the
                        // picture at column 32, one off from where SDL is expected to draw it.
                        const SDL_Rect at{static_cast<int>(dst.x), static_cast<int>(dst.y), w, h};
                        platform::blit::BlendTurned(p.ours(), {texels.data(), w, w, h}, at, turn,
                                                    clip, mod);
                        SDL_Texture* tex = p.Texture(texels, w, h);
                        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
                        SDL_SetTextureColorMod(tex, mod.r, mod.g, mod.b);
                        SDL_SetTextureAlphaMod(tex, mod.a);
                        SDL_RenderSetClipRect(p.sdl(), &clip);
                        SDL_RenderCopyExF(p.sdl(), tex, nullptr, &dst, angle, nullptr, flip);
                        EXPECT_EQ(p.Differing(), 0);
                        // What a frame redraws around a turned picture holds all it changed.
                        EXPECT_EQ(p.ChangedOutside(platform::blit::TurnedBounds(at, turn)), 0);
                        SDL_DestroyTexture(tex);
                    }
}

}  // namespace
