#include "platform/sdl/sdl_renderer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "engine/log.h"
#include "engine/resources.h"
#include "platform/sdl/raster_cache.h"
#include "platform/sdl/sdl_libraries.h"
#include "platform/sdl/svg_size.h"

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

int OutputEdge(float v) { return static_cast<int>(std::lround(std::clamp(v, -1e9f, 1e9f))); }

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
        // SDL2_image and SDL2_ttf start when first needed (sdl_libraries.h).
        if (SDL_Init(0) != 0)
            failure = std::string("SDL: ") + SDL_GetError();
        else
            ok = true;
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
    // The data folder's, beside its fonts.
    if (options_.rasterDir.empty() && !options_.fontDir.empty())
        options_.rasterDir =
            (std::filesystem::path(options_.fontDir).parent_path() / "Rasters").string();
    rasterDir_ = options_.rasterDir;
    recordDir_ = options_.recordRasters;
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
        if (f) Ttf()->CloseFont(f);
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

// How one item goes on screen, and where, decided before anything is drawn.
struct SdlRenderer::Plan {
    enum class Way {
        Fill,           // SDL_RenderFillRect, blended
        Copy,           // an opaque texture untinted, 1:1
        Blend,          // a texture untinted, 1:1
        Premultiplied,  // a picture's tinted texels, 1:1
        Modulated,      // a texture tinted as it is drawn, 1:1
        Turned,         // SDL_RenderCopyEx of a texture at its own size
        Sdl,            // anything else, through SDL's renderer
    };
    Way way = Way::Sdl;
    SDL_Rect clip{};    // the item's clip on the output
    SDL_Rect bounds{};  // what it may change: inside clip
    std::uint64_t look = 0;
    SDL_Color color{};
    SDL_Rect rect{};  // Fill: the rectangle; the others: where the texels go, at their size
    blit::Source source;
    std::uint64_t sourceId = 0;  // the texture's or tint's: addresses are reused
    blit::Turn turn;
    // SDL's way. SDL's scaled copies change with the clip, so these are drawn only whole.
    SDL_Texture* tex = nullptr;
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    Quad quad;
};

namespace {
// FNV-1a over plain values.
class LookHash {
  public:
    template <class T>
    LookHash& Add(const T& v) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        for (unsigned char b : bytes) h_ = (h_ ^ b) * 0x100000001b3ull;
        return *this;
    }
    std::uint64_t value() const { return h_; }

  private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

LookHash& AddRect(LookHash& h, const SDL_Rect& r) { return h.Add(r.x).Add(r.y).Add(r.w).Add(r.h); }

SDL_Rect Intersection(const SDL_Rect& a, const SDL_Rect& b) {
    SDL_Rect out{0, 0, 0, 0};
    if (!SDL_IntersectRect(&a, &b, &out)) out = {0, 0, 0, 0};
    return out;
}

bool Contains(const SDL_Rect& outer, const SDL_Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// SW_QueueFillRects: the rectangle SDL's software renderer fills for a float one.
SDL_Rect SoftwareFillRect(const SDL_FRect& r) {
    return {static_cast<int>(r.x), static_cast<int>(r.y), std::max(static_cast<int>(r.w), 1),
            std::max(static_cast<int>(r.h), 1)};
}

// A whole number of quarter turns, which SDL turns by copying texels rather than filtering.
bool QuarterTurns(double angle) {
    return static_cast<double>(static_cast<int>(angle / 90)) == angle / 90;
}
}  // namespace

void SdlRenderer::Begin() {
    ++frame_;
    rasterSpentMs_ = 0;
    standIns_ = 0;
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    sdlPending_ = false;
    sdlClip_ = {-1, -1, -1, -1};
}

void SdlRenderer::End() {
    if (sdlPending_) SDL_RenderFlush(renderer_);
    sdlPending_ = false;
    Trim();
}

void SdlRenderer::Draw(const engine::DrawList& list, const Letterbox& box) {
    if (!renderer_) return;
    const bool hadClip = SDL_RenderIsClipEnabled(renderer_);
    SDL_Rect oldClip{};
    SDL_RenderGetClipRect(renderer_, &oldClip);
    Begin();
    PlanAll(list, box);
    for (const Plan& p : plans_) Execute(p, p.clip);
    // Whatever DrawFrame knew of the target is gone.
    shown_.clear();
    End();
    SDL_RenderSetClipRect(renderer_, hadClip ? &oldClip : nullptr);
}

void SdlRenderer::PlanAll(const engine::DrawList& list, const Letterbox& box) {
    const SDL_Rect letterbox{
        static_cast<int>(std::floor(box.offsetX)), static_cast<int>(std::floor(box.offsetY)),
        static_cast<int>(std::ceil(box.width())), static_cast<int>(std::ceil(box.height()))};
    plans_.clear();
    // Without a surface to draw into, SDL draws every item.
    const bool direct = software_ && DirectTarget();
    for (const auto& item : list.items) {
        if (!(item.color.a * 255.f >= 0.5f)) continue;
        Plan p;
        p.clip = letterbox;
        // Skipped rather than given an empty clip rectangle, which SDL versions read differently.
        if (item.clipped && !ClipOnOutput(item.clip, box, letterbox, p.clip)) continue;
        const bool planned = item.kind == engine::DrawItem::Kind::Image ? PlanImage(item, box, p)
                             : item.text                                ? PlanText(item, box, p)
                                                                        : false;
        if (!planned) continue;
        if (!direct) p.way = Plan::Way::Sdl;
        p.bounds = Intersection(p.bounds, p.clip);
        if (p.bounds.w <= 0 || p.bounds.h <= 0) continue;
        LookHash h;
        h.Add(p.way).Add(p.color.r).Add(p.color.g).Add(p.color.b).Add(p.color.a);
        AddRect(AddRect(AddRect(h, p.clip), p.bounds), p.rect);
        h.Add(p.sourceId).Add(p.source.w).Add(p.source.h);
        h.Add(p.turn.angle).Add(p.turn.center.x).Add(p.turn.center.y).Add(p.turn.flipX);
        h.Add(p.turn.flipY).Add(p.tex).Add(p.blend);
        for (const engine::Vec2& c : p.quad.p) h.Add(c.x).Add(c.y);
        h.Add(p.quad.dst.x).Add(p.quad.dst.y).Add(p.quad.dst.w).Add(p.quad.dst.h);
        h.Add(p.quad.angle).Add(p.quad.flip).Add(p.quad.skewed);
        p.look = h.value();
        plans_.push_back(p);
    }
}

bool SdlRenderer::DirectPixels(blit::Target& out) {
    SDL_Surface* s = DirectTarget();
    if (!s || SDL_MUSTLOCK(s)) return false;
    out.pixels = static_cast<Uint32*>(s->pixels);
    out.pitch = s->pitch / 4;
    out.w = s->w;
    out.h = s->h;
    out.layout = blit::Layout::Of(*pictureLayout_, s->format->Amask != 0);
    return true;
}

void SdlRenderer::Execute(const Plan& p, const SDL_Rect& clip) {
    blit::Target target;
    if (p.way != Plan::Way::Sdl) {
        // What SDL has queued lands first.
        if (sdlPending_) SDL_RenderFlush(renderer_);
        sdlPending_ = false;
        if (!DirectPixels(target)) return;
        ++stats_.drawnDirect;
    }
    const SDL_Point at{p.rect.x, p.rect.y};
    switch (p.way) {
        case Plan::Way::Fill:
            blit::BlendFill(target, Intersection(p.rect, clip), p.color);
            return;
        case Plan::Way::Copy:
            blit::Copy(target, p.source, at, clip);
            return;
        case Plan::Way::Blend:
            blit::Blend(target, p.source, at, clip);
            return;
        case Plan::Way::Premultiplied:
            blit::BlendPremultiplied(target, p.source, at, clip);
            return;
        case Plan::Way::Modulated:
            blit::BlendModulated(target, p.source, at, clip, p.color);
            return;
        case Plan::Way::Turned:
            blit::BlendTurned(target, p.source, p.rect, p.turn, clip, p.color);
            return;
        case Plan::Way::Sdl:
            break;
    }
    ++stats_.drawnBySdl;
    if (!SameRect(clip, sdlClip_)) {
        SDL_RenderSetClipRect(renderer_, &clip);
        sdlClip_ = clip;
    }
    if (p.tex) SDL_SetTextureBlendMode(p.tex, p.blend);
    DrawQuad(p.tex, p.quad, p.color);
    sdlPending_ = true;
}

void SdlRenderer::DrawFrame(const engine::DrawList& list, const Letterbox& box,
                            SDL_Color backdrop) {
    if (!renderer_) return;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const SDL_Rect output{0, 0, w, h};
    blit::Target target;
    if (!software_ || !DirectPixels(target) || target.w != w || target.h != h) {
        // Drawn whole: a GPU's back buffer keeps nothing from one frame to the next.
        SDL_SetRenderDrawColor(renderer_, backdrop.r, backdrop.g, backdrop.b, 255);
        SDL_RenderClear(renderer_);
        Draw(list, box);
        changed_.assign(1, output);
        return;
    }
    Begin();
    SDL_RenderSetClipRect(renderer_, nullptr);
    PlanAll(list, box);

    // What changed since the last frame: items that are new, gone or look different, matched in
    // drawing order (an item moved above another counts as both gone and new).
    constexpr int kTile = 16;
    const int cols = (w + kTile - 1) / kTile, rows = (h + kTile - 1) / kTile;
    tiles_.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
    bool any = false;
    auto mark = [&](const SDL_Rect& r) {
        const SDL_Rect c = Intersection(r, output);
        if (c.w <= 0 || c.h <= 0) return;
        any = true;
        for (int ty = c.y / kTile; ty <= (c.y + c.h - 1) / kTile; ++ty)
            std::fill_n(tiles_.begin() + ty * cols + c.x / kTile,
                        (c.x + c.w - 1) / kTile - c.x / kTile + 1, std::uint8_t{1});
    };
    if (shown_.empty() || shownW_ != w || shownH_ != h) {
        mark(output);
    } else {
        std::size_t old = 0;
        for (const Plan& p : plans_) {
            std::size_t found = old;
            // A short look ahead: items come and go by a few at a time.
            while (found < shown_.size() && found < old + 64 && shown_[found].look != p.look)
                ++found;
            if (found < shown_.size() && shown_[found].look == p.look) {
                for (; old < found; ++old) mark(shown_[old].bounds);
                ++old;
            } else {
                mark(p.bounds);
            }
        }
        for (; old < shown_.size(); ++old) mark(shown_[old].bounds);
    }
    // An item SDL draws is drawn whole: where it touches what changed, all of it changes.
    auto touched = [&](const SDL_Rect& r) {
        for (int ty = r.y / kTile; ty <= (r.y + r.h - 1) / kTile; ++ty)
            for (int tx = r.x / kTile; tx <= (r.x + r.w - 1) / kTile; ++tx)
                if (tiles_[static_cast<std::size_t>(ty * cols + tx)]) return true;
        return false;
    };
    for (bool grew = any; grew;) {
        grew = false;
        for (const Plan& p : plans_) {
            if (p.way != Plan::Way::Sdl || !touched(p.bounds)) continue;
            bool whole = true;
            for (int ty = p.bounds.y / kTile; ty <= (p.bounds.y + p.bounds.h - 1) / kTile; ++ty)
                for (int tx = p.bounds.x / kTile; tx <= (p.bounds.x + p.bounds.w - 1) / kTile; ++tx)
                    whole = whole && tiles_[static_cast<std::size_t>(ty * cols + tx)];
            if (whole) continue;
            mark(p.bounds);
            grew = true;
        }
    }

    // The changed tiles as rectangles: runs along each row of tiles, joined with the same run
    // of the row above.
    changed_.clear();
    std::vector<std::size_t> open;  // rectangles the row above ended with
    for (int ty = 0; ty < rows; ++ty) {
        std::vector<std::size_t> next;
        for (int tx = 0; tx < cols;) {
            if (!tiles_[static_cast<std::size_t>(ty * cols + tx)]) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end < cols && tiles_[static_cast<std::size_t>(ty * cols + end)]) ++end;
            const SDL_Rect run =
                Intersection({tx * kTile, ty * kTile, (end - tx) * kTile, kTile}, output);
            bool joined = false;
            for (std::size_t i : open) {
                SDL_Rect& r = changed_[i];
                if (r.x == run.x && r.w == run.w && r.y + r.h == run.y) {
                    r.h += run.h;
                    next.push_back(i);
                    joined = true;
                    break;
                }
            }
            if (!joined) {
                next.push_back(changed_.size());
                changed_.push_back(run);
            }
            tx = end;
        }
        open = std::move(next);
    }

    // Each changed rectangle starts from the last opaque item that covers it, or the backdrop.
    std::vector<std::size_t> first(changed_.size(), 0);
    const Uint32 back =
        SDL_MapRGBA(DirectTarget()->format, backdrop.r, backdrop.g, backdrop.b, 255);
    for (std::size_t i = 0; i < changed_.size(); ++i) {
        const SDL_Rect& r = changed_[i];
        std::size_t from = plans_.size();
        for (std::size_t k = plans_.size(); k-- > 0;) {
            const Plan& p = plans_[k];
            const bool opaque =
                (p.way == Plan::Way::Fill && p.color.a == 255) || p.way == Plan::Way::Copy;
            if (opaque && Contains(p.clip, r) && Contains(p.bounds, r)) {
                from = k;
                break;
            }
        }
        if (from == plans_.size()) {
            blit::Fill(target, r, back);
            from = 0;
        }
        first[i] = from;
    }
    for (std::size_t k = 0; k < plans_.size(); ++k) {
        const Plan& p = plans_[k];
        if (p.way == Plan::Way::Sdl) {
            // Every pixel it covers changed and the items below are drawn there already.
            if (touched(p.bounds)) Execute(p, p.clip);
            continue;
        }
        for (std::size_t i = 0; i < changed_.size(); ++i) {
            if (k < first[i]) continue;
            const SDL_Rect part = Intersection(p.bounds, changed_[i]);
            if (part.w > 0 && part.h > 0) Execute(p, Intersection(p.clip, changed_[i]));
        }
    }
    shown_.resize(plans_.size());
    for (std::size_t k = 0; k < plans_.size(); ++k) shown_[k] = {plans_[k].look, plans_[k].bounds};
    shownW_ = w;
    shownH_ = h;
    End();
    SDL_RenderSetClipRect(renderer_, nullptr);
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

namespace {
// The output pixels a quad drawn by SDL may touch: its corners' box, with a pixel or two for
// the rounding of a turned copy.
SDL_Rect AroundQuad(const engine::Vec2 (&p)[4]) {
    float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const engine::Vec2& c : p) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
    const int l = OutputEdge(std::floor(x0)) - 2, t = OutputEdge(std::floor(y0)) - 2;
    return {l, t, OutputEdge(std::ceil(x1)) + 2 - l, OutputEdge(std::ceil(y1)) + 2 - t};
}
}  // namespace

bool SdlRenderer::PlanImage(const engine::DrawItem& item, const Letterbox& box, Plan& p) {
    Quad& q = p.quad;
    if (!MakeQuad(item, box, item.rectMin, item.rectSize, false, q)) return false;
    const SDL_Color color = ToSdl(item.color);
    p.color = color;
    p.bounds = AroundQuad(q.p);
    if (!item.picture) {
        // DrawQuad fills a straight one, SDL's software renderer a skewed one as well.
        if (software_ && q.angle == 0) {
            p.way = Plan::Way::Fill;
            p.rect = SoftwareFillRect(q.dst);
            p.bounds = p.rect;
            return true;
        }
        return true;  // SDL's way
    }

    // The texture is made at the size the picture covers: the software renderer cuts its
    // rectangle to whole pixels, so that is the size there, and its blitters copy it 1:1.
    Size size;
    const bool straight = q.angle == 0 && q.flip == SDL_FLIP_NONE;
    if (software_) {
        if (straight) {
            q.dst.x = std::trunc(q.dst.x);
            q.dst.y = std::trunc(q.dst.y);
        }
        q.dst.w = std::trunc(q.dst.w);
        q.dst.h = std::trunc(q.dst.h);
        size = {static_cast<int>(q.dst.w), static_cast<int>(q.dst.h)};
        if (size.first < 1 || size.second < 1) return false;
    } else {
        if (!(q.w >= 0.5f && q.h >= 0.5f)) return false;
        size = {std::max(1, static_cast<int>(std::lround(std::min(q.w, 1e6f)))),
                std::max(1, static_cast<int>(std::lround(std::min(q.h, 1e6f))))};
    }
    if (std::max(size.first, size.second) > maxTextureSide_) {
        const double k = static_cast<double>(maxTextureSide_) / std::max(size.first, size.second);
        size = {std::max(1, static_cast<int>(size.first * k)),
                std::max(1, static_cast<int>(size.second * k))};
    }

    PictureSource* src = Source(*item.picture);
    if (!src) return false;
    bool exact = false;
    Raster* r = PictureRaster(*src, size, exact);
    if (!r) return false;
    const Texture& t = r->plain;
    p.tex = t.tex;
    p.blend = t.opaque && color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
    const SDL_Rect at{static_cast<int>(q.dst.x), static_cast<int>(q.dst.y), t.w, t.h};
    const bool atItsSize = software_ && t.texels && size == Size{t.w, t.h} && exact;
    if (!atItsSize) return true;  // SDL's way, scaled
    p.rect = at;
    p.source = {t.texels, t.pitch, t.w, t.h};
    p.sourceId = t.id;
    if (straight) {
        p.bounds = at;
        // SDL's software blitters modulate texel by texel on their slowest path: the tint is
        // baked in once, to the same values.
        if (!IsWhite(color)) {
            if (const Tint* tint = Tinted(*r, color)) {
                p.way = Plan::Way::Premultiplied;
                p.source = {tint->texels.data(), t.w, t.w, t.h};
                p.sourceId = tint->id;
                return true;
            }
            return true;
        }
        p.way = p.blend == SDL_BLENDMODE_NONE ? Plan::Way::Copy : Plan::Way::Blend;
        return true;
    }
    // SDL_RenderCopyEx turns about the middle of the rectangle it is given, cut to whole pixels.
    if (p.blend == SDL_BLENDMODE_NONE || QuarterTurns(q.angle)) return true;
    p.way = Plan::Way::Turned;
    p.turn.angle = q.angle;
    p.turn.center = {q.dst.w / 2.0f, q.dst.h / 2.0f};
    p.turn.flipX = (q.flip & SDL_FLIP_HORIZONTAL) != 0;
    p.turn.flipY = (q.flip & SDL_FLIP_VERTICAL) != 0;
    p.rect = {static_cast<int>(q.dst.x), static_cast<int>(q.dst.y), t.w, t.h};
    p.bounds = blit::TurnedBounds(p.rect, p.turn);
    return true;
}

bool SdlRenderer::PlanText(const engine::DrawItem& item, const Letterbox& box, Plan& p) {
    const engine::Text& text = *item.text;
    if (text.text.empty() || !(text.fontSize > 0)) return false;
    const float unitsToPx = item.toScreen.Scale().y * box.scale;
    float fontSize = text.fontSize;
    const Texture* t = nullptr;
    engine::Vec2 size;
    // A text that must fit its box is measured as rendered and drawn smaller until it does; the
    // glyphs do not shrink in proportion to the pixel size, hence a few tries.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const float desired = fontSize * unitsToPx;
        if (!(desired >= 1.f)) return false;
        const int px =
            static_cast<int>(std::lround(std::min(desired, static_cast<float>(kMaxFontPx))));
        t = TextTexture(text, px);
        if (!t) return false;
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
    Quad& q = p.quad;
    if (!MakeQuad(item, box, {x, y}, size, true, q)) return false;
    p.color = ToSdl(item.color);
    p.tex = t->tex;
    p.blend = SDL_BLENDMODE_BLEND;
    p.bounds = AroundQuad(q.p);
    // SDL copies 1:1 only what the rectangle it is given, cut to whole pixels, matches.
    const SDL_Rect at{static_cast<int>(q.dst.x), static_cast<int>(q.dst.y),
                      static_cast<int>(q.dst.w), static_cast<int>(q.dst.h)};
    if (!software_ || !t->texels || at.w != t->w || at.h != t->h) return true;
    p.rect = at;
    p.source = {t->texels, t->pitch, t->w, t->h};
    p.sourceId = t->id;
    if (q.angle == 0 && q.flip == SDL_FLIP_NONE) {
        p.way = Plan::Way::Modulated;
        p.bounds = at;
        return true;
    }
    if (QuarterTurns(q.angle)) return true;
    p.way = Plan::Way::Turned;
    p.turn.angle = q.angle;
    p.turn.center = {q.dst.w / 2.0f, q.dst.h / 2.0f};
    p.turn.flipX = (q.flip & SDL_FLIP_HORIZONTAL) != 0;
    p.turn.flipY = (q.flip & SDL_FLIP_VERTICAL) != 0;
    p.bounds = blit::TurnedBounds(p.rect, p.turn);
    return true;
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
                const ImageLibrary* img = Image();
                SDL_Surface* probe = rw && img ? img->LoadSizedSVG_RW(rw, 0, 0) : nullptr;
                if (rw) SDL_RWclose(rw);
                if (probe)
                    src.native = {static_cast<float>(probe->w), static_cast<float>(probe->h)};
                SDL_FreeSurface(probe);
            }
            src.failed = src.failed || !(src.native.x > 0 && src.native.y > 0);
        } else {
            std::string problem;
            const ImageLibrary* img = Image(&problem);
            if (!img) engine::Log::Error(problem);
            SDL_Surface* surface = img ? img->Load(key.c_str()) : nullptr;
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
        std::string problem;
        const ImageLibrary* img = Image(&problem);
        if (!img) engine::Log::Error(problem);
        SDL_Surface* s = rw && img ? img->LoadSizedSVG_RW(rw, lw, lh) : nullptr;
        if (rw) SDL_RWclose(rw);
        return s;
    };
    const std::string key = raster_cache::PictureKey(src.bytes, w, h);
    SDL_Surface* s = raster_cache::Load(rasterDir_, key);
    if (s) {
        ++stats_.fromCache;
        return Fit(s, pictureFormat_, w, h);
    }
    const std::string sized = SvgAtSize(src.bytes, w, h);
    if (!sized.empty()) s = load(sized, w, h);
    if (!s) {
        // A root element we cannot resize: drawn at its own proportion and stretched.
        const bool wide = src.native.x >= src.native.y;
        const int side = std::max(w, h);
        s = load(src.bytes, wide ? side : 0, wide ? 0 : side);
    }
    // Kept in the window's usual texel order, which the desktop then draws with unconverted.
    if (s && !recordDir_.empty())
        if (SDL_Surface* kept = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0)) {
            raster_cache::Store(recordDir_, key, *kept);
            SDL_FreeSurface(kept);
        }
    if (s) ++stats_.rasterised;
    return Fit(s, pictureFormat_, w, h);
}

SDL_Texture* SdlRenderer::UploadSoftware(SDL_Surface* surface, Texture& t) {
    // Streaming, so that its texels can be read: a software texture's texels are its own memory,
    // which locking hands out as it is and which stays where it is while the texture lives.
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
    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(tex, nullptr, &texels, &pitch) == 0) {
        t.texels = static_cast<const Uint32*>(texels);
        t.pitch = pitch / 4;
        SDL_UnlockTexture(tex);
    }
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
        t.tex = software_ ? UploadSoftware(surface, t) : MakeTexture(renderer_, surface);
        t.id = nextId_++;
    }
    rasterSpentMs_ += MillisecondsSince(start);
    src.wantedAt.erase(size);
    if (!t.tex) {
        // Out of texture memory or a broken document: not worth retrying every frame.
        src.failed = true;
        engine::Log::Error(std::string("cannot rasterise picture: ") + SDL_GetError());
        return nullptr;
    }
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
    if (!r.plain.texels) return nullptr;
    Tint tint;
    const blit::Source plain{r.plain.texels, r.plain.pitch, r.plain.w, r.plain.h};
    blit::MultiplyTint(plain, color, blit::Layout::Of(*pictureLayout_, true), tint.texels);
    ++stats_.tinted;
    pictureTexels_ += tint.texels.size();
    tint.lastUsed = frame_;
    tint.id = nextId_++;
    return &(r.tinted[key] = std::move(tint));
}

SDL_Surface* SdlRenderer::DirectTarget() {
    if (!options_.drawDirect || SDL_GetRenderTarget(renderer_)) return nullptr;
    SDL_Surface* s = options_.targetSurface;
    if (!s)
        if (SDL_Window* window = SDL_RenderGetWindow(renderer_)) s = SDL_GetWindowSurface(window);
    const SDL_PixelFormat& f = *pictureLayout_;
    if (!s || s->format->BytesPerPixel != 4 || s->format->Rmask != f.Rmask ||
        s->format->Gmask != f.Gmask || s->format->Bmask != f.Bmask)
        return nullptr;
    return s;
}

std::uint64_t SdlRenderer::FontHash(bool bold) {
    const int i = bold ? 1 : 0;
    if (!fontHash_[i]) {
        std::string bytes;
        ReadWholeFile(options_.fontDir + "/" + (bold ? kBoldFontFile : kRegularFontFile), bytes);
        fontHash_[i] = raster_cache::Hash(bytes);
    }
    return *fontHash_[i];
}

TTF_Font* SdlRenderer::Font(bool bold) {
    const int i = bold ? 1 : 0;
    if (fonts_[i]) return fonts_[i];
    if (!fontFailed_[i]) {
        const std::string file = options_.fontDir + "/" + (bold ? kBoldFontFile : kRegularFontFile);
        std::string problem;
        const TtfLibrary* ttf = options_.fontDir.empty() ? nullptr : Ttf(&problem);
        fonts_[i] = ttf ? ttf->OpenFont(file.c_str(), 32) : nullptr;
        if (ttf && !fonts_[i]) problem = TTF_GetError();
        if (!fonts_[i]) {
            fontFailed_[i] = true;
            // Without fonts no text shows at all: players must see why, log on or off.
            if (options_.fontDir.empty())
                std::fprintf(stderr, "error: no font folder is set: texts show nothing\n");
            else
                std::fprintf(stderr, "error: cannot open font %s: %s\n", file.c_str(),
                             problem.c_str());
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
    // A cached raster needs no font: SDL2_ttf loads with the first text that is not cached.
    const std::string cached =
        raster_cache::TextKey(FontHash(text.bold), text.text, px, text.bold, std::get<3>(key));
    SDL_Surface* surface = raster_cache::Load(rasterDir_, cached);
    if (surface) {
        ++stats_.fromCache;
    } else {
        TTF_Font* font = Font(text.bold);
        if (!font) return nullptr;
        const TtfLibrary& ttf = *Ttf();  // the font opened
        if (ttf.SetFontSize(font, px) == 0) {
            const SDL_Color white{255, 255, 255, 255};
            if (multiline) {
                ttf.SetFontWrappedAlign(font, WrappedAlign(text.alignment));
                surface = ttf.RenderUTF8_Blended_Wrapped(font, text.text.c_str(), white, 0);
            } else {
                surface = ttf.RenderUTF8_Blended(font, text.text.c_str(), white);
            }
        }
        if (surface && !recordDir_.empty()) raster_cache::Store(recordDir_, cached, *surface);
    }

    Texture t;
    t.lastUsed = frame_;
    if (surface) {
        t.w = surface->w;
        t.h = surface->h;
    }
    // Too wide for a texture or not renderable: remembered as nothing to draw. A software
    // renderer keeps it in the pictures' format, to draw it itself.
    if (software_ && surface) {
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, pictureFormat_, 0);
        SDL_FreeSurface(surface);
        t.tex = converted ? UploadSoftware(converted, t) : nullptr;
    } else {
        t.tex = MakeTexture(renderer_, surface);
    }
    t.id = nextId_++;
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
