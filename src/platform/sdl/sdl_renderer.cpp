#include "platform/sdl/sdl_renderer.h"

#include <SDL_image.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "engine/log.h"
#include "engine/resources.h"

namespace platform {

namespace {

constexpr int kMaxFontPx = 512;
constexpr int kMaxTextureSide = 4096;
// A size or a tint of a picture left this many frames behind the picture's latest use goes:
// what animations and fades leave on their way.
constexpr std::uint64_t kStaleFrames = 120;

SDL_Color ToSdl(engine::Color c) {
    auto ch = [](float v) {
        return static_cast<Uint8>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
    };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

bool IsWhite(SDL_Color c) { return c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255; }

std::uint32_t Pack(SDL_Color c) {
    return static_cast<std::uint32_t>(c.r) << 24 | static_cast<std::uint32_t>(c.g) << 16 |
           static_cast<std::uint32_t>(c.b) << 8 | c.a;
}

double MillisecondsSince(Uint64 start) {
    return static_cast<double>(SDL_GetPerformanceCounter() - start) * 1000.0 /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

bool IsSvg(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return ext == ".svg";
}

bool ReadWholeFile(const std::filesystem::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return !out.empty();
}

SDL_Texture* MakeTexture(SDL_Renderer* r, SDL_Surface* surface) {
    if (!surface) return nullptr;
    SDL_Texture* tex = SDL_CreateTextureFromSurface(r, surface);
    SDL_FreeSurface(surface);
    if (!tex) return nullptr;
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
    return tex;
}

// The 32-bit format with alpha whose colour channels lie where the target's do.
Uint32 PictureFormatFor(Uint32 target) {
    switch (target) {
        case SDL_PIXELFORMAT_RGB888:
        case SDL_PIXELFORMAT_ARGB8888:
            return SDL_PIXELFORMAT_ARGB8888;
        case SDL_PIXELFORMAT_RGBX8888:
        case SDL_PIXELFORMAT_RGBA8888:
            return SDL_PIXELFORMAT_RGBA8888;
        case SDL_PIXELFORMAT_BGRX8888:
        case SDL_PIXELFORMAT_BGRA8888:
            return SDL_PIXELFORMAT_BGRA8888;
        default:
            return SDL_PIXELFORMAT_ABGR8888;
    }
}

bool IsOpaque(const SDL_Surface* s) {
    const Uint32 amask = s->format->Amask;
    if (!amask) return true;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = reinterpret_cast<const Uint32*>(
            static_cast<const Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch);
        for (int x = 0; x < s->w; ++x)
            if ((row[x] & amask) != amask) return false;
    }
    return true;
}

// A copy of `s` in `format` at w x h, stretched smoothly when the size differs; `s` is freed.
SDL_Surface* Fit(SDL_Surface* s, Uint32 format, int w, int h) {
    if (!s) return nullptr;
    if (s->format->format != format) {
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(s, format, 0);
        SDL_FreeSurface(s);
        s = converted;
        if (!s) return nullptr;
    }
    if (s->w == w && s->h == h) return s;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format);
    if (out && SDL_SoftStretchLinear(s, nullptr, out, nullptr) != 0) {
        SDL_FreeSurface(out);
        out = nullptr;
    }
    SDL_FreeSurface(s);
    return out;
}

int OutputEdge(float v) {
    return static_cast<int>(std::lround(std::clamp(v, -1e9f, 1e9f)));
}

// An item's clip on the output, within `bounds`: the pixels whose centres lie inside it. False
// when none does.
bool ClipOnOutput(const engine::ScreenRect& r, const Letterbox& box, const SDL_Rect& bounds,
                  SDL_Rect& out) {
    const engine::Vec2 topLeft = LogicalToOutput(box, {r.xMin, r.yMax});
    const engine::Vec2 bottomRight = LogicalToOutput(box, {r.xMax, r.yMin});
    const int x0 = OutputEdge(topLeft.x), y0 = OutputEdge(topLeft.y);
    const SDL_Rect own{x0, y0, OutputEdge(bottomRight.x) - x0, OutputEdge(bottomRight.y) - y0};
    return SDL_IntersectRect(&own, &bounds, &out) == SDL_TRUE;
}

bool SameRect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

int WrappedAlign(engine::TextAlign a) {
    switch (a) {
        case engine::TextAlign::Left:
            return TTF_WRAPPED_ALIGN_LEFT;
        case engine::TextAlign::Right:
            return TTF_WRAPPED_ALIGN_RIGHT;
        default:
            return TTF_WRAPPED_ALIGN_CENTER;
    }
}

// dst = src + (255 - srcA) * dst / 255 in every channel, for texels already multiplied by their
// alpha: exactly what SDL's software renderer computes for a modulated, blended copy.
void BlendPremultiplied(const Uint32* src, Uint32* dst, int n, int ashift) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i low = _mm_set1_epi32(0xff);
    const __m128i all = _mm_set1_epi32(-1);
    const __m128i shift = _mm_cvtsi32_si128(ashift);
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i a = _mm_and_si128(_mm_srl_epi32(s, shift), low);
        const int transparent = _mm_movemask_epi8(_mm_cmpeq_epi32(a, zero));
        if (transparent == 0xffff) continue;
        a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
        a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
        const __m128i inverse = _mm_xor_si128(a, all);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        // x / 255 == (x + 1 + (x >> 8)) >> 8 for every product of two bytes.
        auto scaled = [&](__m128i dd, __m128i ii) {
            const __m128i x = _mm_mullo_epi16(dd, ii);
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
        };
        const __m128i lo = scaled(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(inverse, zero));
        const __m128i hi = scaled(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(inverse, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_add_epi8(_mm_packus_epi16(lo, hi), s));
    }
#endif
    for (; i < n; ++i) {
        const Uint32 s = src[i], d = dst[i];
        const Uint32 inverse = 255 - ((s >> ashift) & 0xff);
        Uint32 out = 0;
        for (int c = 0; c < 32; c += 8)
            out |= (((s >> c) & 0xff) + ((d >> c) & 0xff) * inverse / 255) << c;
        dst[i] = out;
    }
}

// --- an SVG document at a given size ---------------------------------------------------------

struct Attribute {
    std::string name, value;
    char quote = '"';
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The root element's start tag: [begin, end) covers "<svg" up to, not including, its '>' or
// "/>"; its attributes in order. False when there is none or it does not parse.
bool RootTag(const std::string& doc, std::size_t& begin, std::size_t& end,
             std::vector<Attribute>& attributes) {
    for (std::size_t at = doc.find("<svg"); at != std::string::npos;
         at = doc.find("<svg", at + 4)) {
        const std::size_t after = at + 4;
        if (after < doc.size() && !IsSpace(doc[after]) && doc[after] != '>' && doc[after] != '/')
            continue;
        std::size_t i = after;
        attributes.clear();
        while (true) {
            while (i < doc.size() && IsSpace(doc[i])) ++i;
            if (i >= doc.size()) return false;
            if (doc[i] == '>' || doc[i] == '/') {
                begin = at;
                end = i;
                return true;
            }
            const std::size_t nameStart = i;
            while (i < doc.size() && !IsSpace(doc[i]) && doc[i] != '=' && doc[i] != '>') ++i;
            Attribute a;
            a.name = doc.substr(nameStart, i - nameStart);
            while (i < doc.size() && IsSpace(doc[i])) ++i;
            if (i >= doc.size() || doc[i] != '=') return false;
            ++i;
            while (i < doc.size() && IsSpace(doc[i])) ++i;
            if (i >= doc.size() || (doc[i] != '"' && doc[i] != '\'')) return false;
            a.quote = doc[i];
            const std::size_t close = doc.find(a.quote, i + 1);
            if (close == std::string::npos) return false;
            a.value = doc.substr(i + 1, close - i - 1);
            attributes.push_back(std::move(a));
            i = close + 1;
        }
    }
    return false;
}

// A length in user units: a plain number or pixels.
bool UserUnits(const std::string& v, double& out) {
    const char* s = v.c_str();
    char* rest = nullptr;
    out = std::strtod(s, &rest);
    if (rest == s || !(out > 0) || !std::isfinite(out)) return false;
    std::string unit(rest);
    unit.erase(std::remove_if(unit.begin(), unit.end(), IsSpace), unit.end());
    return unit.empty() || unit == "px";
}

}  // namespace

std::string SvgAtSize(const std::string& document, int w, int h) {
    std::size_t begin = 0, end = 0;
    std::vector<Attribute> attributes;
    if (w <= 0 || h <= 0 || !RootTag(document, begin, end, attributes)) return {};
    const Attribute* width = nullptr;
    const Attribute* height = nullptr;
    bool viewBox = false;
    for (const Attribute& a : attributes) {
        if (a.name == "width") width = &a;
        if (a.name == "height") height = &a;
        if (a.name == "viewBox") viewBox = true;
    }
    std::string tag = "<svg";
    if (!viewBox) {
        // Without a view box the stretch has nothing to map from but the document's own size.
        double vw = 0, vh = 0;
        if (!width || !height || !UserUnits(width->value, vw) || !UserUnits(height->value, vh))
            return {};
        char box[96];
        std::snprintf(box, sizeof box, " viewBox=\"0 0 %.9g %.9g\"", vw, vh);
        tag += box;
    }
    for (const Attribute& a : attributes) {
        if (a.name == "width" || a.name == "height" || a.name == "preserveAspectRatio") continue;
        tag += ' ' + a.name + '=' + a.quote + a.value + a.quote;
    }
    tag += " width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\" preserveAspectRatio=\"none\"";
    return document.substr(0, begin) + tag + document.substr(end);
}

bool EnsureSdlLibraries(std::string* error) {
    static bool tried = false;
    static bool ok = false;
    static std::string failure;
    if (!tried) {
        tried = true;
        if (SDL_Init(0) != 0) {
            failure = std::string("SDL: ") + SDL_GetError();
        } else if (TTF_Init() != 0) {
            failure = std::string("SDL_ttf: ") + TTF_GetError();
        } else {
            // PNG may be built in, in which case the flag is not reported back; loading tells.
            IMG_Init(IMG_INIT_PNG);
            ok = true;
        }
    }
    if (!ok && error) *error = failure;
    return ok;
}

namespace {
std::string& FontFolder() {
    static std::string folder;
    return folder;
}
}  // namespace

void SetFontDirectory(std::string dir) { FontFolder() = std::move(dir); }

std::string FontDirectory() { return FontFolder(); }

// Where an item lands on the output.
struct SdlRenderer::Quad {
    engine::Vec2 p[4];   // corners
    float w = 0, h = 0;  // lengths of the local x and y edges
    bool skewed = false;
    double angle = 0;
    SDL_RendererFlip flip = SDL_FLIP_NONE;
    SDL_FRect dst{};  // the rectangle before it is turned
};

SdlRenderer::SdlRenderer(SDL_Renderer* renderer) : SdlRenderer(renderer, Options{}) {}

SdlRenderer::SdlRenderer(SDL_Renderer* renderer, Options options)
    : renderer_(renderer), options_(std::move(options)) {
    if (options_.fontDir.empty()) options_.fontDir = FontDirectory();
    SDL_RendererInfo info;
    if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0) {
        int side = kMaxTextureSide;
        if (info.max_texture_width > 0) side = std::min(side, info.max_texture_width);
        if (info.max_texture_height > 0) side = std::min(side, info.max_texture_height);
        maxTextureSide_ = side;
        software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    }
    if (software_) {
        Uint32 target = options_.targetSurface ? options_.targetSurface->format->format : 0;
        if (SDL_Window* window = renderer_ ? SDL_RenderGetWindow(renderer_) : nullptr)
            target = SDL_GetWindowPixelFormat(window);
        pictureFormat_ = PictureFormatFor(target);
    }
    pictureLayout_ = SDL_AllocFormat(pictureFormat_);
}

SdlRenderer::~SdlRenderer() {
    for (auto& [file, src] : pictures_) {
        for (auto& [size, r] : src.sizes) Drop(r.plain);
        SDL_FreeSurface(src.decoded);
    }
    for (auto& [key, t] : texts_)
        if (t.tex) SDL_DestroyTexture(t.tex);
    if (white_) SDL_DestroyTexture(white_);
    for (TTF_Font* f : fonts_)
        if (f) TTF_CloseFont(f);
    if (pictureLayout_) SDL_FreeFormat(pictureLayout_);
}

std::size_t SdlRenderer::cachedPictureTextures() const {
    std::size_t n = 0;
    for (auto& [file, src] : pictures_)
        for (auto& [size, r] : src.sizes) n += 1 + r.tinted.size();
    return n;
}

void SdlRenderer::Drop(Texture& t) {
    if (!t.tex) return;
    SDL_DestroyTexture(t.tex);
    t.tex = nullptr;
    pictureTexels_ -= static_cast<std::size_t>(t.w) * static_cast<std::size_t>(t.h);
}

void SdlRenderer::Draw(const engine::DrawList& list, const Letterbox& box) {
    if (!renderer_) return;
    ++frame_;
    rasterSpentMs_ = 0;
    standIns_ = 0;

    const bool hadClip = SDL_RenderIsClipEnabled(renderer_);
    SDL_Rect oldClip{};
    SDL_RenderGetClipRect(renderer_, &oldClip);
    SDL_Rect clip{
        static_cast<int>(std::floor(box.offsetX)), static_cast<int>(std::floor(box.offsetY)),
        static_cast<int>(std::ceil(box.width())), static_cast<int>(std::ceil(box.height()))};
    SDL_RenderSetClipRect(renderer_, &clip);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);

    SDL_Rect& current = clip_;
    current = clip;
    for (const auto& item : list.items) {
        if (!(item.color.a * 255.f >= 0.5f)) continue;
        SDL_Rect wanted = clip;
        // Skipped rather than given an empty clip rectangle, which SDL versions read differently.
        if (item.clipped && !ClipOnOutput(item.clip, box, clip, wanted)) continue;
        if (!SameRect(wanted, current)) {
            SDL_RenderSetClipRect(renderer_, &wanted);
            current = wanted;
        }
        if (item.kind == engine::DrawItem::Kind::Image)
            DrawImage(item, box);
        else if (item.text)
            DrawText(item, box);
    }

    SDL_RenderSetClipRect(renderer_, hadClip ? &oldClip : nullptr);
    Trim();
}

bool SdlRenderer::MakeQuad(const engine::DrawItem& item, const Letterbox& box,
                           engine::Vec2 localMin, engine::Vec2 localSize, bool snap,
                           Quad& q) const {
    const engine::Vec2 corners[4] = {
        localMin,
        {localMin.x + localSize.x, localMin.y},
        {localMin.x + localSize.x, localMin.y + localSize.y},
        {localMin.x, localMin.y + localSize.y},
    };
    for (int i = 0; i < 4; ++i) q.p[i] = LogicalToOutput(box, item.toScreen.Apply(corners[i]));

    // The local x and y edges on the output (y down).
    const engine::Vec2 u = q.p[1] - q.p[0], v = q.p[3] - q.p[0];
    q.w = u.Length();
    q.h = v.Length();
    if (!(q.w > 1e-3f && q.h > 1e-3f)) return false;
    const float cross = u.x * v.y - u.y * v.x;
    q.skewed = std::fabs(u.x * v.x + u.y * v.y) > 1e-3f * q.w * q.h;

    // A rectangle, turned and perhaps mirrored. SDL's software triangles overflow on large
    // textures, so rectangles go through the copy calls on every renderer alike.
    q.angle = std::atan2(u.y, u.x) / engine::kDegToRad;
    q.flip = cross > 0 ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
    if (q.flip == SDL_FLIP_VERTICAL && std::fabs(std::fabs(q.angle) - 180) < 0.01) {
        q.angle = 0;
        q.flip = SDL_FLIP_HORIZONTAL;
    }
    if (std::fabs(q.angle) < 0.01) q.angle = 0;
    const engine::Vec2 centre = (q.p[0] + q.p[2]) * 0.5f;
    // A skewed quad on the software renderer keeps its area and its x edge.
    const float height = q.skewed ? std::fabs(cross) / q.w : q.h;
    q.dst = {centre.x - q.w / 2, centre.y - height / 2, q.w, height};
    if (snap && q.angle == 0) {
        q.dst.x = std::round(q.dst.x);
        q.dst.y = std::round(q.dst.y);
    }
    return true;
}

void SdlRenderer::DrawImage(const engine::DrawItem& item, const Letterbox& box) {
    Quad q;
    if (!MakeQuad(item, box, item.rectMin, item.rectSize, false, q)) return;
    SDL_Color color = ToSdl(item.color);
    if (!item.picture) {
        DrawQuad(nullptr, q, color);
        return;
    }

    // The texture is made at the size the picture covers: the software renderer cuts its
    // rectangle to whole pixels, so that is the size there, and its blitters copy it 1:1.
    Size size;
    if (software_) {
        const bool straight = q.angle == 0 && q.flip == SDL_FLIP_NONE;
        if (straight) {
            q.dst.x = std::trunc(q.dst.x);
            q.dst.y = std::trunc(q.dst.y);
        }
        q.dst.w = std::trunc(q.dst.w);
        q.dst.h = std::trunc(q.dst.h);
        size = {static_cast<int>(q.dst.w), static_cast<int>(q.dst.h)};
        if (size.first < 1 || size.second < 1) return;
    } else {
        if (!(q.w >= 0.5f && q.h >= 0.5f)) return;
        size = {std::max(1, static_cast<int>(std::lround(std::min(q.w, 1e6f)))),
                std::max(1, static_cast<int>(std::lround(std::min(q.h, 1e6f))))};
    }
    if (std::max(size.first, size.second) > maxTextureSide_) {
        const double k = static_cast<double>(maxTextureSide_) / std::max(size.first, size.second);
        size = {std::max(1, static_cast<int>(size.first * k)),
                std::max(1, static_cast<int>(size.second * k))};
    }

    PictureSource* src = Source(*item.picture);
    if (!src) return;
    bool exact = false;
    Raster* r = PictureRaster(*src, size, exact);
    if (!r) return;
    // SDL's software blitters modulate texel by texel on their slowest path: the tint is baked
    // in once and blended here, to the same values.
    if (software_ && exact && !IsWhite(color) && q.angle == 0 && q.flip == SDL_FLIP_NONE &&
        !q.skewed && r->plain.w == size.first && r->plain.h == size.second &&
        size == Size{static_cast<int>(q.dst.w), static_cast<int>(q.dst.h)})
        if (const Tint* tint = Tinted(*r, color); tint && BlendTint(*tint, *r, q.dst)) return;
    const Texture& t = r->plain;
    SDL_SetTextureBlendMode(t.tex,
                            t.opaque && color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    DrawQuad(t.tex, q, color);
}

void SdlRenderer::DrawText(const engine::DrawItem& item, const Letterbox& box) {
    const engine::Text& text = *item.text;
    if (text.text.empty() || !(text.fontSize > 0)) return;
    const float unitsToPx = item.toScreen.Scale().y * box.scale;
    float fontSize = text.fontSize;
    const Texture* t = nullptr;
    engine::Vec2 size;
    // A text that must fit its box is measured as rendered and drawn smaller until it does; the
    // glyphs do not shrink in proportion to the pixel size, hence a few tries.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const float desired = fontSize * unitsToPx;
        if (!(desired >= 1.f)) return;
        const int px =
            static_cast<int>(std::lround(std::min(desired, static_cast<float>(kMaxFontPx))));
        t = TextTexture(text, px);
        if (!t) return;
        // The glyphs' em is fontSize local units whatever pixel size they were rendered at.
        const float perTexel = fontSize / static_cast<float>(px);
        size = {t->w * perTexel, t->h * perTexel};
        if (!text.fitToBox) break;
        const float k =
            std::min(std::fabs(item.rectSize.x) / size.x, std::fabs(item.rectSize.y) / size.y);
        if (!(k < 1.f)) break;
        fontSize *= k * 0.98f;
    }
    float x = item.rectMin.x;
    if (text.alignment == engine::TextAlign::Center)
        x += (item.rectSize.x - size.x) / 2;
    else if (text.alignment == engine::TextAlign::Right)
        x += item.rectSize.x - size.x;
    const float y = item.rectMin.y + (item.rectSize.y - size.y) / 2;
    Quad q;
    if (MakeQuad(item, box, {x, y}, size, true, q)) DrawQuad(t->tex, q, ToSdl(item.color));
}

void SdlRenderer::DrawQuad(SDL_Texture* tex, const Quad& q, SDL_Color color) {
    if (q.skewed && !software_) {
        DrawTriangles(tex, q.p, color);
        return;
    }
    if (!tex) {
        if (q.angle == 0) {
            SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
            SDL_RenderFillRectF(renderer_, &q.dst);
            return;
        }
        tex = WhiteTexture();
        if (!tex) return;
    }
    SDL_SetTextureColorMod(tex, color.r, color.g, color.b);
    SDL_SetTextureAlphaMod(tex, color.a);
    if (q.angle == 0 && q.flip == SDL_FLIP_NONE)
        SDL_RenderCopyF(renderer_, tex, nullptr, &q.dst);
    else
        SDL_RenderCopyExF(renderer_, tex, nullptr, &q.dst, q.angle, nullptr, q.flip);
}

void SdlRenderer::DrawTriangles(SDL_Texture* tex, const engine::Vec2 (&p)[4], SDL_Color color) {
    // Texture rows run downwards while local y runs up.
    const SDL_FPoint uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = {{p[i].x, p[i].y}, color, uv[i]};
    static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, tex, v, 4, kIndices, 6);
}

SDL_Texture* SdlRenderer::WhiteTexture() {
    if (white_) return white_;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return nullptr;
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 255));
    white_ = MakeTexture(renderer_, s);
    return white_;
}

SdlRenderer::PictureSource* SdlRenderer::Source(const engine::Picture& pic) {
    const std::string key = pic.file.string();
    if (key.empty()) return nullptr;
    auto [it, inserted] = pictures_.try_emplace(key);
    PictureSource& src = it->second;
    if (inserted) {
        src.svg = IsSvg(pic.file);
        if (src.svg) {
            src.native = pic.nativeSize;
            if (!(src.native.x > 0 && src.native.y > 0))
                src.native = engine::ReadPictureSize(pic.file);
            src.failed = !ReadWholeFile(pic.file, src.bytes);
            // SDL2_image 2.6 leaks on documents it finds no size in: only a likely SVG is probed.
            if (!src.failed && !(src.native.x > 0 && src.native.y > 0) &&
                src.bytes.find("<svg") != std::string::npos &&
                src.bytes.find("viewBox") != std::string::npos) {
                SDL_RWops* rw =
                    SDL_RWFromConstMem(src.bytes.data(), static_cast<int>(src.bytes.size()));
                SDL_Surface* probe = rw ? IMG_LoadSizedSVG_RW(rw, 0, 0) : nullptr;
                if (rw) SDL_RWclose(rw);
                if (probe)
                    src.native = {static_cast<float>(probe->w), static_cast<float>(probe->h)};
                SDL_FreeSurface(probe);
            }
            src.failed = src.failed || !(src.native.x > 0 && src.native.y > 0);
        } else {
            SDL_Surface* surface = IMG_Load(key.c_str());
            if (surface) src.decoded = Fit(surface, pictureFormat_, surface->w, surface->h);
            src.failed = !src.decoded;
            if (src.decoded)
                src.native = {static_cast<float>(src.decoded->w),
                              static_cast<float>(src.decoded->h)};
        }
        if (src.failed) engine::Log::Error("cannot load picture " + key);
    }
    return src.failed ? nullptr : &src;
}

SdlRenderer::Raster* SdlRenderer::PictureRaster(PictureSource& src, Size size, bool& exact) {
    exact = false;
    if (auto it = src.sizes.find(size); it != src.sizes.end()) {
        exact = true;
        it->second.plain.lastUsed = frame_;
        return &it->second;
    }

    // The nearest size at hand: the smallest larger one, else the largest smaller one.
    const int side = std::max(size.first, size.second);
    Raster* fallback = nullptr;
    int fallbackSide = 0;
    for (auto& [s, r] : src.sizes) {
        const int sd = std::max(s.first, s.second);
        const bool better = !fallback || (sd >= side ? fallbackSide < side || sd < fallbackSide
                                                     : fallbackSide < side && sd > fallbackSide);
        if (better) {
            fallback = &r;
            fallbackSide = sd;
        }
    }

    bool rasterise = options_.rasterBudgetMs < 0 || !fallback;
    if (!rasterise && rasterSpentMs_ < options_.rasterBudgetMs) {
        // A size that holds for two frames is worth its own texture; one far off is needed now.
        auto w = src.wantedAt.find(size);
        const bool steady = w != src.wantedAt.end() && w->second + 1 == frame_;
        const bool poor = fallbackSide * 3 < side * 2 || fallbackSide > side * 2;
        rasterise = steady || poor;
    }
    if (rasterise) {
        if (Raster* r = Rasterise(src, size)) {
            exact = true;
            return r;
        }
        if (src.failed) return nullptr;
    }
    src.wantedAt[size] = frame_;
    ++standIns_;
    if (fallback) fallback->plain.lastUsed = frame_;
    return fallback;
}

SDL_Surface* SdlRenderer::RasterSurface(PictureSource& src, Size size) {
    const auto [w, h] = size;
    if (!src.svg) {
        SDL_Surface* copy = SDL_DuplicateSurface(src.decoded);
        return Fit(copy, pictureFormat_, w, h);
    }
    auto load = [](const std::string& doc, int lw, int lh) -> SDL_Surface* {
        SDL_RWops* rw = SDL_RWFromConstMem(doc.data(), static_cast<int>(doc.size()));
        SDL_Surface* s = rw ? IMG_LoadSizedSVG_RW(rw, lw, lh) : nullptr;
        if (rw) SDL_RWclose(rw);
        return s;
    };
    SDL_Surface* s = nullptr;
    const std::string sized = SvgAtSize(src.bytes, w, h);
    if (!sized.empty()) s = load(sized, w, h);
    if (!s) {
        // A root element we cannot resize: drawn at its own proportion and stretched.
        const bool wide = src.native.x >= src.native.y;
        const int side = std::max(w, h);
        s = load(src.bytes, wide ? side : 0, wide ? 0 : side);
    }
    return Fit(s, pictureFormat_, w, h);
}

SDL_Texture* SdlRenderer::UploadSoftware(SDL_Surface* surface) {
    // Streaming, so that tints can be made from its texels.
    SDL_Texture* tex = SDL_CreateTexture(renderer_, pictureFormat_, SDL_TEXTUREACCESS_STREAMING,
                                         surface->w, surface->h);
    if (tex && SDL_UpdateTexture(tex, nullptr, surface->pixels, surface->pitch) != 0) {
        SDL_DestroyTexture(tex);
        tex = nullptr;
    }
    SDL_FreeSurface(surface);
    if (!tex) return nullptr;
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
    return tex;
}

SdlRenderer::Raster* SdlRenderer::Rasterise(PictureSource& src, Size size) {
    const Uint64 start = SDL_GetPerformanceCounter();
    SDL_Surface* surface = RasterSurface(src, size);
    Texture t;
    if (surface) {
        t.w = surface->w;
        t.h = surface->h;
        t.opaque = IsOpaque(surface);
        t.tex = software_ ? UploadSoftware(surface) : MakeTexture(renderer_, surface);
    }
    rasterSpentMs_ += MillisecondsSince(start);
    src.wantedAt.erase(size);
    if (!t.tex) {
        // Out of texture memory or a broken document: not worth retrying every frame.
        src.failed = true;
        engine::Log::Error(std::string("cannot rasterise picture: ") + SDL_GetError());
        return nullptr;
    }
    if (src.svg) ++stats_.rasterised;
    t.lastUsed = frame_;
    pictureTexels_ += static_cast<std::size_t>(t.w) * static_cast<std::size_t>(t.h);
    Raster& r = src.sizes[size];
    r.plain = t;
    return &r;
}

const SdlRenderer::Tint* SdlRenderer::Tinted(Raster& r, SDL_Color color) {
    const std::uint32_t key = Pack(color);
    if (auto it = r.tinted.find(key); it != r.tinted.end()) {
        it->second.lastUsed = frame_;
        return &it->second;
    }
    const int w = r.plain.w, h = r.plain.h;
    void* from = nullptr;
    int pitch = 0;
    // A software texture's texels are its own memory: locking one hands them out as they are.
    if (SDL_LockTexture(r.plain.tex, nullptr, &from, &pitch) != 0) return nullptr;
    const SDL_PixelFormat& f = *pictureLayout_;
    const Uint8 shifts[3] = {f.Rshift, f.Gshift, f.Bshift};
    const Uint8 mods[3] = {color.r, color.g, color.b};
    Tint tint;
    tint.texels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(from) +
                                                         static_cast<std::ptrdiff_t>(y) * pitch);
        Uint32* out = tint.texels.data() + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const Uint32 p = in[x];
            // The products SDL's modulating blend takes, in its order, with its truncation.
            const Uint32 a = ((p >> f.Ashift) & 0xff) * color.a / 255;
            Uint32 q = a << f.Ashift;
            for (int c = 0; c < 3; ++c)
                q |= (((p >> shifts[c]) & 0xff) * mods[c] / 255 * a / 255) << shifts[c];
            out[x] = q;
        }
    }
    SDL_UnlockTexture(r.plain.tex);
    ++stats_.tinted;
    pictureTexels_ += tint.texels.size();
    tint.lastUsed = frame_;
    return &(r.tinted[key] = std::move(tint));
}

SDL_Surface* SdlRenderer::DirectTarget() {
    if (SDL_GetRenderTarget(renderer_)) return nullptr;
    SDL_Surface* s = options_.targetSurface;
    if (!s)
        if (SDL_Window* window = SDL_RenderGetWindow(renderer_)) s = SDL_GetWindowSurface(window);
    const SDL_PixelFormat& f = *pictureLayout_;
    if (!s || s->format->BytesPerPixel != 4 || s->format->Rmask != f.Rmask ||
        s->format->Gmask != f.Gmask || s->format->Bmask != f.Bmask)
        return nullptr;
    return s;
}

bool SdlRenderer::BlendTint(const Tint& tint, const Raster& r, const SDL_FRect& dst) {
    // What SDL has queued lands first.
    if (SDL_RenderFlush(renderer_) != 0) return false;
    SDL_Surface* target = DirectTarget();
    if (!target) return false;
    const SDL_Rect at{static_cast<int>(dst.x), static_cast<int>(dst.y), r.plain.w, r.plain.h};
    SDL_Rect bounds{0, 0, target->w, target->h}, part;
    if (!SDL_IntersectRect(&clip_, &bounds, &bounds) || !SDL_IntersectRect(&at, &bounds, &part))
        return true;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
    for (int y = part.y; y < part.y + part.h; ++y) {
        const Uint32* from = tint.texels.data() +
                             static_cast<std::ptrdiff_t>(y - at.y) * r.plain.w + (part.x - at.x);
        auto* to = reinterpret_cast<Uint32*>(static_cast<Uint8*>(target->pixels) +
                                             static_cast<std::ptrdiff_t>(y) * target->pitch) +
                   part.x;
        BlendPremultiplied(from, to, part.w, pictureLayout_->Ashift);
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    return true;
}

TTF_Font* SdlRenderer::Font(bool bold) {
    const int i = bold ? 1 : 0;
    if (fonts_[i]) return fonts_[i];
    if (!fontFailed_[i]) {
        const std::string file =
            options_.fontDir + "/" + (bold ? kBoldFontFile : kRegularFontFile);
        fonts_[i] = options_.fontDir.empty() ? nullptr : TTF_OpenFont(file.c_str(), 32);
        if (!fonts_[i]) {
            fontFailed_[i] = true;
            // Without fonts no text shows at all: players must see why, log on or off.
            if (options_.fontDir.empty())
                std::fprintf(stderr, "error: no font folder is set: texts show nothing\n");
            else
                std::fprintf(stderr, "error: cannot open font %s: %s\n", file.c_str(),
                             TTF_GetError());
        }
    }
    if (fonts_[i]) return fonts_[i];
    return bold ? Font(false) : nullptr;
}

const SdlRenderer::Texture* SdlRenderer::TextTexture(const engine::Text& text, int px) {
    const bool multiline = text.text.find('\n') != std::string::npos;
    TextKey key{text.text, px, text.bold, multiline ? static_cast<int>(text.alignment) : -1};
    if (auto it = texts_.find(key); it != texts_.end()) {
        it->second.lastUsed = frame_;
        return it->second.tex ? &it->second : nullptr;
    }
    TTF_Font* font = Font(text.bold);
    if (!font) return nullptr;

    Texture t;
    t.lastUsed = frame_;
    SDL_Surface* surface = nullptr;
    if (TTF_SetFontSize(font, px) == 0) {
        const SDL_Color white{255, 255, 255, 255};
        if (multiline) {
            TTF_SetFontWrappedAlign(font, WrappedAlign(text.alignment));
            surface = TTF_RenderUTF8_Blended_Wrapped(font, text.text.c_str(), white, 0);
        } else {
            surface = TTF_RenderUTF8_Blended(font, text.text.c_str(), white);
        }
    }
    if (surface) {
        t.w = surface->w;
        t.h = surface->h;
    }
    // Too wide for a texture or not renderable: remembered as nothing to draw.
    t.tex = MakeTexture(renderer_, surface);
    if (t.tex) ++stats_.textsRendered;
    Texture& stored = texts_[key] = t;
    return stored.tex ? &stored : nullptr;
}

void SdlRenderer::Trim() {
    // Oldest first; what this frame drew stays.
    if (texts_.size() > options_.maxTexts) {
        std::vector<std::map<TextKey, Texture>::iterator> order;
        for (auto it = texts_.begin(); it != texts_.end(); ++it)
            if (it->second.lastUsed < frame_) order.push_back(it);
        std::sort(order.begin(), order.end(),
                  [](auto a, auto b) { return a->second.lastUsed < b->second.lastUsed; });
        for (auto it : order) {
            if (texts_.size() <= options_.maxTexts) break;
            if (it->second.tex) SDL_DestroyTexture(it->second.tex);
            texts_.erase(it);
        }
    }

    for (auto& [file, src] : pictures_) {
        std::uint64_t latest = 0;
        for (auto& [size, r] : src.sizes) {
            latest = std::max(latest, r.plain.lastUsed);
            for (auto& [key, t] : r.tinted) latest = std::max(latest, t.lastUsed);
        }
        for (auto it = src.sizes.begin(); it != src.sizes.end();) {
            Raster& r = it->second;
            for (auto t = r.tinted.begin(); t != r.tinted.end();) {
                if (t->second.lastUsed + kStaleFrames < latest) {
                    pictureTexels_ -= t->second.texels.size();
                    t = r.tinted.erase(t);
                } else {
                    ++t;
                }
            }
            if (r.tinted.empty() && r.plain.lastUsed + kStaleFrames < latest) {
                Drop(r.plain);
                it = src.sizes.erase(it);
            } else {
                ++it;
            }
        }
        for (auto w = src.wantedAt.begin(); w != src.wantedAt.end();)
            w = w->second + 1 < frame_ ? src.wantedAt.erase(w) : std::next(w);
    }
    if (pictureTexels_ <= options_.maxPicturePixels) return;

    // Over the budget: whole sizes go, least recently drawn first.
    struct Victim {
        PictureSource* src;
        Size size;
        std::uint64_t lastUsed;
    };
    std::vector<Victim> victims;
    for (auto& [file, src] : pictures_)
        for (auto& [size, r] : src.sizes) {
            std::uint64_t used = r.plain.lastUsed;
            for (auto& [key, t] : r.tinted) used = std::max(used, t.lastUsed);
            if (used < frame_) victims.push_back({&src, size, used});
        }
    std::sort(victims.begin(), victims.end(),
              [](const Victim& a, const Victim& b) { return a.lastUsed < b.lastUsed; });
    for (const Victim& v : victims) {
        if (pictureTexels_ <= options_.maxPicturePixels) break;
        auto it = v.src->sizes.find(v.size);
        Drop(it->second.plain);
        for (auto& [key, t] : it->second.tinted) pictureTexels_ -= t.texels.size();
        v.src->sizes.erase(it);
    }
}

}  // namespace platform
