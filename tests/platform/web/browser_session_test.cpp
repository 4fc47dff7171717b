#include "platform/web/browser_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/events.h"
#include "engine/views.h"

namespace {

using Action = platform::BrowserSession::PointerAction;
using engine::Vec2;
using platform::SessionOptions;

class Probe : public engine::Component {
    ENGINE_COMPONENT(Probe)
  public:
    std::vector<std::string> heard;  // "pause", "resume", "quit"
    std::vector<double> deltas;
    std::function<void()> onUpdate;
    void Update() override {
        deltas.push_back(runtime().deltaTime());
        if (onUpdate) onUpdate();
    }
    void OnApplicationPause(bool paused) override { heard.push_back(paused ? "pause" : "resume"); }
    void OnApplicationQuit() override { heard.push_back("quit"); }
};

class FakePage : public platform::Page {
  public:
    void Draw(const std::vector<float>&, const std::string&) override { ++draws; }
    bool DrewStandIns() const override { return standIns; }
    void LoadPicture(const platform::BrowserRenderer::Picture&) override {}
    void Ended() override { ++ended; }
    int draws = 0, ended = 0;
    bool standIns = false;
};

// A 100 x 200 game whose whole screen takes the pointer, on a 300 x 200 canvas (landscape).
class BrowserSessionTest : public ::testing::Test {
  protected:
    BrowserSessionTest() : rt(100, 200) {
        auto* pad = rt.CreateObject("pad");
        pad->transform().SetPosition({50, 100, 0});
        pad->transform().SetSizeDelta({100, 200});
        pad->AddComponent<engine::Image>();
        auto* trigger = pad->AddComponent<engine::EventTrigger>();
        trigger->Add(engine::PointerEvent::Down,
                     [this](engine::PointerEventData& d) { downs.push_back(d.position); });
        trigger->Add(engine::PointerEvent::Up,
                     [this](engine::PointerEventData& d) { ups.push_back(d.position); });
        trigger->Add(engine::PointerEvent::Drag,
                     [this](engine::PointerEventData& d) { drags.push_back(d.position); });
        probe = pad->AddComponent<Probe>();
        session.Resize(300, 200);
    }

    engine::Runtime rt;
    Probe* probe;
    FakePage page;
    platform::BrowserSession session{rt, page, {}};
    std::vector<Vec2> downs, ups, drags;
};

TEST_F(BrowserSessionTest, HidingPausesShowingResumesLeavingQuits) {
    session.Visibility(true);
    session.Visibility(false);
    session.Visibility(true);  // a tab closed: hidden first, then the page goes
    session.PageHide();
    EXPECT_EQ(probe->heard, (std::vector<std::string>{"pause", "resume", "pause", "quit"}));
    probe->heard.clear();
    // Back from the back-forward cache: the game goes on and can be left again.
    session.PageShow(true);
    session.PageHide();
    EXPECT_EQ(probe->heard, (std::vector<std::string>{"resume", "pause", "quit"}));
    session.PageShow(false);  // a fresh load is another page
    EXPECT_EQ(probe->heard.size(), 3u);
}

TEST_F(BrowserSessionTest, AHiddenPageTakesResultsAndRunsItsBackgroundWorkButNoFrames) {
    int steps = 0;
    bool answered = false;
    SessionOptions options;
    options.background = [&] {
        EXPECT_TRUE(answered);  // the results first, as a frame takes them
        ++steps;
    };
    platform::BrowserSession hidden{rt, page, options};
    rt.Post([&answered] { answered = true; });
    hidden.Background();  // shown: the frames do it
    EXPECT_FALSE(answered);
    EXPECT_EQ(steps, 0);
    hidden.Visibility(true);
    hidden.Background();
    EXPECT_TRUE(answered);
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(probe->deltas.empty());
}

TEST_F(BrowserSessionTest, ThePointerMapsThroughTheBars) {
    session.Pointer(Action::Down, 150, 100);  // the canvas's centre is the screen's
    session.Pointer(Action::Move, 120, 90);
    session.Frame(0);
    session.Pointer(Action::Up, 110, 50);
    session.Pointer(Action::Down, 150, 100);
    session.Pointer(Action::Move, 160, 120);
    session.ReleasePointer();  // the page lost it: let go where it was last
    session.Frame(1.0 / 60);
    const auto expect = [](const std::vector<Vec2>& got, const std::vector<Vec2>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, want[i].x) << i;
            EXPECT_EQ(got[i].y, want[i].y) << i;
        }
    };
    expect(downs, {{50, 100}, {50, 100}});
    expect(drags, {{20, 110}, {60, 80}});
    expect(ups, {{10, 150}, {60, 80}});
}

TEST_F(BrowserSessionTest, FasterDisplaysRunFramesAtTheTargetRateOrTheirOwn) {
    // The pad moves in every frame, so every frame that runs is drawn.
    float x = 50;
    probe->onUpdate = [this, &x] {
        probe->gameObject()->transform().SetPosition({x += 1, 100, 0});
    };
    // A 120 Hz display: every other animation frame runs the game.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(session.Frame(i / 120.0));
    EXPECT_EQ(probe->deltas.size(), 4u);
    for (double d : probe->deltas) EXPECT_NEAR(d, 1.0 / 60, 1e-6);
    // A 90 Hz display runs at its own rate.
    probe->deltas.clear();
    for (int i = 1; i <= 9; ++i) session.Frame(6 / 120.0 + i / 90.0);
    EXPECT_EQ(probe->deltas.size(), 9u);
    EXPECT_EQ(page.draws, 13);
}

// As the desktop: a frame that shows what the canvas shows draws nothing, and a still game lets
// the page sleep until its next routine (at most the longest sleep); what changes the picture,
// a new canvas size or a stand-in picture to make exact, draws again.
TEST_F(BrowserSessionTest, StillFramesDrawNothingAndLetThePageSleep) {
    session.Frame(0);
    EXPECT_TRUE(session.drew());
    EXPECT_EQ(page.draws, 1);
    session.Frame(1.0 / 60);
    EXPECT_FALSE(session.drew());
    EXPECT_NEAR(session.SleepFor(), 0.1, 1e-9);
    session.Frame(0.5);  // woken late: the sleep was game time
    EXPECT_NEAR(probe->deltas.back(), platform::HostSession::kMaxFrameTime + 0.1, 1e-6);
    EXPECT_EQ(page.draws, 1);

    session.Resize(300, 201);
    session.Frame(0.6);
    EXPECT_EQ(page.draws, 2);
    page.standIns = true;  // the last draw made do with near sizes
    session.Frame(0.7);
    EXPECT_EQ(page.draws, 3);
    EXPECT_EQ(session.SleepFor(), 0);
    page.standIns = false;
    session.Frame(0.8);
    EXPECT_EQ(page.draws, 3);

    probe->onUpdate = [this] { probe->gameObject()->transform().SetPosition({40, 100, 0}); };
    session.Frame(1.0);
    EXPECT_EQ(page.draws, 4);
    EXPECT_EQ(session.SleepFor(), 0);
}

TEST_F(BrowserSessionTest, AnotherTabTakingTheGameSavesAndStopsWithoutThePagesEnd) {
    session.Frame(0);
    session.Stop();
    session.Stop();
    EXPECT_EQ(probe->heard, (std::vector<std::string>{"pause", "quit"}));
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(page.ended, 0);
    EXPECT_FALSE(session.Frame(1));
    session.Pointer(Action::Down, 150, 100);
    EXPECT_TRUE(downs.empty());
}

TEST_F(BrowserSessionTest, TheGameQuittingEndsThePageOnceWithTheQuitNotification) {
    probe->onUpdate = [this] { rt.Quit(); };
    EXPECT_FALSE(session.Frame(0));
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(page.ended, 1);
    EXPECT_EQ(page.draws, 0);
    EXPECT_FALSE(session.Frame(1));
    session.PageHide();
    session.Pointer(Action::Down, 150, 100);
    EXPECT_EQ(probe->heard, std::vector<std::string>{"quit"});
    EXPECT_TRUE(downs.empty());
}

}  // namespace
