#pragma once
// The game's life in a browser page: the canvas's size, the one pointer, the page's visibility
// and its unloading, and the frames the page's animation callback asks for. Plain C++: the page
// side (web_main_loop.cpp and the JS library) feeds it and draws what it builds.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "platform/host/host_session.h"
#include "platform/host/letterbox.h"
#include "platform/web/browser_renderer.h"

namespace platform {

// What the session needs of the page.
class Page {
  public:
    virtual ~Page() = default;
    virtual void Draw(const std::vector<float>& numbers, const std::string& texts) = 0;
    // The last Draw put a near size of some picture in place of one still being made: the
    // picture changes once it is there, though the game's does not.
    virtual bool DrewStandIns() const { return false; }
    virtual void LoadPicture(const BrowserRenderer::Picture& picture) = 0;
    // The game quit itself: a tab cannot close itself, so the page shows a way back in.
    virtual void Ended() = 0;
};

struct SessionOptions {
    engine::Color backdrop{0, 0, 0, 1};  // around the game's screen
    // The longest the page sleeps while nothing is due, as the desktop: what components only
    // count in their updates still gets its frames now and then.
    double longestSleep = 0.1;
    // A new canvas size of another proportion (a phone turned) gives the game a new screen,
    // PortraitScreen of it, rather than bars around the old one.
    bool refitScreen = false;
    // While the page is hidden, at each of Background's calls after the posted work: the game's
    // work between frames that must not wait for the page to show again (a reminder falling due).
    std::function<void()> background;
};

class BrowserSession {
  public:
    enum class PointerAction { Down, Move, Up };

    BrowserSession(engine::Runtime& rt, Page& page, SessionOptions options);

    // The canvas in device pixels; the game's screen keeps its size and is fitted into it.
    void Resize(int outputW, int outputH);
    // A pointer event at canvas pixel x, y (origin top left), the page's one pointer.
    void Pointer(PointerAction action, float x, float y);
    // The page lost the pointer (the window lost focus): a held drag must not stick.
    void ReleasePointer();
    // A key press of the page.
    void Key(engine::KeyEvent key);
    // The page is hidden (another tab, the home screen, a locked phone) or shown again.
    void Visibility(bool hidden);
    // The page is being unloaded or put in the back-forward cache; it may come back (shown).
    void PageHide();
    void PageShow(bool persisted);
    // While the page is hidden no frame runs; the page's timer calls this now and then so that
    // web results are taken in and the options' background work runs.
    void Background();
    // The page's animation frame (or a wake-up) at `now` seconds; false once the game has ended.
    // The frame is drawn only when its picture differs from what the canvas shows, and then
    // only where it does.
    bool Frame(double now);
    // After a frame: 0 when the next animation frame has work, else the seconds the page may
    // sleep (no animation frames) until the game has work; input and posted work come sooner.
    double SleepFor() const { return sleep_; }
    // Whether the last frame drew anything.
    bool drew() const { return drew_; }
    // The canvas lost what it showed: the next frame draws whole.
    void Invalidate();
    // Another tab takes the game over: it saves as leaving the page does, then ends, without
    // the page's Ended (the page says why itself).
    void Stop();

    bool ended() const { return host_.ended(); }
    const Letterbox& box() const { return box_; }

  private:
    engine::Runtime& rt_;
    Page& page_;
    SessionOptions options_;
    HostSession host_;
    BrowserRenderer renderer_;
    Letterbox box_;
    int outputW_ = 0, outputH_ = 0;
    bool drew_ = false;
    bool shown_ = false;
    bool stale_ = false;
    std::uint64_t shownLook_ = 0;
    double sleep_ = 0;
};

}  // namespace platform
