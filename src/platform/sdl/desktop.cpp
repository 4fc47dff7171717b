#include "platform/sdl/desktop.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/log.h"
#include "platform/host/host_session.h"
#include "platform/posix/stop_signals.h"
#include "platform/sdl/png_rgba.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_libraries.h"
#include "platform/sdl/sdl_renderer.h"

namespace platform {

DesktopPlatform::DesktopPlatform(std::shared_ptr<engine::MainThreadQueue> queue)
    : http_(std::move(queue)) {
    http_.Hold();
}
DesktopPlatform::~DesktopPlatform() = default;

void DesktopPlatform::OpenAudio() {
    if (!audio_) audio_ = std::make_unique<SdlAudio>();
}

void DesktopPlatform::FirstFrameShown() {
    OpenAudio();
    http_.Start();
}

void DesktopPlatform::PlaySound(const engine::AudioClip& clip, float volume) {
    OpenAudio();
    audio_->PlaySound(clip, volume);
}

void DesktopPlatform::PlayMusic(const engine::AudioClip& clip, bool loop, float volume) {
    OpenAudio();
    audio_->PlayMusic(clip, loop, volume);
}

void DesktopPlatform::StopMusic() {
    if (audio_) audio_->StopMusic();
}

void DesktopPlatform::OpenURL(const std::string& url) {
    if (!url.empty() && SDL_OpenURL(url.c_str()) != 0)
        engine::Log::Error("cannot open " + url + ": " + SDL_GetError());
}

void DesktopPlatform::SetNeverSleep(bool on) {
    if (on)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

bool ShowErrorBox(const std::string& title, const std::string& message) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), message.c_str(),
                                    nullptr) == 0;
}

bool ShowInfoBox(const std::string& title, const std::string& message) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), message.c_str(),
                                    nullptr) == 0;
}

engine::Vec2 WindowToScreen(int screenW, int screenH, int windowW, int windowH, engine::Vec2 p) {
    return OutputToLogical(FitLetterbox(screenW, screenH, windowW, windowH), p);
}

namespace {

constexpr double kRasterBudgetMs = 4.0;

// Shrinks w x h to fit the usable area of the display, keeping its proportion.
void FitToDisplay(int& w, int& h) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    // Room for the window's frame and title bar.
    const double maxW = usable.w * 0.95, maxH = usable.h * 0.9;
    const double k = std::min({1.0, maxW / w, maxH / h});
    w = std::max(1, static_cast<int>(std::floor(w * k)));
    h = std::max(1, static_cast<int>(std::floor(h * k)));
}

// What the OpenGL behind a renderer calls itself; empty when there is none.
std::string GlRendererName(SDL_Renderer* r) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) != 0 || !info.name ||
        std::string(info.name).rfind("opengl", 0) != 0)
        return {};
    // The renderer's context is the current one.
    using GetString = const GLubyte*(APIENTRY*)(GLenum);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const GLubyte* name = get ? get(GL_RENDERER) : nullptr;
    return name ? reinterpret_cast<const char*>(name) : std::string();
}

bool RasterisesOnTheCpu(const std::string& gl) {
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SWR",
                             "GDI Generic", "Apple Software Renderer"})
        if (gl.find(soft) != std::string::npos) return true;
    return false;
}

// No GPU device at all: whatever OpenGL there is rasterises on the CPU. Only Linux tells.
bool WithoutGpu() {
#if defined(__linux__)
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0) return false;
    }
    return true;
#else
    return false;
#endif
}

// The game's own icon is a plain PNG: read without loading SDL2_image, which anything else needs.
SDL_Surface* LoadIcon(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (SDL_Surface* icon = DecodePlainPng(bytes.str())) return icon;
    const ImageLibrary* img = Image();
    return img ? img->Load(file.c_str()) : nullptr;
}

SDL_Renderer* CreateSoftwareRenderer(SDL_Window* window) {
    // Straight to the display: SDL would otherwise put the window's pixels through a texture of
    // an accelerated renderer, which is the CPU rasteriser again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

// An OpenGL that draws on the CPU does what SDL's own software renderer does, with far more
// memory and start-up time: that one is used instead, unless a renderer is asked for by name.
SDL_Renderer* CreateRenderer(SDL_Window* window) {
    const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool named = chosen && *chosen;
    if (named && std::string(chosen) == "software") return CreateSoftwareRenderer(window);
    if (!named && WithoutGpu())
        if (SDL_Renderer* r = CreateSoftwareRenderer(window)) return r;
    const Uint32 tries[] = {SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC,
                            SDL_RENDERER_ACCELERATED};
    for (Uint32 flags : tries) {
        SDL_Renderer* r = SDL_CreateRenderer(window, -1, flags);
        if (!r) continue;
        if (named || !RasterisesOnTheCpu(GlRendererName(r))) return r;
        SDL_DestroyRenderer(r);
        if (SDL_Renderer* software = CreateSoftwareRenderer(window)) return software;
        return SDL_CreateRenderer(window, -1, flags);
    }
    return CreateSoftwareRenderer(window);
}

// With PLENOR_DESKTOP_TRACE set, the loop tells stderr when the first frame is on screen (as
// Unix time in nanoseconds, for scripts that started the clock themselves) and, once a second
// and at the end, how many frames it ran and put on screen.
class Trace {
  public:
    Trace() {
        const char* v = std::getenv("PLENOR_DESKTOP_TRACE");
        on_ = v && *v;
    }
    void Renderer(SDL_Renderer* r) const {
        SDL_RendererInfo info;
        if (!on_ || SDL_GetRendererInfo(r, &info) != 0) return;
        const std::string gl = GlRendererName(r);
        std::fprintf(stderr, "plenor-trace renderer %s%s%s\n", info.name, gl.empty() ? "" : " ",
                     gl.c_str());
    }
    void FirstFrame() const {
        if (!on_) return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        std::fprintf(stderr, "plenor-trace first-frame-unix-ns %lld\n", static_cast<long long>(ns));
    }
    void Frame(double now, long frames, long presented) {
        if (!on_) return;
        if (since_ < 0) since_ = now;
        if (now - since_ < 1) return;
        std::fprintf(stderr, "plenor-trace second frames %ld presented %ld\n", frames - frames_,
                     presented - presented_);
        since_ = now;
        frames_ = frames;
        presented_ = presented;
    }
    void End(long frames, long presented) const {
        if (on_)
            std::fprintf(stderr, "plenor-trace end frames %ld presented %ld\n", frames, presented);
    }

  private:
    bool on_ = false;
    double since_ = -1;
    long frames_ = 0, presented_ = 0;
};

class DesktopLoop {
  public:
    DesktopLoop(engine::Runtime& rt, const DesktopOptions& options, SDL_Window* window,
                SDL_Renderer* renderer, DesktopPlatform& platform)
        : rt_(rt),
          options_(options),
          window_(window),
          renderer_(renderer),
          platform_(platform),
          session_(rt),
          painter_(renderer, PainterOptions()) {
        SDL_RendererInfo info;
        vsync_ = SDL_GetRendererInfo(renderer, &info) == 0 &&
                 (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    }

    void Run() {
        trace_.Renderer(renderer_);
        // Work posted from other threads wakes the loop from its sleep.
        rt_.mainQueue()->SetWakeUp([] {
            SDL_Event e{};
            e.type = SDL_USEREVENT;
            SDL_PushEvent(&e);
        });
        double deadline = Now();
        double idleFor = 0;
        while (true) {
            WaitForEvents(idleFor);
            if (closed_ || Quitting()) break;
            const double start = Now();
            if (idleFor > 0) deadline = start;
            const double period = session_.Period();
            session_.Frame(start, idleFor);
            ++frames_;
            if (Quitting()) break;
            const bool shown = !minimized_ && Present();
            Report();
            trace_.Frame(Now(), frames_, presented_);

            // What changed on screen may go on changing (components move things in their own
            // updates); otherwise the game says when it has work again.
            idleFor = session_.SleepAfterFrame(shown || (!minimized_ && painter_.drewStandIns()),
                                               options_.longestSleep);
            if (idleFor > 0) {
                ++sleeps_;
                lastSleep_ = idleFor;
                Report();
                continue;
            }

            // Vsync normally paces the loop; the limiter keeps it from running ahead of the
            // target without vsync or on a display that refreshes faster. Deadlines are
            // absolute so that whole-millisecond sleeps average out to the period.
            const double now = Now();
            deadline += period;
            const bool vsyncPaced = vsync_ && shown && now - start >= period * 0.9;
            if (vsyncPaced || deadline < now - period) deadline = now;
            if (deadline - now >= 0.001) SDL_Delay(static_cast<Uint32>((deadline - now) * 1000));
        }
        rt_.mainQueue()->SetWakeUp(nullptr);
        posix::WakeOnStopSignal(nullptr);
        Report();
        trace_.End(frames_, presented_);
        session_.End();
    }

  private:
    enum class Source { None, Mouse, Finger };

    static SdlRenderer::Options PainterOptions() {
        SdlRenderer::Options o;
        o.rasterBudgetMs = kRasterBudgetMs;
        return o;
    }

    static double Now() {
        return static_cast<double>(SDL_GetPerformanceCounter()) /
               static_cast<double>(SDL_GetPerformanceFrequency());
    }

    bool Quitting() const {
        return rt_.quitRequested() || platform_.quitRequested() || posix::StopSignal() != 0;
    }

    engine::Vec2 FromWindow(float x, float y) const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return WindowToScreen(rt_.screenWidth(), rt_.screenHeight(), w, h, {x, y});
    }

    engine::Vec2 FromFinger(float nx, float ny) const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return FromWindow(nx * w, ny * h);
    }

    // What holds the pointer; the session lets it go on its own (focus lost, a pause).
    Source Holder() const { return session_.pointerHeld() ? source_ : Source::None; }

    void Down(Source s, engine::Vec2 p) {
        source_ = s;
        session_.PointerDown(p);
    }

    void Report() const {
        if (options_.stats) *options_.stats = {frames_, presented_, sleeps_, lastSleep_};
    }

    // Up to `seconds` (infinite: until one comes) for the first event when there is none yet,
    // then whatever else came.
    void WaitForEvents(double seconds) {
        SDL_Event e;
        if (std::isinf(seconds)) {
            if (SDL_WaitEvent(&e)) Handle(e);
            if (closed_) return;
        } else if (seconds > 0) {
            const double ms = std::ceil(std::min(seconds, 1e6) * 1000);
            if (SDL_WaitEventTimeout(&e, static_cast<int>(ms))) Handle(e);
            if (closed_) return;
        }
        SDL_Event next;
        while (SDL_PollEvent(&next)) {
            Handle(next);
            if (closed_) return;
        }
    }

    void Handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                closed_ = true;
                break;
            case SDL_APP_WILLENTERBACKGROUND:
                session_.SetPaused(true);
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                session_.SetPaused(false);
                break;
            case SDL_WINDOWEVENT:
                HandleWindow(e.window);
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                stale_ = true;
                break;
            case SDL_KEYDOWN:
                HandleKey(e.key);
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                    break;
                if (Holder() == Source::None)
                    Down(Source::Mouse, FromWindow(e.button.x, e.button.y));
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID || Holder() == Source::Finger) break;
                session_.PointerMove(FromWindow(e.motion.x, e.motion.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                    break;
                if (Holder() == Source::Mouse)
                    session_.PointerUp(FromWindow(e.button.x, e.button.y));
                break;
            case SDL_FINGERDOWN:
                if (!DirectTouch(e.tfinger) || Holder() != Source::None) break;
                finger_ = e.tfinger.fingerId;
                Down(Source::Finger, FromFinger(e.tfinger.x, e.tfinger.y));
                break;
            case SDL_FINGERMOTION:
                if (Holder() == Source::Finger && e.tfinger.fingerId == finger_)
                    session_.PointerMove(FromFinger(e.tfinger.x, e.tfinger.y));
                break;
            case SDL_FINGERUP:
                if (Holder() == Source::Finger && e.tfinger.fingerId == finger_)
                    session_.PointerUp(FromFinger(e.tfinger.x, e.tfinger.y));
                break;
            default:
                break;
        }
    }

    void HandleKey(const SDL_KeyboardEvent& k) {
        if (k.keysym.sym == SDLK_F11) {
            if (k.repeat) return;
            const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            return;
        }
        const std::optional<engine::Key> key = engine::KeyFromName(SDL_GetKeyName(k.keysym.sym));
        if (!key) return;
        // A held arrow or Tab walks on; any other key acts once per press.
        const bool walks = *key == engine::Key::Left || *key == engine::Key::Right ||
                           *key == engine::Key::Up || *key == engine::Key::Down ||
                           *key == engine::Key::Tab;
        if (k.repeat && !walks) return;
        session_.Key({*key, (k.keysym.mod & KMOD_SHIFT) != 0});
    }

    // Touchpads move the mouse as well; only a touch screen is a finger.
    static bool DirectTouch(const SDL_TouchFingerEvent& f) {
        const SDL_TouchDeviceType type = SDL_GetTouchDeviceType(f.touchId);
        return type == SDL_TOUCH_DEVICE_DIRECT || type == SDL_TOUCH_DEVICE_INVALID;
    }

    void HandleWindow(const SDL_WindowEvent& w) {
        switch (w.event) {
            // Not shown/hidden: creating a renderer may recreate the window, which hides and
            // shows it.
            case SDL_WINDOWEVENT_MINIMIZED:
                minimized_ = true;
                session_.SetPaused(true);
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                minimized_ = false;
                stale_ = true;
                session_.SetPaused(false);
                break;
            // The window's contents may be gone: drawn again whether or not the game changed.
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                stale_ = true;
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                session_.FocusLost();
                break;
            case SDL_WINDOWEVENT_CLOSE:
                closed_ = true;
                break;
            default:
                break;
        }
    }

    // Puts the frame on screen unless it shows what is there already; true when it did.
    bool Present() {
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return false;
        const engine::DrawList list = rt_.BuildDrawList();
        const std::uint64_t look = list.Fingerprint();
        if (presented_ > 0 && !stale_ && look == shownLook_ && w == shownW_ && h == shownH_ &&
            !painter_.drewStandIns())
            return false;
        if (stale_) painter_.Invalidate();
        Render(list, w, h);
        shownLook_ = look;
        shownW_ = w;
        shownH_ = h;
        stale_ = false;
        if (++presented_ == 1) {
            trace_.FirstFrame();
            platform_.FirstFrameShown();
            // A stop signal interrupts no wait of SDL's: a thread of its own wakes the loop.
            posix::WakeOnStopSignal([] {
                SDL_Event e{};
                e.type = SDL_USEREVENT;
                SDL_PushEvent(&e);
            });
        }
        return true;
    }

    void Render(const engine::DrawList& list, int w, int h) {
        const auto channel = [](float v) {
            return static_cast<Uint8>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
        };
        const engine::Color& c = options_.backdrop;
        painter_.DrawFrame(list, FitLetterbox(rt_.screenWidth(), rt_.screenHeight(), w, h),
                           {channel(c.r), channel(c.g), channel(c.b), 255});
        if (!painter_.software()) {
            SDL_RenderPresent(renderer_);
            return;
        }
        // The software renderer draws into the window's own surface: only what changed goes to
        // the display.
        const std::vector<SDL_Rect>& changed = painter_.changed();
        if (!changed.empty())
            SDL_UpdateWindowSurfaceRects(window_, changed.data(), static_cast<int>(changed.size()));
    }

    engine::Runtime& rt_;
    const DesktopOptions& options_;
    SDL_Window* window_;
    SDL_Renderer* renderer_;
    DesktopPlatform& platform_;
    HostSession session_;
    SdlRenderer painter_;
    bool vsync_ = false;
    bool closed_ = false;
    bool minimized_ = false;
    bool stale_ = false;  // what is on screen must be drawn again
    std::uint64_t shownLook_ = 0;
    int shownW_ = 0, shownH_ = 0;
    long frames_ = 0, presented_ = 0, sleeps_ = 0;
    double lastSleep_ = 0;
    Trace trace_;
    Source source_ = Source::None;
    SDL_FingerID finger_ = 0;
};

}  // namespace

int RunDesktop(engine::Runtime& rt, const DesktopOptions& options) {
    const bool sized = options.width > 0 && options.height > 0;
    if (sized) {
        const ScreenSize screen = PortraitScreen(options.width, options.height);
        if (screen.w != rt.screenWidth() || screen.h != rt.screenHeight())
            rt.SetScreenSize(screen.w, screen.h);
    }

    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    // The first click on an inactive window is a move in the game, not just a focus change.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Stop signals are the game's own (they save, then end the process as the signal would).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, options.title.c_str());
    // SDL 2.26 takes the window's class from these variables alone; one the player set wins.
    if (!options.appId.empty()) {
        SDL_setenv("SDL_VIDEO_X11_WMCLASS", options.appId.c_str(), 0);
        SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.appId.c_str(), 0);
    }
    std::string error;
    if (!EnsureSdlLibraries(&error) || SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        if (error.empty()) error = SDL_GetError();
        std::fprintf(stderr, "error: cannot start the video system: %s\n", error.c_str());
        return 1;
    }

    int w = sized ? options.width : rt.screenWidth();
    int h = sized ? options.height : rt.screenHeight();
    FitToDisplay(w, h);
    SDL_Window* window =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                         h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        std::fprintf(stderr, "error: cannot open a window: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 1;
    }
    if (!options.iconFile.empty()) {
        if (SDL_Surface* icon = LoadIcon(options.iconFile)) {
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
        } else {
            engine::Log::Error("cannot read the window's icon " + options.iconFile + ": " +
                               SDL_GetError());
        }
    }
    SDL_Renderer* renderer = CreateRenderer(window);
    if (!renderer) {
        std::fprintf(stderr, "error: cannot create a renderer: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 1;
    }

    if (auto* own = dynamic_cast<DesktopPlatform*>(&rt.platform())) {
        own->SetNeverSleep(rt.neverSleep());
        DesktopLoop(rt, options, window, renderer, *own).Run();
    } else {
        engine::Platform* previous = &rt.platform();
        DesktopPlatform platform(rt.mainQueue());
        rt.SetPlatform(&platform);
        platform.SetNeverSleep(rt.neverSleep());
        DesktopLoop(rt, options, window, renderer, platform).Run();
        rt.SetPlatform(previous);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return 0;
}

}  // namespace platform
