/*
 * Feeds a host session pointer, key, pause and frame calls and checks what the game hears and how
 * long the host is told to sleep. The pad's trigger and the probe write to one shared log, so the
 * order between drags, keys and pauses is tested too, while the probe also keeps the time step of
 * each update. Moves wait in the session until a frame or another input sends them on. Time is
 * handed in by the tests as plain seconds, which lets them play stalls and a clock that goes back.
 */
#include "platform/host/host_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/views.h"

namespace {

using engine::Vec2;
using platform::HostSession;

// Rounds to whole pixels, so that log lines can be compared as exact text.
std::string At(const char* what, Vec2 p) {
    return std::string(what) + " " + std::to_string(std::lround(p.x)) + "," +
           std::to_string(std::lround(p.y));
}

// Hears what the game is told, in the order it is told.
class Probe : public engine::Component {
    ENGINE_COMPONENT(Probe)
  public:
    // Has to be set before the game is told of a pause, a key or a quit, as these write through it
    // without a check.
    std::vector<std::string>* log = nullptr;
    std::vector<double> deltas;
    void Awake() override { runtime().ListenForKeys(this); }
    void Update() override { deltas.push_back(runtime().deltaTime()); }
    void OnApplicationPause(bool paused) override { log->push_back(paused ? "pause" : "resume"); }
    void OnApplicationQuit() override { log->push_back("quit"); }
    bool OnKeyDown(const engine::KeyEvent& k) override {
        log->push_back(std::string("key ") + engine::KeyName(k.key));
        return true;
    }
};

// A 100 x 200 game whose whole screen takes the pointer.
class HostSessionTest : public ::testing::Test {
  protected:
    HostSessionTest() : rt(100, 200), session(rt) {
        auto* pad = rt.CreateObject("pad");
        pad->transform().SetPosition({50, 100, 0});
        pad->transform().SetSizeDelta({100, 200});
        pad->AddComponent<engine::Image>();
        auto* trigger = pad->AddComponent<engine::EventTrigger>();
        for (auto [event, name] : {std::pair{engine::PointerEvent::Down, "down"},
                                   {engine::PointerEvent::Drag, "drag"},
                                   {engine::PointerEvent::Up, "up"}})
            trigger->Add(event, [this, name](engine::PointerEventData& d) {
                log.push_back(At(name, d.position));
            });
        probe = pad->AddComponent<Probe>();
        probe->log = &log;
    }

    // Frames one 60th of a second apart.
    void Frame() { session.Frame(now += 1.0 / 60, 0); }

    engine::Runtime rt;
    HostSession session;
    Probe* probe;
    std::vector<std::string> log;
    double now = 0;
};

using Log = std::vector<std::string>;

// The second press is ignored while the first is held. Two moves before a frame make one drag, at
// the last place, 20,110. A key or a release first sends the waiting move, so 25,100 comes ahead
// of Escape and 30,90 ahead of the release. With nothing held, the second release and the move to
// 60,60 leave no trace.
TEST_F(HostSessionTest, OnePointerAtATimeWithMovesMergedUntilThePressReleaseKeyOrFrame) {
    session.PointerDown({50, 100});
    session.PointerDown({90, 10});  // a second finger
    Frame();
    session.PointerMove({40, 120});
    session.PointerMove({20, 110});
    Frame();
    // Each of these sends the move waiting before it, so the game sees them in order.
    session.PointerMove({25, 100});
    session.Key({engine::Key::Escape, false});
    session.PointerMove({30, 90});
    session.PointerUp({10, 150});
    session.PointerUp({10, 150});  // nothing held any more
    session.PointerMove({60, 60});
    session.PointerDown({70, 70});
    Frame();
    EXPECT_EQ(log, (Log{"down 50,100", "drag 20,110", "drag 25,100", "key Escape", "drag 30,90",
                        "up 10,150", "down 70,70"}));
}

// The host may lose the pointer's release: a lost focus, or a pause (the release comes while the
// application is away). Either lets a held drag go where the pointer was last.
TEST_F(HostSessionTest, AHeldPointerIsLetGoWhenTheHostLosesItOrPauses) {
    const std::pair<const char*, std::function<void(HostSession&)>> ways[] = {
        {"focus lost", [](HostSession& s) { s.FocusLost(); }},
        {"paused", [](HostSession& s) { s.SetPaused(true); }},
    };
    for (const auto& [name, lose] : ways) {
        SCOPED_TRACE(name);
        log.clear();
        session.SetPaused(false);
        // Drops the resume that is logged if an earlier way left the session paused.
        log.clear();
        session.PointerDown({50, 100});
        session.PointerMove({20, 150});
        lose(session);
        EXPECT_FALSE(session.pointerHeld());
        session.PointerUp({80, 80});  // the host's own release, too late
        lose(session);                // nothing held: nothing to let go
        Frame();
        // Only one of the two ways logs a pause; taking it out lets both be held to the same three
        // lines.
        std::erase(log, "pause");
        EXPECT_EQ(log, (Log{"down 50,100", "drag 20,150", "up 20,150"}));
    }
}

TEST_F(HostSessionTest, PauseAndResumeOnlyOnAChangeAndQuitOnceUntilReopened) {
    session.SetPaused(false);  // running already
    session.SetPaused(true);
    session.SetPaused(true);
    session.SetPaused(false);
    session.Quit();
    session.Quit();
    EXPECT_EQ(log, (Log{"pause", "resume", "quit"}));
    session.Reopen();
    session.Quit();
    EXPECT_EQ(log.back(), "quit");
    // The last entry was already a quit before Reopen, so it is the length that proves the second
    // one.
    EXPECT_EQ(log.size(), 4u);
}

// The first End logs the one quit. Reopen does not bring the session back, the press that had not
// yet had its frame is lost, and a later Frame no longer reaches Update.
TEST_F(HostSessionTest, AfterTheEndNothingReachesTheGame) {
    session.PointerDown({50, 100});
    session.End();
    session.End();
    session.Quit();
    session.Reopen();
    session.Quit();
    session.SetPaused(true);
    session.PointerMove({10, 10});
    session.PointerUp({10, 10});
    session.FocusLost();
    session.Key({engine::Key::Escape, false});
    session.Frame(1, 0);
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(log, (Log{"quit"})) << "the press was still on its way to the next frame";
    EXPECT_TRUE(probe->deltas.empty());
}

TEST_F(HostSessionTest, FramesGetTheClocksTimeWithStallsCappedAndSleepsCounted) {
    struct Case {
        const char* name;
        double gap, slept, dt;
    };
    // The awake part of a gap is capped and the host's sleep added on top: 0.5 with 0.3 slept
    // gives 0.2 + 0.3, while 70 with 0.1 slept leaves 69.9, which falls to the cap before 0.1 is
    // added. A negative gap gives a step of 0, though SinceFrame still reports -1.
    const Case cases[] = {
        {"a frame at the rate", 1.0 / 60, 0, 1.0 / 60},
        {"a late frame", 0.25, 0, 0.25},
        {"a stall", 70, 0, HostSession::kMaxFrameTime},
        {"a sleep of the host's own", 0.5, 0.3, 0.5},
        {"a long sleep woken late", 70, 0.1, HostSession::kMaxFrameTime + 0.1},
        {"a clock that went back", -1, 0, 0},
    };
    session.Frame(100, 0);
    ASSERT_EQ(probe->deltas.size(), 1u);
    EXPECT_NEAR(probe->deltas[0], 1.0 / 60, 1e-9) << "the first frame is one period long";
    double at = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(session.SinceFrame(at + c.gap), c.gap, 1e-9);
        session.Frame(at += c.gap, c.slept);
        EXPECT_NEAR(probe->deltas.back(), c.dt, 1e-6);
    }
}

TEST_F(HostSessionTest, ThePeriodFollowsTheTargetRateWithinWhatALoopCanKeep) {
    EXPECT_TRUE(std::isinf(session.SinceFrame(0))) << "no frame yet";
    // Zero and negative rates count as 60, and a rate above 1000 is held at a period of 0.001 s.
    const std::pair<int, double> cases[] = {
        {60, 1.0 / 60}, {30, 1.0 / 30}, {1, 1},        {0, 1.0 / 60},
        {-5, 1.0 / 60}, {1000, 0.001},  {5000, 0.001},
    };
    for (auto [fps, period] : cases) {
        rt.SetTargetFrameRate(fps);
        EXPECT_DOUBLE_EQ(session.Period(), period) << fps;
    }
}

// Waits, so that the game has work in a while.
class Waiter : public engine::Component {
    ENGINE_COMPONENT(Waiter)
  public:
    void Start() override { StartCoroutine(Wait()); }
    engine::Routine Wait() { co_await engine::WaitSeconds{0.05f}; }
};

TEST_F(HostSessionTest, TheHostSleepsUntilTheGamesNextWorkAndAtMostItsLongestSleep) {
    Frame();
    EXPECT_EQ(session.SleepAfterFrame(true, 0.1), 0) << "the screen changed";
    EXPECT_DOUBLE_EQ(session.SleepAfterFrame(false, 0.1), 0.1) << "nothing due";
    EXPECT_DOUBLE_EQ(session.SleepAfterFrame(false, 0), 0.001) << "never a busy loop";
    EXPECT_TRUE(std::isinf(session.SleepAfterFrame(false, std::numeric_limits<double>::infinity())))
        << "nothing due and no bound: until something happens";
    // The new component starts in the next frame, so the host must not sleep before it. That frame
    // begins the wait of 0.05 s, which then sets the sleep because it is shorter than the 0.1
    // allowed.
    probe->gameObject()->AddComponent<Waiter>();
    EXPECT_EQ(session.SleepAfterFrame(false, 0.1), 0) << "a component to start";
    Frame();
    EXPECT_NEAR(session.SleepAfterFrame(false, 0.1), 0.05, 0.02) << "a routine's time";
    rt.Post([] {});
    EXPECT_EQ(session.SleepAfterFrame(false, 0.1), 0) << "posted work";
}

}  // namespace
