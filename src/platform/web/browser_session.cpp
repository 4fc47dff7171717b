#include "platform/web/browser_session.h"

#include <algorithm>

namespace platform {

BrowserSession::BrowserSession(engine::Runtime& rt, Page& page, SessionOptions options)
    : rt_(rt), page_(page), options_(std::move(options)), host_(rt) {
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

void BrowserSession::Pointer(PointerAction action, float x, float y) {
    const engine::Vec2 p = OutputToLogical(box_, {x, y});
    switch (action) {
        case PointerAction::Down:
            host_.PointerDown(p);
            break;
        case PointerAction::Move:
            host_.PointerMove(p);
            break;
        case PointerAction::Up:
            host_.PointerUp(p);
            break;
    }
}

void BrowserSession::ReleasePointer() { host_.FocusLost(); }

void BrowserSession::Key(engine::KeyEvent key) { host_.Key(key); }

void BrowserSession::Visibility(bool hidden) { host_.SetPaused(hidden); }

void BrowserSession::PageHide() {
    host_.SetPaused(true);
    host_.Quit();
}

void BrowserSession::PageShow(bool persisted) {
    // Back from the back-forward cache: the same game goes on, and may be left again.
    if (!persisted) return;
    host_.Reopen();
    host_.SetPaused(false);
}

void BrowserSession::Invalidate() {
    stale_ = true;
    renderer_.Forget();
}

void BrowserSession::Stop() {
    host_.SetPaused(true);
    host_.End();
}

void BrowserSession::Background() {
    if (host_.ended() || !host_.paused()) return;
    // What a frame does first: results that came back (an upload's answer).
    rt_.mainQueue()->Drain();
    if (options_.background) options_.background();
}

bool BrowserSession::Frame(double now) {
    if (host_.ended()) return false;
    // A display faster than the target rate (120 Hz) skips frames; one a little faster (90 Hz)
    // runs at its own rate rather than at half of it.
    if (host_.SinceFrame(now) < host_.Period() * 0.6) {
        drew_ = false;
        sleep_ = 0;
        return true;
    }
    host_.Frame(now, sleep_);
    if (rt_.quitRequested()) {
        host_.End();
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
    sleep_ = host_.SleepAfterFrame(drew_ || page_.DrewStandIns(), options_.longestSleep);
    return true;
}

}  // namespace platform
