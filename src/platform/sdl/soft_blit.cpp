/*
 * Draws 32-bit texels straight into a target's pixels: fills, copies, alpha blends and turned
 * pictures, with arithmetic that follows SDL's own blitters down to the rounding. Upright pictures
 * go through one clipping step that hands matching runs of source and target pixels to a row
 * function, which takes four pixels at a time with SSE2 and finishes one by one with the same
 * results. Turned pictures are sampled and blended pixel by pixel. Nothing converts formats, so
 * source and target must share a channel order with each channel in a whole byte. A tint can be
 * multiplied in beforehand and the result blended as premultiplied texels. The two fills do not
 * clip.
 */
#include "platform/sdl/soft_blit.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::blit {

namespace {

// x / 255, rounded down, for every x that is a product of two bytes.
inline unsigned Div255(unsigned x) { return (x + 1 + (x >> 8)) >> 8; }

// One value per byte of a pixel, by the layout's channels.
struct PerByte {
    // Index 0 is the lowest eight bits of the pixel, so a channel with shift 16 lands in v[2].
    // Shifts must be multiples of 8.
    unsigned v[4];
    PerByte(const Layout& l, unsigned r, unsigned g, unsigned b, unsigned a) : v{} {
        v[l.r / 8] = r;
        v[l.g / 8] = g;
        v[l.b / 8] = b;
        v[l.a / 8] = a;
    }
    // Values must stay within 255, or they would spill into the next byte.
    Uint32 Packed() const { return v[0] | v[1] << 8 | v[2] << 16 | v[3] << 24; }
};

inline unsigned Byte(Uint32 p, int i) { return (p >> (8 * i)) & 0xff; }

// The part of the source's rectangle at `at` inside `clip` and the target.
bool Visible(const Target& t, int x, int y, int w, int h, const SDL_Rect& clip, SDL_Rect& out) {
    // False when nothing is left to draw, and callers must then not use `out`. Clipping to the
    // target as well as to `clip` keeps the row pointers inside the pixel buffer.
    const SDL_Rect whole{x, y, w, h};
    SDL_Rect bounds{0, 0, t.w, t.h};
    return SDL_IntersectRect(&clip, &bounds, &bounds) == SDL_TRUE &&
           SDL_IntersectRect(&whole, &bounds, &out) == SDL_TRUE;
}

// SDL's per-pixel alpha blitter (BlitRGBtoRGBPixelAlphaMMX) on one pixel: bytes weighted in
// 8.8 fixed point, the alpha byte by 255; nothing for a transparent texel, a copy of an opaque
// one.
inline Uint32 BlendOne(Uint32 s, Uint32 d, int abyte) {
    const unsigned a = Byte(s, abyte);
    // The two early returns are needed because >> 8 divides by 256: an opaque 255 would come out
    // as 255 * 255 >> 8 = 254, and a transparent texel would darken the target in the same way.
    if (a == 0) return d;
    if (a == 255) return s;
    Uint32 out = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned w = i == abyte ? 255 : a;
        // With alpha 128, a source byte of 200 over 100 gives (200 * 128 >> 8) + (100 * 127 >> 8)
        // = 100 + 49 = 149. The weights add up to 255 for colour bytes and the sum stays below 256
        // for alpha too, so no byte carries into its neighbour.
        out |= ((Byte(s, i) * w >> 8) + (Byte(d, i) * (255 - a) >> 8)) << (8 * i);
    }
    return out;
}

// SDL's generated modulating blitter on one pixel: the texel times the modulation, then times
// its alpha, over the target weighted by what the alpha leaves.
inline Uint32 BlendModulatedOne(Uint32 s, Uint32 d, const PerByte& mod, int abyte) {
    // The alpha drawn with is the texel's times the modulation's: 255 with a modulation of 128
    // draws at 128. Unlike BlendOne this needs no special cases, as Div255 gives x * 255 back as
    // exactly x.
    const unsigned a = Div255(Byte(s, abyte) * mod.v[abyte]);
    const unsigned inverse = 255 - a;
    Uint32 out = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned src = i == abyte ? a : Div255(Div255(Byte(s, i) * mod.v[i]) * a);
        out |= (src + Div255(Byte(d, i) * inverse)) << (8 * i);
    }
    return out;
}

inline Uint32 BlendPremultipliedOne(Uint32 s, Uint32 d, int abyte) {
    // The texel must already be multiplied by its alpha, so that no colour byte exceeds the alpha
    // byte. Then source plus the weighted target is at most a + (255 - a) = 255; a larger colour
    // byte would carry into the next channel.
    const unsigned inverse = 255 - Byte(s, abyte);
    Uint32 out = 0;
    for (int i = 0; i < 4; ++i) out |= (Byte(s, i) + Div255(Byte(d, i) * inverse)) << (8 * i);
    return out;
}

#if defined(__SSE2__)
// Div255 on eight unsigned 16-bit lanes. The largest product, 65025, becomes 65025 + 1 + 254 =
// 65280 before the shift, which still fits a lane.
inline __m128i Div255x8(__m128i x) {
    const __m128i one = _mm_set1_epi16(1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
}
// Each pixel's byte `abyte` in all four of its bytes.
inline __m128i Spread(__m128i px, int abyte) {
    // The alpha is isolated in the low byte and then doubled twice: 0x80, 0x8080, 0x80808080.
    __m128i a = _mm_and_si128(_mm_srl_epi32(px, _mm_cvtsi32_si128(8 * abyte)),
                              _mm_set1_epi32(0xff));
    a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
    return _mm_or_si128(a, _mm_slli_epi32(a, 16));
}
// Lo and Hi widen pixels 0-1 and 2-3 to 16 bits per byte, room enough for a product of two bytes;
// packing the halves in that order restores the four pixels.
inline __m128i Lo(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Hi(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
// Unaligned access, because a clipped row can start at any pixel.
inline __m128i Load(const Uint32* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(Uint32* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// Bytes of a where mask is set, of b elsewhere.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
#endif

void BlendRow(const Uint32* s, Uint32* d, int n, int abyte) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi32(-1);
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xffu << (8 * abyte)));
    // Groups start wherever the clip does, so a pixel may fall in a group in one draw and in the
    // tail in another. Both must give identical bytes, or redrawing part of a picture would leave
    // seams.
    for (; i + 4 <= n; i += 4) {
        const __m128i src = Load(s + i);
        const __m128i a = _mm_and_si128(src, alphaBytes);
        const __m128i transparent = _mm_cmpeq_epi32(a, zero);
        const __m128i opaque = _mm_cmpeq_epi32(a, alphaBytes);
        const int none = _mm_movemask_epi8(transparent), all = _mm_movemask_epi8(opaque);
        if (none == 0xffff) continue;
        if (all == 0xffff) {
            Store(d + i, src);
            continue;
        }
        const __m128i dst = Load(d + i);
        const __m128i spread = Spread(src, abyte);
        // The alpha byte's own weight is forced to 255, as in BlendOne, while the colour bytes
        // keep the texel's alpha.
        const __m128i weight = _mm_or_si128(spread, alphaBytes);
        // Flipping all bits of a byte is 255 minus it.
        const __m128i inverse = _mm_xor_si128(spread, full);
        const __m128i lo = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(Lo(src), Lo(weight)), 8),
                                         _mm_srli_epi16(_mm_mullo_epi16(Lo(dst), Lo(inverse)), 8));
        const __m128i hi = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(Hi(src), Hi(weight)), 8),
                                         _mm_srli_epi16(_mm_mullo_epi16(Hi(dst), Hi(inverse)), 8));
        __m128i out = _mm_packus_epi16(lo, hi);
        // A mixed group still needs BlendOne's exact cases per pixel: opaque texels are copied and
        // transparent ones leave the target as it was, instead of taking the rounded-down blend.
        out = Select(opaque, src, Select(transparent, dst, out));
        Store(d + i, out);
    }
#endif
    for (; i < n; ++i) d[i] = BlendOne(s[i], d[i], abyte);
}

void BlendModulatedRow(const Uint32* s, Uint32* d, int n, const PerByte& mod, int abyte) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi32(-1);
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xffu << (8 * abyte)));
    const Uint32 m = mod.Packed();
    // Widened once before the loop: the eight lanes hold the modulation for two pixels, which
    // serves both halves of each group.
    const __m128i mod16 = Lo(_mm_set1_epi32(static_cast<int>(m)));
    for (; i + 4 <= n; i += 4) {
        const __m128i src = Load(s + i);
        // The texels times the modulation: the alpha byte becomes the alpha drawn with.
        const __m128i modded = _mm_packus_epi16(Div255x8(_mm_mullo_epi16(Lo(src), mod16)),
                                                Div255x8(_mm_mullo_epi16(Hi(src), mod16)));
        const __m128i alpha = _mm_and_si128(modded, alphaBytes);
        // Skipping changes no pixel, since an alpha of 0 adds nothing and weights the target by
        // 255 / 255.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xffff) continue;
        const __m128i spread = Spread(modded, abyte);
        // Times their alpha, all but the alpha byte (x * 255 / 255 == x).
        const __m128i weight = _mm_or_si128(spread, alphaBytes);
        const __m128i inverse = _mm_xor_si128(spread, full);
        const __m128i dst = Load(d + i);
        const __m128i lo = _mm_add_epi16(Div255x8(_mm_mullo_epi16(Lo(modded), Lo(weight))),
                                         Div255x8(_mm_mullo_epi16(Lo(dst), Lo(inverse))));
        const __m128i hi = _mm_add_epi16(Div255x8(_mm_mullo_epi16(Hi(modded), Hi(weight))),
                                         Div255x8(_mm_mullo_epi16(Hi(dst), Hi(inverse))));
        Store(d + i, _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) d[i] = BlendModulatedOne(s[i], d[i], mod, abyte);
}

void BlendPremultipliedRow(const Uint32* s, Uint32* d, int n, int abyte) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi32(-1);
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xffu << (8 * abyte)));
    for (; i + 4 <= n; i += 4) {
        const __m128i src = Load(s + i);
        // Testing alpha alone is enough: premultiplied texels with alpha 0 have colour 0 as well.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(src, alphaBytes), zero)) == 0xffff)
            continue;
        const __m128i inverse = _mm_xor_si128(Spread(src, abyte), full);
        const __m128i dst = Load(d + i);
        const __m128i lo = Div255x8(_mm_mullo_epi16(Lo(dst), Lo(inverse)));
        const __m128i hi = Div255x8(_mm_mullo_epi16(Hi(dst), Hi(inverse)));
        // The plain byte addition would wrap past 255; it cannot here as long as each source byte
        // is at most its alpha.
        Store(d + i, _mm_add_epi8(_mm_packus_epi16(lo, hi), src));
    }
#endif
    for (; i < n; ++i) d[i] = BlendPremultipliedOne(s[i], d[i], abyte);
}

template <class Row>
void EachRow(const Target& t, const Source& s, SDL_Point at, const SDL_Rect& clip, Row row) {
    // Source and target map one to one, without scaling. A picture 10 wide placed at x = -3 with
    // the clip starting at 0 gives part.x = 0 and part.w = 7, and reading starts at texel 0 - (-3)
    // = 3.
    SDL_Rect part;
    if (!Visible(t, at.x, at.y, s.w, s.h, clip, part)) return;
    for (int y = part.y; y < part.y + part.h; ++y)
        row(s.Row(y - at.y) + (part.x - at.x), t.Row(y) + part.x, part.w);
}

// A modulation by this colour changes no texel, so callers can take the unmodulated blend. The two
// round differently: white at alpha 128 over white gives 127 + 126 = 253 there and 128 + 127 = 255
// in the modulated one.
bool IsOpaqueWhite(SDL_Color c) { return c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255; }

// SDLgfx_rotozoomSurfaceSizeTrig: the turned picture's box relative to the destination's
// corner, and the sine and cosine it turns by.
struct Trig {
    // Its corner can be negative, as turning may reach left of or above the destination.
    SDL_Rect box;
    double sine, cosine;
};
Trig TurnTrig(int w, int h, double angle, SDL_FPoint center) {
    const double rad = angle * (M_PI / 180.0);
    const double s = std::sin(rad), c = std::cos(rad);
    auto turn = [&](double x, double y, double& ox, double& oy) {
        x -= center.x;
        y -= center.y;
        ox = c * x - s * y + center.x;
        oy = s * x + c * y + center.y;
    };
    double x[4], y[4];
    // The centres of the corner pixels are turned, not their outer edges, and the box is rounded
    // outwards. A 4 by 2 picture turned 90 degrees about (2, 1) has centres from 1.5 to 2.5 across
    // and -0.5 to 2.5 down, so the box starts at (1, -1) and is 2 by 4.
    turn(0.5, 0.5, x[0], y[0]);
    turn(w - 0.5, 0.5, x[1], y[1]);
    turn(0.5, h - 0.5, x[2], y[2]);
    turn(w - 0.5, h - 0.5, x[3], y[3]);
    const int minx = static_cast<int>(std::floor(std::min(std::min(x[0], x[1]), std::min(x[2], x[3]))));
    const int maxx = static_cast<int>(std::ceil(std::max(std::max(x[0], x[1]), std::max(x[2], x[3]))));
    const int miny = static_cast<int>(std::floor(std::min(std::min(y[0], y[1]), std::min(y[2], y[3]))));
    const int maxy = static_cast<int>(std::ceil(std::max(std::max(y[0], y[1]), std::max(y[2], y[3]))));
    // Turned clockwise on screen: the inverse mapping takes the negated sine.
    return {{minx, miny, maxx - minx, maxy - miny}, -s, c};
}

}  // namespace

Layout Layout::Of(const SDL_PixelFormat& f, bool targetHasAlpha) {
    Layout l;
    l.r = f.Rshift;
    l.g = f.Gshift;
    l.b = f.Bshift;
    l.a = f.Ashift;
    // Taken from the caller, not worked out from the format's masks.
    l.hasAlpha = targetHasAlpha;
    return l;
}

void Fill(const Target& t, const SDL_Rect& r, Uint32 pixel) {
    // `r` must already lie inside the target, and `pixel` must be packed in the target's format.
    for (int y = r.y; y < r.y + r.h; ++y) std::fill_n(t.Row(y) + r.x, r.w, pixel);
}

// `r` must lie inside the target here too. At alpha 51, a colour byte of 255 adds 51 and a target
// byte of 100 keeps 100 * 204 / 255 = 80, giving 131. The alpha byte follows the same formula, so
// one weight serves all four bytes.
void BlendFill(const Target& t, const SDL_Rect& r, SDL_Color c) {
    const unsigned a = c.a, inverse = 255 - a;
    const Layout& l = t.layout;
    const int abyte = l.a / 8;
    // SDL premultiplies the colour by its alpha, then adds it to what the alpha leaves.
    const PerByte add(l, Div255(c.r * a), Div255(c.g * a), Div255(c.b * a), a);
    for (int y = r.y; y < r.y + r.h; ++y) {
        Uint32* d = t.Row(y) + r.x;
        int i = 0;
#if defined(__SSE2__)
        const __m128i add16 = Lo(_mm_set1_epi32(static_cast<int>(add.Packed())));
        const __m128i inv16 = _mm_set1_epi16(static_cast<short>(inverse));
        for (; i + 4 <= r.w; i += 4) {
            const __m128i dst = Load(d + i);
            const __m128i lo = _mm_add_epi16(Div255x8(_mm_mullo_epi16(Lo(dst), inv16)), add16);
            const __m128i hi = _mm_add_epi16(Div255x8(_mm_mullo_epi16(Hi(dst), inv16)), add16);
            Store(d + i, _mm_packus_epi16(lo, hi));
        }
#endif
        for (; i < r.w; ++i) {
            Uint32 out = 0;
            for (int b = 0; b < 4; ++b) out |= (Div255(Byte(d[i], b) * inverse) + add.v[b]) << (8 * b);
            d[i] = out;
        }
    }
    (void)abyte;
}

void Copy(const Target& t, const Source& s, SDL_Point at, const SDL_Rect& clip) {
    EachRow(t, s, at, clip, [](const Uint32* src, Uint32* dst, int n) {
        // Alpha bytes are copied too and nothing is blended, so this suits pictures whose texels
        // are all opaque. The memory of source and target must not overlap.
        std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(Uint32));
    });
}

void Blend(const Target& t, const Source& s, SDL_Point at, const SDL_Rect& clip) {
    // The target's alpha position is used to read the source as well, hence the shared channel
    // order.
    const int abyte = t.layout.a / 8;
    EachRow(t, s, at, clip,
            [abyte](const Uint32* src, Uint32* dst, int n) { BlendRow(src, dst, n, abyte); });
}

void BlendModulated(const Target& t, const Source& s, SDL_Point at, const SDL_Rect& clip,
                    SDL_Color mod) {
    // White takes the plain blend for its rounding as well as its speed, so an untinted picture
    // gives the same pixels through either function.
    if (IsOpaqueWhite(mod)) return Blend(t, s, at, clip);
    const int abyte = t.layout.a / 8;
    const PerByte m(t.layout, mod.r, mod.g, mod.b, mod.a);
    EachRow(t, s, at, clip, [&m, abyte](const Uint32* src, Uint32* dst, int n) {
        BlendModulatedRow(src, dst, n, m, abyte);
    });
}

void BlendPremultiplied(const Target& t, const Source& s, SDL_Point at, const SDL_Rect& clip) {
    // Takes no colour: a tint is already in the texels, as MultiplyTint leaves them.
    const int abyte = t.layout.a / 8;
    EachRow(t, s, at, clip, [abyte](const Uint32* src, Uint32* dst, int n) {
        BlendPremultipliedRow(src, dst, n, abyte);
    });
}

void MultiplyTint(const Source& s, SDL_Color mod, const Layout& layout, std::vector<Uint32>& out) {
    const int abyte = layout.a / 8;
    const PerByte m(layout, mod.r, mod.g, mod.b, mod.a);
    // Rows are packed without padding, so whoever draws the result must use a pitch of s.w,
    // whatever the source's pitch. Resizing can move the storage, so `s` must not point into
    // `out`.
    out.resize(static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h));
    for (int y = 0; y < s.h; ++y) {
        const Uint32* in = s.Row(y);
        Uint32* to = out.data() + static_cast<std::ptrdiff_t>(y) * s.w;
        for (int x = 0; x < s.w; ++x) {
            const Uint32 p = in[x];
            // These are the source terms of BlendModulatedOne, so blending the result with
            // BlendPremultiplied gives the same pixels as modulating while drawing, for any tint
            // but opaque white. A byte of 200 tinted by 128 at alpha 128 becomes 100, then 50.
            const unsigned a = Div255(Byte(p, abyte) * m.v[abyte]);
            Uint32 q = 0;
            for (int i = 0; i < 4; ++i)
                q |= (i == abyte ? a : Div255(Div255(Byte(p, i) * m.v[i]) * a)) << (8 * i);
            to[x] = q;
        }
    }
}

SDL_Rect TurnedBounds(const SDL_Rect& dst, const Turn& turn) {
    // The same calculation as in BlendTurned, so this box holds every pixel that one can write
    // before clipping.
    const Trig trig = TurnTrig(dst.w, dst.h, turn.angle, turn.center);
    return {dst.x + trig.box.x, dst.y + trig.box.y, trig.box.w, trig.box.h};
}

void BlendTurned(const Target& t, const Source& s, const SDL_Rect& dst, const Turn& turn,
                 const SDL_Rect& clip, SDL_Color mod) {
    // The box comes from dst's size while sampling moves one texel per pixel, so the source must
    // already be at that size.
    const Trig trig = TurnTrig(dst.w, dst.h, turn.angle, turn.center);
    SDL_Rect part;
    if (!Visible(t, dst.x + trig.box.x, dst.y + trig.box.y, trig.box.w, trig.box.h, clip, part))
        return;
    // SDL's transformSurfaceRGBA with smoothing, in its 16.16 fixed point: every turned pixel
    // samples the source at the same place whatever part of the turned picture is drawn.
    const int isin = static_cast<int>(trig.sine * 65536.0);
    // One is 65536 here, and an int leaves room for positions up to about 32767 texels.
    const int icos = static_cast<int>(trig.cosine * 65536.0);
    const int cx = static_cast<int>(turn.center.x * 65536.0);
    const int cy = static_cast<int>(turn.center.y * 65536.0);
    const int fpHalf = 1 << 15;
    // The last column and row, used both to mirror and as the limit for sampling.
    const int sw = s.w - 1, sh = s.h - 1;
    const int abyte = t.layout.a / 8;
    const bool plain = IsOpaqueWhite(mod);
    const PerByte m(t.layout, mod.r, mod.g, mod.b, mod.a);
    const int originX = dst.x + trig.box.x, originY = dst.y + trig.box.y;
    for (int ty = part.y; ty < part.y + part.h; ++ty) {
        const int y = ty - originY;
        const double srcX = trig.box.x + 0 + 0.5 - turn.center.x;
        const double srcY = trig.box.y + y + 0.5 - turn.center.y;
        // Source position of the box's first column in this row. Half a texel is taken off because
        // texel centres lie at .5: unturned, with the centre at 2, column 0 gives -1.5 + 2 - 0.5 =
        // 0, texel 0 with no fraction.
        const int sdx0 = static_cast<int>((icos * srcX - isin * srcY) + cx - fpHalf);
        const int sdy0 = static_cast<int>((isin * srcX + icos * srcY) + cy - fpHalf);
        Uint32* row = t.Row(ty);
        for (int tx = part.x; tx < part.x + part.w; ++tx) {
            const int x = tx - originX;
            // Counted from the box's left edge, not the clip's, and multiplied rather than
            // accumulated, so a partial redraw matches a full one.
            const int sdx = sdx0 + x * icos, sdy = sdy0 + x * isin;
            // The shift rounds down, so a position of -0.25 becomes -1 and is rejected below
            // instead of counting as texel 0.
            int dx = sdx >> 16, dy = sdy >> 16;
            if (turn.flipX) dx = sw - dx;
            if (turn.flipY) dy = sh - dy;
            // Tested after mirroring, on the indices really read. The limit is one short of the
            // last texel because the next column and row are read too; a source one texel wide or
            // high therefore draws nothing.
            if (!(dx > -1 && dy > -1 && dx < sw && dy < sh)) continue;
            const Uint32* p = s.Row(dy) + dx;
            Uint32 c00 = p[0], c01 = p[1], c10 = p[s.pitch], c11 = p[s.pitch + 1];
            // Mirrored, the source index falls as the position grows, so the pair is swapped for
            // the fraction to run from the higher texel to the lower.
            if (turn.flipX) {
                std::swap(c00, c01);
                std::swap(c10, c11);
            }
            if (turn.flipY) {
                std::swap(c00, c10);
                std::swap(c01, c11);
            }
            const int ex = sdx & 0xffff, ey = sdy & 0xffff;
            Uint32 texel = 0;
            for (int i = 0; i < 4; ++i) {
                const int a00 = static_cast<int>(Byte(c00, i)), a01 = static_cast<int>(Byte(c01, i));
                const int a10 = static_cast<int>(Byte(c10, i)), a11 = static_cast<int>(Byte(c11, i));
                // Blends along x in both rows, then along y between them: 100 and 200 with ex =
                // 32768 give (100 * 32768 >> 16) + 100 = 150. Alpha is interpolated like the
                // colours, which softens edges inside the picture.
                const int t1 = ((((a01 - a00) * ex) >> 16) + a00) & 0xff;
                const int t2 = ((((a11 - a10) * ex) >> 16) + a10) & 0xff;
                const Uint32 v = static_cast<Uint8>((((t2 - t1) * ey) >> 16) + t1);
                texel |= v << (8 * i);
            }
            // The interpolated texel is not premultiplied, so it goes through the same two blends
            // as upright pictures, chosen by the same test for white.
            row[tx] = plain ? BlendOne(texel, row[tx], abyte)
                            : BlendModulatedOne(texel, row[tx], m, abyte);
        }
    }
}

}  // namespace platform::blit
