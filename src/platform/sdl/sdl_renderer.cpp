#include "platform/sdl/sdl_renderer.h"

#include <SDL_image.h>

#include <algorithm>
#include <bit>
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

SDL_Color ToSdl(engine::Color c) {
    auto ch = [](float v) {
        return static_cast<Uint8>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
    };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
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

}  // namespace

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

int SizeBucket(float pixels) {
    if (!(pixels > 1)) return 4;
    pixels = std::min(pixels, static_cast<float>(1 << 20));
    const int n = static_cast<int>(std::ceil(pixels));
    const int step =
        std::clamp(static_cast<int>(std::bit_ceil(static_cast<unsigned>(n)) / 16), 4, 256);
    return (n + step - 1) / step * step;
}

std::string FontDirectory() {
    if (const char* dir = std::getenv("PLENOR_FONT_DIR"); dir && *dir) return dir;
    return "/usr/share/fonts/truetype/dejavu";
}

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
}

SdlRenderer::~SdlRenderer() {
    for (auto& [file, src] : pictures_) {
        if (src.png.tex) SDL_DestroyTexture(src.png.tex);
        for (auto& [bucket, t] : src.sizes) SDL_DestroyTexture(t.tex);
    }
    for (auto& [key, t] : texts_)
        if (t.tex) SDL_DestroyTexture(t.tex);
    if (white_) SDL_DestroyTexture(white_);
    for (TTF_Font* f : fonts_)
        if (f) TTF_CloseFont(f);
}

std::size_t SdlRenderer::cachedPictureTextures() const {
    std::size_t n = 0;
    for (auto& [file, src] : pictures_) n += src.sizes.size() + (src.png.tex ? 1 : 0);
    return n;
}

void SdlRenderer::Draw(const engine::DrawList& list, const Letterbox& box) {
    if (!renderer_) return;
    ++frame_;
    rasterSpentMs_ = 0;

    const bool hadClip = SDL_RenderIsClipEnabled(renderer_);
    SDL_Rect oldClip{};
    SDL_RenderGetClipRect(renderer_, &oldClip);
    SDL_Rect clip{
        static_cast<int>(std::floor(box.offsetX)), static_cast<int>(std::floor(box.offsetY)),
        static_cast<int>(std::ceil(box.width())), static_cast<int>(std::ceil(box.height()))};
    SDL_RenderSetClipRect(renderer_, &clip);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);

    SDL_Rect current = clip;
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

void SdlRenderer::DrawImage(const engine::DrawItem& item, const Letterbox& box) {
    if (!item.picture) {
        DrawQuad(nullptr, item, box, item.rectMin, item.rectSize, false);
        return;
    }
    const engine::Vec2 s = item.toScreen.Scale();
    const engine::Vec2 drawn{std::fabs(item.rectSize.x) * s.x * box.scale,
                             std::fabs(item.rectSize.y) * s.y * box.scale};
    if (!(drawn.x >= 0.5f && drawn.y >= 0.5f)) return;
    if (const Texture* t = PictureTexture(*item.picture, drawn))
        DrawQuad(t->tex, item, box, item.rectMin, item.rectSize, false);
}

void SdlRenderer::DrawText(const engine::DrawItem& item, const Letterbox& box) {
    const engine::Text& text = *item.text;
    if (text.text.empty() || !(text.fontSize > 0)) return;
    const float desired = text.fontSize * item.toScreen.Scale().y * box.scale;
    if (!(desired >= 1.f)) return;
    const int px = static_cast<int>(std::lround(std::min(desired, static_cast<float>(kMaxFontPx))));
    const Texture* t = TextTexture(text, px);
    if (!t) return;

    // The glyphs' em is fontSize local units whatever pixel size they were rendered at.
    const float perTexel = text.fontSize / static_cast<float>(px);
    const engine::Vec2 size{t->w * perTexel, t->h * perTexel};
    float x = item.rectMin.x;
    if (text.alignment == engine::TextAlign::Center)
        x += (item.rectSize.x - size.x) / 2;
    else if (text.alignment == engine::TextAlign::Right)
        x += item.rectSize.x - size.x;
    const float y = item.rectMin.y + (item.rectSize.y - size.y) / 2;
    DrawQuad(t->tex, item, box, {x, y}, size, true);
}

void SdlRenderer::DrawQuad(SDL_Texture* tex, const engine::DrawItem& item, const Letterbox& box,
                           engine::Vec2 localMin, engine::Vec2 localSize, bool snap) {
    const engine::Vec2 corners[4] = {
        localMin,
        {localMin.x + localSize.x, localMin.y},
        {localMin.x + localSize.x, localMin.y + localSize.y},
        {localMin.x, localMin.y + localSize.y},
    };
    engine::Vec2 p[4];
    for (int i = 0; i < 4; ++i) p[i] = LogicalToOutput(box, item.toScreen.Apply(corners[i]));
    const SDL_Color color = ToSdl(item.color);

    // The local x and y edges on the output (y down).
    const engine::Vec2 u = p[1] - p[0], v = p[3] - p[0];
    const float w = u.Length(), h = v.Length();
    if (!(w > 1e-3f && h > 1e-3f)) return;
    const float cross = u.x * v.y - u.y * v.x;
    const bool skewed = std::fabs(u.x * v.x + u.y * v.y) > 1e-3f * w * h;
    if (skewed && !software_) {
        DrawTriangles(tex, p, color);
        return;
    }

    // A rectangle, turned and perhaps mirrored. SDL's software triangles overflow on large
    // textures, so rectangles go through the copy calls on every renderer alike.
    double angle = std::atan2(u.y, u.x) / engine::kDegToRad;
    SDL_RendererFlip flip = cross > 0 ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
    if (flip == SDL_FLIP_VERTICAL && std::fabs(std::fabs(angle) - 180) < 0.01) {
        angle = 0;
        flip = SDL_FLIP_HORIZONTAL;
    }
    if (std::fabs(angle) < 0.01) angle = 0;
    const engine::Vec2 centre = (p[0] + p[2]) * 0.5f;
    // A skewed quad on the software renderer keeps its area and its x edge.
    const float height = skewed ? std::fabs(cross) / w : h;
    SDL_FRect dst{centre.x - w / 2, centre.y - height / 2, w, height};
    if (snap && angle == 0) {
        dst.x = std::round(dst.x);
        dst.y = std::round(dst.y);
    }

    if (!tex) {
        if (angle == 0) {
            SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
            SDL_RenderFillRectF(renderer_, &dst);
            return;
        }
        tex = WhiteTexture();
        if (!tex) return;
    }
    SDL_SetTextureColorMod(tex, color.r, color.g, color.b);
    SDL_SetTextureAlphaMod(tex, color.a);
    if (angle == 0 && flip == SDL_FLIP_NONE)
        SDL_RenderCopyF(renderer_, tex, nullptr, &dst);
    else
        SDL_RenderCopyExF(renderer_, tex, nullptr, &dst, angle, nullptr, flip);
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
            if (surface) {
                src.png.w = surface->w;
                src.png.h = surface->h;
            }
            src.png.tex = MakeTexture(renderer_, surface);
            src.failed = !src.png.tex;
        }
        if (src.failed) engine::Log::Error("cannot load picture " + key);
    }
    return src.failed ? nullptr : &src;
}

const SdlRenderer::Texture* SdlRenderer::PictureTexture(const engine::Picture& pic,
                                                        engine::Vec2 drawn) {
    PictureSource* src = Source(pic);
    if (!src) return nullptr;
    if (!src->svg) {
        src->png.lastUsed = frame_;
        return &src->png;
    }
    const float fit = std::max(drawn.x / src->native.x, drawn.y / src->native.y);
    const int bucket =
        std::min(SizeBucket(fit * std::max(src->native.x, src->native.y)), maxTextureSide_);
    if (auto it = src->sizes.find(bucket); it != src->sizes.end()) {
        it->second.lastUsed = frame_;
        return &it->second;
    }

    // The nearest size at hand: the smallest larger one, else the largest smaller one.
    Texture* fallback = nullptr;
    int fallbackBucket = 0;
    if (auto up = src->sizes.lower_bound(bucket); up != src->sizes.end()) {
        fallback = &up->second;
        fallbackBucket = up->first;
    } else if (!src->sizes.empty()) {
        fallback = &src->sizes.rbegin()->second;
        fallbackBucket = src->sizes.rbegin()->first;
    }

    bool rasterise = options_.rasterBudgetMs < 0 || !fallback;
    if (!rasterise && rasterSpentMs_ < options_.rasterBudgetMs) {
        // A size that holds for two frames is worth its own texture; one far off is needed now.
        auto w = src->wantedAt.find(bucket);
        const bool steady = w != src->wantedAt.end() && w->second + 1 == frame_;
        const bool poor = fallbackBucket * 3 < bucket * 2 || fallbackBucket > bucket * 2;
        rasterise = steady || poor;
    }
    if (rasterise) {
        if (const Texture* t = Rasterise(*src, bucket)) return t;
        if (src->failed) return nullptr;
    }
    src->wantedAt[bucket] = frame_;
    if (fallback) fallback->lastUsed = frame_;
    return fallback;
}

const SdlRenderer::Texture* SdlRenderer::Rasterise(PictureSource& src, int bucket) {
    const Uint64 start = SDL_GetPerformanceCounter();
    const bool wide = src.native.x >= src.native.y;
    SDL_RWops* rw = SDL_RWFromConstMem(src.bytes.data(), static_cast<int>(src.bytes.size()));
    SDL_Surface* surface =
        rw ? IMG_LoadSizedSVG_RW(rw, wide ? bucket : 0, wide ? 0 : bucket) : nullptr;
    if (rw) SDL_RWclose(rw);
    Texture t;
    if (surface) {
        t.w = surface->w;
        t.h = surface->h;
    }
    t.tex = MakeTexture(renderer_, surface);
    rasterSpentMs_ += MillisecondsSince(start);
    src.wantedAt.erase(bucket);
    if (!t.tex) {
        // Out of texture memory or a broken document: not worth retrying every frame.
        src.failed = true;
        engine::Log::Error(std::string("cannot rasterise picture: ") + SDL_GetError());
        return nullptr;
    }
    ++stats_.rasterised;
    t.lastUsed = frame_;
    return &(src.sizes[bucket] = t);
}

TTF_Font* SdlRenderer::Font(bool bold) {
    const int i = bold ? 1 : 0;
    if (fonts_[i]) return fonts_[i];
    if (!fontFailed_[i]) {
        const std::string file =
            options_.fontDir + (bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
        fonts_[i] = TTF_OpenFont(file.c_str(), 32);
        if (!fonts_[i]) {
            fontFailed_[i] = true;
            // Without fonts no text shows at all: players must see why, log on or off.
            std::fprintf(stderr, "error: cannot open font %s: %s\n", file.c_str(), TTF_GetError());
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

    std::size_t texels = 0;
    struct Victim {
        PictureSource* src;
        int bucket;
        std::uint64_t lastUsed;
        std::size_t texels;
    };
    std::vector<Victim> victims;
    for (auto& [file, src] : pictures_) {
        for (auto& [bucket, t] : src.sizes) {
            const std::size_t n = static_cast<std::size_t>(t.w) * static_cast<std::size_t>(t.h);
            texels += n;
            if (t.lastUsed < frame_) victims.push_back({&src, bucket, t.lastUsed, n});
        }
        for (auto w = src.wantedAt.begin(); w != src.wantedAt.end();)
            w = w->second + 1 < frame_ ? src.wantedAt.erase(w) : std::next(w);
    }
    if (texels <= options_.maxPicturePixels) return;
    std::sort(victims.begin(), victims.end(),
              [](const Victim& a, const Victim& b) { return a.lastUsed < b.lastUsed; });
    for (const Victim& v : victims) {
        if (texels <= options_.maxPicturePixels) break;
        auto it = v.src->sizes.find(v.bucket);
        SDL_DestroyTexture(it->second.tex);
        v.src->sizes.erase(it);
        texels -= v.texels;
    }
}

}  // namespace platform
