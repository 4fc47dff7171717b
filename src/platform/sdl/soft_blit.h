#pragma once
// The few pixel operations SDL's software renderer performs for the game, done straight into a
// 32-bit surface with the same arithmetic, byte for byte, but without SDL's per-call set-up,
// temporary surfaces and per-pixel format conversion. Source texels and target pixels share one
// layout (SDL_PIXELFORMAT_ARGB8888 texels on an RGB888 window, and the like); a target without
// alpha keeps an unspecified fourth byte, as SDL's own blitters do.
#include <SDL.h>

#include <cstdint>
#include <vector>

namespace platform::blit {

// Where the bytes of a pixel sit (shifts of 0, 8, 16, 24), the alpha's in the texels and in the
// target if it has one.
struct Layout {
    int r = 16, g = 8, b = 0, a = 24;
    bool hasAlpha = false;  // the target keeps an alpha channel

    static Layout Of(const SDL_PixelFormat& texels, bool targetHasAlpha);
};

struct Target {
    Uint32* pixels = nullptr;
    int pitch = 0;  // in pixels
    int w = 0, h = 0;
    Layout layout;
    Uint32* Row(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * pitch; }
};

struct Source {
    const Uint32* texels = nullptr;
    int pitch = 0;  // in texels
    int w = 0, h = 0;
    const Uint32* Row(int y) const { return texels + static_cast<std::ptrdiff_t>(y) * pitch; }
};

// SDL_FillRect.
void Fill(const Target& t, const SDL_Rect& r, Uint32 pixel);
// SDL_RenderFillRect in blend mode BLEND (SDL_BlendFillRect), any alpha.
void BlendFill(const Target& t, const SDL_Rect& r, SDL_Color c);

// Copies of a whole source with its top-left corner at `at`, drawn only inside `clip`:
// SDL_RenderCopy of an untinted texture in blend mode NONE,
void Copy(const Target& t, const Source& s, SDL_Point at, const SDL_Rect& clip);
// in blend mode BLEND untinted (SDL's per-pixel alpha blitter),
void Blend(const Target& t, const Source& s, SDL_Point at, const SDL_Rect& clip);
// and with a colour or alpha modulation (SDL's modulating blitter).
void BlendModulated(const Target& t, const Source& s, SDL_Point at, const SDL_Rect& clip,
                    SDL_Color mod);
// The same from texels the modulation was multiplied into already (MultiplyTint).
void BlendPremultiplied(const Target& t, const Source& s, SDL_Point at, const SDL_Rect& clip);
// Texels with the modulation and then their alpha multiplied in, as SDL's modulating blitter
// takes them: BlendPremultiplied of these draws what BlendModulated of the originals draws.
void MultiplyTint(const Source& s, SDL_Color mod, const Layout& layout, std::vector<Uint32>& out);

// SDL_RenderCopyEx on the software renderer: the texture, as large as `dst`, turned by `angle`
// degrees clockwise about `center` (relative to dst) with bilinear filtering and mirrored as
// asked, then blended (modulated unless `mod` is opaque white).
struct Turn {
    double angle = 0;
    SDL_FPoint center{0, 0};
    bool flipX = false, flipY = false;
};
// Where SDL puts the turned picture: its bounding box on the target.
SDL_Rect TurnedBounds(const SDL_Rect& dst, const Turn& turn);
void BlendTurned(const Target& t, const Source& s, const SDL_Rect& dst, const Turn& turn,
                 const SDL_Rect& clip, SDL_Color mod);

}  // namespace platform::blit
