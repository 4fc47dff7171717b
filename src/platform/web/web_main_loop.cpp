#include "platform/web/web_main_loop.h"

#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "platform/web/web_js.h"

namespace platform {

namespace {

class JsPage final : public Page {
public:
    void Draw(const std::vector<float>& numbers, const std::string& texts) override {
        standIns_ = plenor_js_draw(numbers.data(), static_cast<int>(numbers.size()), texts.data(),
                                   static_cast<int>(texts.size())) != 0;
    }
    bool DrewStandIns() const override { return standIns_; }
    void LoadPicture(const BrowserRenderer::Picture& picture) override {
        plenor_js_load_picture(picture.id, picture.file.c_str());
    }
    void Ended() override { plenor_js_ended(); }

private:
    bool standIns_ = false;
};

// The page lives as long as the tab; so do these.
struct PageState {
    std::function<WebGame(const PageStart&)> start;
    WebGame game;
    JsPage page;
    std::unique_ptr<BrowserSession> session;
    std::string answer;
};

PageState& State() {
    static PageState* state = new PageState();
    return *state;
}

BrowserSession* Session() { return State().session.get(); }

// The page's animation frame or wake-up: -1 once the game has ended, else the seconds the page
// may sleep (0: the next animation frame).
double Tick(double nowMs) {
    BrowserSession* s = Session();
    if (!s) return -1;
    try {
        if (!s->Frame(nowMs / 1000.0)) return -1;
    } catch (const std::exception& e) {
        // The game's own errors end the frame, not the page: the next frame goes on.
        std::fprintf(stderr, "error: %s\n", e.what());
        return 0;
    }
    return s->SleepFor();
}

std::string Layout() {
    BrowserSession* s = Session();
    if (!s) return "null";
    const Letterbox& b = s->box();
    return nlohmann::json{{"scale", b.scale},        {"offsetX", b.offsetX},
                          {"offsetY", b.offsetY},    {"screenW", b.logicalW},
                          {"screenH", b.logicalH}}
        .dump();
}

}  // namespace

void RunWebPage(std::function<WebGame(const PageStart&)> start) {
    State().start = std::move(start);
    plenor_js_start();
}

}  // namespace platform

using platform::BrowserSession;
using platform::Session;
using platform::State;

extern "C" {

// `settings`: 0 none published, 1 published (its text), 2 not known.
EMSCRIPTEN_KEEPALIVE void plenor_start(int settings, const char* text) {
    auto& state = State();
    if (state.session || !state.start) return;
    platform::PageStart page;
    plenor_js_canvas_size(&page.canvasW, &page.canvasH);
    page.settings = settings == 0   ? platform::PageStart::Settings::Absent
                    : settings == 1 ? platform::PageStart::Settings::Present
                                    : platform::PageStart::Settings::Unknown;
    if (text) page.settingsText = text;
    state.game = state.start(page);
    if (!state.game.runtime) return;
    state.game.runtime->SetReducedMotion(plenor_js_reduced_motion() != 0);
    state.game.session.refitScreen = true;
    state.session =
        std::make_unique<BrowserSession>(*state.game.runtime, state.page, state.game.session);
    state.session->Resize(page.canvasW, page.canvasH);
    // Work posted while the page sleeps (a fetch's answer) wakes it.
    state.game.runtime->mainQueue()->SetWakeUp([] { plenor_js_wake(); });
    plenor_js_started();
}

EMSCRIPTEN_KEEPALIVE double plenor_frame(double nowMs) { return platform::Tick(nowMs); }

// Another tab takes the game: this one saves and stops for good.
EMSCRIPTEN_KEEPALIVE void plenor_stop() {
    if (auto* s = Session()) s->Stop();
    plenor_js_stopped();
}

// The canvas lost its pixels (a lost context, a restored page): the next frame draws whole.
EMSCRIPTEN_KEEPALIVE void plenor_invalidate() {
    if (auto* s = Session()) s->Invalidate();
}

EMSCRIPTEN_KEEPALIVE void plenor_reduced_motion(int on) {
    if (auto& g = State().game; g.runtime) g.runtime->SetReducedMotion(on != 0);
    plenor_js_wake();  // held decorations go on
}

EMSCRIPTEN_KEEPALIVE void plenor_resize(int w, int h) {
    if (auto* s = Session()) s->Resize(w, h);
    plenor_js_wake();
}

EMSCRIPTEN_KEEPALIVE void plenor_pointer(int action, float x, float y) {
    if (auto* s = Session())
        s->Pointer(action == 0   ? BrowserSession::PointerAction::Down
                   : action == 1 ? BrowserSession::PointerAction::Move
                                 : BrowserSession::PointerAction::Up,
                   x, y);
    plenor_js_wake();
}

EMSCRIPTEN_KEEPALIVE void plenor_pointer_release() {
    if (auto* s = Session()) s->ReleasePointer();
    plenor_js_wake();
}

// `name`: the key as the engine names it (the page maps the browser's names), `shift` 0 or 1.
EMSCRIPTEN_KEEPALIVE void plenor_key(const char* name, int shift) {
    auto* s = Session();
    if (!s || !name) return;
    if (auto key = engine::KeyFromName(name)) s->Key({*key, shift != 0});
    plenor_js_wake();
}

EMSCRIPTEN_KEEPALIVE void plenor_visibility(int hidden) {
    if (auto* s = Session()) s->Visibility(hidden != 0);
    plenor_js_wake();
}

EMSCRIPTEN_KEEPALIVE void plenor_pagehide() {
    if (auto* s = Session()) s->PageHide();
}

EMSCRIPTEN_KEEPALIVE void plenor_background() {
    if (auto* s = Session()) s->Background();
}

EMSCRIPTEN_KEEPALIVE void plenor_pageshow(int persisted) {
    if (auto* s = Session()) s->PageShow(persisted != 0);
    plenor_js_wake();
}

// JSON, valid until the next question.
EMSCRIPTEN_KEEPALIVE const char* plenor_query(const char* name, const char* argument) {
    auto& state = State();
    const std::string n = name ? name : "";
    try {
        if (n == "layout") {
            state.answer = platform::Layout();
        } else if (n == "work" && state.game.runtime) {
            // Why the page does not sleep: what the game has due.
            engine::Runtime& rt = *state.game.runtime;
            const double until = rt.SecondsUntilWork();
            state.answer = nlohmann::json{{"secondsUntilWork", std::isfinite(until) ? until : -1},
                                          {"tweens", rt.tweens().ActiveCount()},
                                          {"moving", rt.tweens().MovingCount()},
                                          {"posted", rt.mainQueue()->Pending()}}
                               .dump();
        } else if (auto it = state.game.queries.find(n); it != state.game.queries.end()) {
            state.answer = it->second(argument ? argument : "");
        } else {
            state.answer = "null";
        }
    } catch (const std::exception& e) {
        state.answer = nlohmann::json{{"error", e.what()}}.dump();
    }
    return state.answer.c_str();
}

}  // extern "C"
