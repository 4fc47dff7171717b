/*
 * Filters a host's events before they reach the runtime and works out each frame's length. Moves
 * wait in pendingMove_ and go out before the next press, release, key or frame, so the game sees
 * events in their real order. Once ended_ is set, events and frames are ignored.
 */
#include "platform/host/host_session.h"

#include <algorithm>
#include <limits>

namespace platform {

void HostSession::FlushMove() {
    if (pendingMove_) rt_.PointerMove(*pendingMove_);
    pendingMove_.reset();
}

void HostSession::PointerDown(engine::Vec2 p) {
    if (held_ || ended_) return;
    FlushMove();
    held_ = true;
    last_ = p;
    rt_.PointerDown(p);
}

void HostSession::PointerMove(engine::Vec2 p) {
    if (ended_) return;
    pendingMove_ = p;
    last_ = p;
}

void HostSession::PointerUp(engine::Vec2 p) {
    if (!held_ || ended_) return;
    FlushMove();
    held_ = false;
    last_ = p;
    rt_.PointerUp(p);
}

void HostSession::FocusLost() {
    // last_ includes a move still pending, which PointerUp sends first.
    if (held_) PointerUp(last_);
}

void HostSession::Key(engine::KeyEvent key) {
    if (ended_) return;
    FlushMove();
    rt_.KeyDown(key);
}

void HostSession::SetPaused(bool paused) {
    if (paused == paused_ || ended_) return;
    paused_ = paused;
    // The release goes out before the pause, while the game still counts as running.
    if (paused) FocusLost();
    rt_.SendApplicationPause(paused);
}

void HostSession::Quit() {
    if (quitSent_ || ended_) return;
    // Set before the call, so a Quit made from within it does nothing.
    quitSent_ = true;
    rt_.SendApplicationQuit();
}

void HostSession::Reopen() {
    if (!ended_) quitSent_ = false;
}

void HostSession::End() {
    // Must come before ended_ is set, or Quit would return without telling the game.
    Quit();
    ended_ = true;
}

double HostSession::Period() const {
    const int fps = rt_.targetFrameRate() > 0 ? rt_.targetFrameRate() : 60;
    return 1.0 / std::clamp(fps, 1, 1000);
}

double HostSession::SinceFrame(double now) const {
    return lastFrame_ ? now - *lastFrame_ : std::numeric_limits<double>::infinity();
}

void HostSession::Frame(double now, double slept) {
    // With the last frame at 10 s and now 12 s, dt is cut to 1/3 s; had the host slept 1.9 s of
    // that, the full 2 s would count. A clock that steps back gives 0.
    if (ended_) return;
    const double dt =
        lastFrame_ ? std::clamp(now - *lastFrame_, 0.0, kMaxFrameTime + slept) : Period();
    lastFrame_ = now;
    FlushMove();
    rt_.Frame(dt);
}

double HostSession::SleepAfterFrame(bool changing, double longestSleep) const {
    const double work = rt_.SecondsUntilWork();
    if (changing || work <= 0) return 0;
    // The floor of 1 ms keeps a longestSleep of 0 from being returned as 0, which means no sleep
    // at all.
    return std::min(work, std::max(longestSleep, 0.001));
}

}  // namespace platform
