#pragma once
// The rules of a game's life that every host keeps the same, whether a window or a browser page:
// one pointer, pause and resume, the end, and the time each frame is given. A backend turns its
// own events into these calls, in game screen pixels.
#include <optional>

#include "engine/math.h"
#include "engine/runtime.h"

namespace platform {

class HostSession {
  public:
    // Longer gaps between frames are stalls (a debugger, a suspended machine), not game time.
    static constexpr double kMaxFrameTime = 1.0 / 3.0;

    explicit HostSession(engine::Runtime& rt) : rt_(rt) {}

    // One pointer at a time: a press while one is held, and a release without one, are ignored.
    // Moves are merged until the next press, release, key or frame: one hit test per frame.
    void PointerDown(engine::Vec2 p);
    void PointerMove(engine::Vec2 p);
    void PointerUp(engine::Vec2 p);
    // The host lost the pointer (the window or page lost focus): its release may never arrive,
    // so a held drag is let go where the pointer was last.
    void FocusLost();
    void Key(engine::KeyEvent key);

    // The application goes to the background or comes back; the game hears only changes.
    // Pausing lets a held drag go, as its release would arrive while away.
    void SetPaused(bool paused);
    // The game hears its quit once...
    void Quit();
    // ...until the host comes back from a quit it survived (a page restored from the browser's
    // back-forward cache), when the same game goes on and may quit again.
    void Reopen();
    // Quits, and the session takes no event after it.
    void End();

    // The frame rate the game asks for, within what a loop can keep.
    double Period() const;
    // Seconds since the last frame began; infinite before the first.
    double SinceFrame(double now) const;
    // Runs the frame beginning at `now` seconds of the host's clock. `slept`: how long the host
    // slept before it because the game had nothing due; that is game time, not a stall.
    void Frame(double now, double slept);
    // After a frame: 0 when the next frame should follow at the frame rate (the screen changed,
    // or the game has work now), else how long the host may sleep, at most `longestSleep`.
    // Input and posted work wake it sooner.
    double SleepAfterFrame(bool changing, double longestSleep) const;

    bool pointerHeld() const { return held_; }
    bool paused() const { return paused_; }
    bool ended() const { return ended_; }

  private:
    void FlushMove();

    engine::Runtime& rt_;
    bool held_ = false;
    bool paused_ = false;
    bool quitSent_ = false;
    bool ended_ = false;
    std::optional<double> lastFrame_;
    engine::Vec2 last_;
    std::optional<engine::Vec2> pendingMove_;
};

}  // namespace platform
