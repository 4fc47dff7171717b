// When the game has work of its own again: what a backend that sleeps while nothing happens
// waits for, and how posted work wakes it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "engine/runtime.h"
#include "engine/tween_shortcuts.h"
#include "engine/views.h"

namespace engine {
namespace {

constexpr double kFrame = 1.0 / 60.0;
// SecondsUntilWork gives infinity when no work is in sight, and 0 when a frame is wanted at once.
constexpr double kNever = std::numeric_limits<double>::infinity();

// Waits once, as told, when it starts.
class Sleeper : public Component {
    ENGINE_COMPONENT(Sleeper)
public:
    WaitKind kind = WaitKind::Seconds;
    float seconds = 2;
    bool woke = false;

    void Start() override { StartCoroutine(Sleep()); }
    Routine Sleep() {
        if (kind == WaitKind::Seconds)
            co_await WaitSeconds{seconds};
        else if (kind == WaitKind::Frame)
            co_await WaitFrame{};
        else
            co_await WaitEndOfFrame{};
        // Reached only once the awaited time or frame has come, so a test can tell a finished wait
        // from one still pending.
        woke = true;
    }
};

// Has an empty Start, so the only work it can bring is the starting itself.
class Idle : public Component {
    ENGINE_COMPONENT(Idle)
public:
    void Start() override {}
};

// Counts time in its update, as a banner's refresh does, and says when it is due.
class Timer : public Component {
    ENGINE_COMPONENT(Timer)
public:
    double dueAt = 3;
    bool fired = false;
    void Update() override {
        // Frame times are added up in floating point and may land a hair short of dueAt. The small
        // tolerance lets a frame exactly as long as the reported wait still count as reaching it.
        if (runtime().time() + 1e-9 >= dueAt) fired = true;
        // Asked anew in each update until the time is reached. Once fired is set the requests
        // stop, and the runtime can report no work again.
        if (!fired) runtime().RequestFrameBy(dueAt);
    }
};

// Counts its fixed steps.
class Stepper : public Component {
    ENGINE_COMPONENT(Stepper)
public:
    int steps = 0;
    void FixedUpdate() override { ++steps; }
};

struct Scene {
    Runtime rt{720, 1280};
    GameObject* o;
    Image* image;

    Scene() {
        o = rt.CreateObject("o");
        image = o->AddComponent<Image>();
        // Uses up the work of building the scene, so that what a test measures afterwards comes
        // from its own set-up. It also puts the clock one kFrame past zero, which tests with
        // absolute times must count in.
        rt.Frame(kFrame);
    }
};

TEST(SecondsUntilWork, SaysWhatTheNextFrameHasToDo) {
    struct Case {
        const char* what;
        std::function<void(Scene&)> setUp;
        double expected;
    };
    // Expected values are seconds. A tween counts as work at once even during its delay, whereas a
    // waiting routine or a timer gives the time that is left.
    const Case cases[] = {
        {"nothing going on", [](Scene&) {}, kNever},
        {"a tween running", [](Scene& s) { tw::Fade(s.image, 0, 1); }, 0},
        {"a tween waiting out its delay", [](Scene& s) { tw::Fade(s.image, 0, 1).SetDelay(5); }, 0},
        {"a routine waiting seconds",
         [](Scene& s) {
             s.o->AddComponent<Sleeper>()->seconds = 2;
             // Starts the routine, whose two seconds count from this frame, so the full 2 is still
             // expected after it.
             s.rt.Frame(kFrame);
         },
         2},
        {"a routine waiting a frame",
         [](Scene& s) {
             s.o->AddComponent<Sleeper>()->kind = WaitKind::Frame;
             s.rt.Frame(kFrame);
         },
         0},
        {"a component to start", [](Scene& s) { s.o->AddComponent<Idle>(); }, 0},
        {"a component on a hidden object, not started",
         [](Scene& s) {
             GameObject* hidden = s.o->AddChild("hidden");
             // Hidden before the component is added, so the component is at no moment waiting to
             // start on a visible object.
             hidden->SetActive(false);
             hidden->AddComponent<Idle>();
         },
         kNever},
        {"a stage to load",
         [](Scene& s) {
             s.rt.resources().RegisterStage("Empty", [](GameObject*) {});
             s.rt.LoadStageAsync("Empty");
         },
         0},
        {"pointer input",
         [](Scene& s) {
             s.rt.PointerMove({10, 10});
         },
         0},
        {"posted work", [](Scene& s) { s.rt.Post([] {}); }, 0},
        {"a timer counted in an update",
         [](Scene& s) {
             s.o->AddComponent<Timer>()->dueAt = s.rt.time() + 3;
             // The due time was taken before this frame, so one kFrame of the three seconds has
             // passed when the case is measured.
             s.rt.Frame(kFrame);
         },
         3 - kFrame},
        {"start-up work for after the first frame",
         [](Scene& s) { s.rt.AfterFirstFrame([] {}); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        c.setUp(s);
        const double got = s.rt.SecondsUntilWork();
        // Infinity is tested apart because the difference of two infinities is NaN, which is no
        // use with a tolerance.
        if (std::isinf(c.expected))
            EXPECT_TRUE(std::isinf(got)) << got;
        else
            EXPECT_NEAR(got, c.expected, 1e-3);
    }
}

TEST(SecondsUntilWork, CountsDownToARoutineAndEndsWithIt) {
    Scene s;
    auto* sleeper = s.o->AddComponent<Sleeper>();
    sleeper->seconds = 1;
    s.rt.Frame(kFrame);
    s.rt.Frame(0.6);  // a sleep of the backend's, as one long frame
    // The wait began in the frame that started the routine, so only the 0.6 counts against it: 1 -
    // 0.6 = 0.4.
    EXPECT_NEAR(s.rt.SecondsUntilWork(), 0.4, 1e-3);
    s.rt.Frame(s.rt.SecondsUntilWork());
    EXPECT_TRUE(sleeper->woke) << "a frame as long as it said is enough";
    EXPECT_TRUE(std::isinf(s.rt.SecondsUntilWork()));
}

TEST(SecondsUntilWork, ATimerCountedInAnUpdateIsAskedForEveryFrameAndEndsWithIt) {
    Scene s;
    auto* timer = s.o->AddComponent<Timer>();
    timer->dueAt = 2;
    s.rt.Frame(kFrame);
    s.rt.Frame(0.5);
    // dueAt is a point on the runtime's clock, so both short frames count, the one in Scene's
    // constructor and the one above: 2 - 0.5 - 2/60 is about 1.467.
    EXPECT_NEAR(s.rt.SecondsUntilWork(), 2 - 0.5 - 2 * kFrame, 1e-6);
    s.rt.Frame(s.rt.SecondsUntilWork());
    EXPECT_TRUE(timer->fired) << "a sleep as long as it said reaches its time";
    EXPECT_TRUE(std::isinf(s.rt.SecondsUntilWork())) << "asked for no longer than it waits";
}

TEST(AfterFirstFrame, StartUpWorkRunsAtTheStartOfTheSecondFrameOnce) {
    Runtime rt;
    std::vector<std::uint64_t> ranAt;
    rt.AfterFirstFrame([&] { ranAt.push_back(rt.frameCount()); });
    rt.Frame(kFrame);
    EXPECT_TRUE(ranAt.empty()) << "the first frame is shown without it";
    EXPECT_EQ(rt.SecondsUntilWork(), 0) << "a sleeping backend does not wait for it";
    rt.Frame(kFrame);
    rt.AfterFirstFrame([&] { ranAt.push_back(rt.frameCount()); });  // later: the next frame
    EXPECT_EQ(rt.SecondsUntilWork(), 0);
    rt.Frame(kFrame);
    rt.Frame(kFrame);
    // The first callback ran in frame 2. The second, added after that frame, ran in frame 3, and
    // the fourth frame repeated neither.
    EXPECT_EQ(ranAt, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_TRUE(std::isinf(rt.SecondsUntilWork()));
}

TEST(FixedSteps, AFrameAfterALongSleepCatchesUpAThirdOfASecondOfThem) {
    Runtime rt;
    auto* stepper = rt.CreateObject("o")->AddComponent<Stepper>();
    rt.Frame(0.1);
    // Five steps in 0.1 seconds make a step of 0.02 seconds.
    EXPECT_EQ(stepper->steps, 5);
    rt.Frame(3600);  // a backend asleep for an hour
    // A third of a second holds 16 whole steps of 0.02, since 0.333 / 0.02 is about 16.7. The rest
    // of the hour is dropped, not owed to later frames, as the two steps of the next short frame
    // show.
    EXPECT_EQ(stepper->steps, 5 + 16);
    rt.Frame(0.04);
    EXPECT_EQ(stepper->steps, 5 + 16 + 2);
}

TEST(SecondsUntilWork, ATweenKeepsTheFramesComingUntilItEnds) {
    Scene s;
    tw::Fade(s.image, 0, 0.1f);
    int frames = 0;
    // The limit of 100 frames keeps a tween that never ends from hanging the test.
    while (s.rt.SecondsUntilWork() == 0 && frames < 100) {
        s.rt.Frame(kFrame);
        ++frames;
    }
    // 0.1 seconds at 60 frames a second is six frames, and rounding in the summed time may call
    // for a seventh.
    EXPECT_GE(frames, 6);
    EXPECT_LE(frames, 7);
    EXPECT_FLOAT_EQ(s.image->color().a, 0);
}

// A decoration (a shine, falling snow) has nothing to show while hidden or while the player asked
// for reduced motion: it stands where it is, is no work for the frame loop, and goes on from
// there afterwards. A tween of the game's own goes on unseen.
TEST(SecondsUntilWork, ADecorationStandsStillWhileHiddenOrWithReducedMotion) {
    struct Case {
        const char* what;
        std::function<void(Scene&, bool)> hold;  // true: hold it still, false: let it go on
    };
    const Case cases[] = {
        {"its object hidden", [](Scene& s, bool on) { s.o->SetActive(!on); }},
        {"an ancestor hidden",
         [](Scene& s, bool on) {
             // hold is called twice for each case, so the parent is made only on the first call
             // and reused to show the object again.
             if (!s.o->parent()) s.o->SetParent(s.rt.CreateObject("dialog"), false);
             s.o->parent()->SetActive(!on);
         }},
        {"reduced motion", [](Scene& s, bool on) { s.rt.SetReducedMotion(on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        bool done = false;
        auto x = [&] { return s.o->transform().localPosition().x; };
        // The timeline is 0.5 seconds of delay, then 100 units in one second at an even pace,
        // which makes the position at each later check easy to work out.
        tw::LocalMoveX(s.o, 100, 1)
            .SetEase(Ease::Linear)
            .SetDelay(0.5f)
            .SetDecoration()
            .OnComplete([&] { done = true; });
        s.rt.Frame(0.25);
        c.hold(s, true);
        EXPECT_TRUE(std::isinf(s.rt.SecondsUntilWork()));
        // Two seconds of frames, more than the 1.25 the tween has left, so it would have finished
        // if the hold did not work.
        for (int i = 0; i < 120; ++i) s.rt.Frame(kFrame);
        EXPECT_EQ(x(), 0);
        EXPECT_FALSE(done);
        EXPECT_EQ(s.rt.tweens().ActiveCount(), 1);  // held, not dropped

        c.hold(s, false);
        EXPECT_EQ(s.rt.SecondsUntilWork(), 0);
        s.rt.Frame(0.25);  // the rest of its delay, as if never held
        EXPECT_EQ(x(), 0);
        s.rt.Frame(0.5);
        // Half of the one-second move has run since the delay ended, hence 50 of 100.
        EXPECT_NEAR(x(), 50, 1e-3);
        s.rt.Frame(0.5);
        EXPECT_TRUE(done);
        EXPECT_TRUE(std::isinf(s.rt.SecondsUntilWork()));
    }
}

TEST(SecondsUntilWork, HeldStillOnlyWhatIsMarkedAsDecoration) {
    Scene s;
    GameObject* other = s.rt.CreateObject("other");
    bool done = false;
    tw::LocalMoveX(s.o, 100, 0.5f).OnComplete([&] { done = true; });
    tw::LocalMoveX(other, 100, 0.5f).SetDecoration();
    s.o->SetActive(false);
    s.rt.SetReducedMotion(true);
    EXPECT_EQ(s.rt.SecondsUntilWork(), 0);  // the game's own tween, hidden or not
    // 40 frames are about 0.67 seconds, enough for both half-second tweens if neither were held.
    for (int i = 0; i < 40; ++i) s.rt.Frame(kFrame);
    EXPECT_TRUE(done);
    EXPECT_EQ(s.o->transform().localPosition().x, 100);
    EXPECT_EQ(other->transform().localPosition().x, 0);
    // The decoration is still held at this point, yet it does not count as work.
    EXPECT_TRUE(std::isinf(s.rt.SecondsUntilWork()));

    // A held decoration whose object goes is not kept for ever.
    s.rt.SetReducedMotion(false);
    // Hiding the object keeps the tween held now that reduced motion is off, so what follows tests
    // a held tween and not a running one.
    other->SetActive(false);
    s.rt.Destroy(other);
    s.rt.Frame(kFrame);
    s.rt.Frame(kFrame);
    EXPECT_EQ(s.rt.tweens().ActiveCount(), 0);
}

TEST(MainThreadQueue, PostingWakesTheLoopOnThePostingThread) {
    MainThreadQueue queue;
    std::vector<std::thread::id> woken;
    // The callback runs inside Post on the caller's thread. The vector needs no lock here because
    // the first post is over before the worker starts, and the worker is joined before the vector
    // is read.
    queue.SetWakeUp([&] { woken.push_back(std::this_thread::get_id()); });
    queue.Post([] {});
    std::thread worker([&] { queue.Post([] {}); });
    // Taken before the join, after which get_id would return the id that stands for no thread.
    const std::thread::id workerId = worker.get_id();
    worker.join();
    ASSERT_EQ(woken.size(), 2u);
    EXPECT_EQ(woken[0], std::this_thread::get_id());
    EXPECT_EQ(woken[1], workerId);

    queue.Post(nullptr);  // nothing to run, nothing to wake for
    queue.SetWakeUp(nullptr);
    queue.Post([] {});
    // The callback is set again before Close, so the silence of the last post comes from the
    // closed queue and not from a missing callback.
    queue.SetWakeUp([&] { woken.push_back(std::this_thread::get_id()); });
    queue.Close();
    queue.Post([] {});
    EXPECT_EQ(woken.size(), 2u);
    // None of the posted functions was run, yet none is pending once the queue is closed,
    // including the one posted after Close.
    EXPECT_EQ(queue.Pending(), 0u);
}

}  // namespace
}  // namespace engine
