#include "platform/web/browser_session.h"

#include <algorithm>

namespace platform {

BrowserSession::BrowserSession(engine::Runtime& rt, Page& page, SessionOptions options)
    : rt_(rt), page_(page), options_(std::move(options)) {
    Resize(rt.screenWidth(), rt.screenHeight());
}

void BrowserSession::Resize(int outputW, int outputH) {
    if (std::max(outputW, 1) != outputW_ || std::max(outputH, 1) != outputH_) Invalidate();
    outputW_ = std::max(outputW, 1);
    outputH_ = std::max(outputH, 1);
    if (options_.refitScreen) {
        const ScreenSize want = PortraitScreen(outputW_, outputH_);
        if (want.w != rt_.screenWidth() || want.h != rt_.screenHeight())
            rt_.SetScreenSize(want.w, want.h);
    }
    box_ = FitLetterbox(rt_.screenWidth(), rt_.screenHeight(), outputW_, outputH_);
}

void BrowserSession::FlushMove() {
    if (pendingMove_) rt_.PointerMove(*pendingMove_);
    pendingMove_.reset();
}

void BrowserSession::Pointer(PointerAction action, float x, float y) {
    if (ended_) return;
    const engine::Vec2 p = OutputToLogical(box_, {x, y});
    switch (action) {
        case PointerAction::Down:
            if (pointerDown_) return;
            FlushMove();
            pointerDown_ = true;
            rt_.PointerDown(p);
            break;
        case PointerAction::Move:
            pendingMove_ = p;
            break;
        case PointerAction::Up:
            if (!pointerDown_) return;
            FlushMove();
            pointerDown_ = false;
            rt_.PointerUp(p);
            break;
    }
    lastPointer_ = p;
}

void BrowserSession::ReleasePointer() {
    if (!pointerDown_ || ended_) return;
    FlushMove();
    pointerDown_ = false;
    rt_.PointerUp(lastPointer_);
}

void BrowserSession::Key(engine::KeyEvent key) {
    if (ended_) return;
    FlushMove();
    rt_.KeyDown(key);
}

void BrowserSession::SetPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    // A release that happens while the page is away never arrives: a held drag must not stick.
    if (paused) ReleasePointer();
    rt_.SendApplicationPause(paused);
}

void BrowserSession::SendQuit() {
    if (quitSent_) return;
    quitSent_ = true;
    rt_.SendApplicationQuit();
}

void BrowserSession::Visibility(bool hidden) {
    if (ended_) return;
    SetPaused(hidden);
}

void BrowserSession::PageHide() {
    if (ended_) return;
    SetPaused(true);
    SendQuit();
}

void BrowserSession::PageShow(bool persisted) {
    // Back from the back-forward cache: the same game goes on, and may be left again.
    if (!persisted || ended_) return;
    quitSent_ = false;
    SetPaused(false);
}

void BrowserSession::Invalidate() {
    stale_ = true;
    renderer_.Forget();
}

void BrowserSession::Stop() {
    if (ended_) return;
    SetPaused(true);
    SendQuit();
    ended_ = true;
}

void BrowserSession::Background() {
    if (ended_ || !paused_) return;
    // What a frame does first: results that came back (an upload's answer).
    rt_.mainQueue()->Drain();
    if (options_.background) options_.background();
}

bool BrowserSession::Frame(double now) {
    if (ended_) return false;
    const double period = 1.0 / std::clamp(rt_.targetFrameRate() > 0 ? rt_.targetFrameRate() : 60, 1, 1000);
    // A display faster than the target rate (120 Hz) skips frames; one a little faster (90 Hz)
    // runs at its own rate rather than at half of it.
    if (last_ >= 0 && now - last_ < period * 0.6) {
        drew_ = false;
        sleep_ = 0;
        return true;
    }
    // The cap is for stalls; a sleep the page was granted is game time that passed.
    const double dt = last_ < 0 ? period : std::clamp(now - last_, 0.0, kMaxFrameTime + sleep_);
    last_ = now;

    FlushMove();
    rt_.Frame(dt);
    if (rt_.quitRequested()) {
        SendQuit();
        ended_ = true;
        page_.Ended();
        return false;
    }
    // As the desktop: a frame that shows what the canvas shows is not drawn, and while nothing
    // is drawn and nothing is due the page sleeps.
    const engine::DrawList list = rt_.BuildDrawList();
    const std::uint64_t look = list.Fingerprint();
    const bool standIns = page_.DrewStandIns();
    drew_ = !shown_ || stale_ || look != shownLook_ || standIns;
    if (drew_) {
        if (standIns) renderer_.Forget();
        renderer_.Build(list, box_, outputW_, outputH_, options_.backdrop, true);
        for (const auto& picture : renderer_.TakeNewPictures()) page_.LoadPicture(picture);
        page_.Draw(renderer_.numbers(), renderer_.texts());
        shown_ = true;
        stale_ = false;
        shownLook_ = look;
    }
    const double work = rt_.SecondsUntilWork();
    const bool moving = drew_ || work <= 0 || page_.DrewStandIns();
    sleep_ = moving ? 0 : std::min(work, std::max(options_.longestSleep, 0.001));
    return true;
}

}  // namespace platform
