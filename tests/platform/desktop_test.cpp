/*
 * Drives the desktop loop on SDL's dummy video and audio drivers and checks what the game hears,
 * how often the screen is redrawn and when the loop sleeps. A test gives the probe a step, which
 * the loop calls once a frame; SDL events pushed there wait in SDL's queue until that step is
 * over. Results collect in the fixture, the probe and an optional stats struct and are compared
 * after the loop returns. A script therefore has to end the loop itself, by a quit or an event,
 * and tests with very long sleeps add a watchdog thread.
 */
#include "platform/sdl/desktop.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime.h"
#include "engine/tween_shortcuts.h"
#include "engine/views.h"

namespace {

using engine::Vec2;

// Scripts the loop from inside: runs a step each frame and records what the game is told.
class Probe : public engine::Component {
    ENGINE_COMPONENT(Probe)
  public:
    // Gets the number of the frame, from 0, before the count goes up. A quit asked for in step 2
    // therefore leaves frames at 3 once the loop ends.
    std::function<void(int frame)> onFrame;
    std::vector<bool> pauses;
    int quits = 0;
    int frames = 0;

    void Update() override {
        if (onFrame) onFrame(frames);
        ++frames;
    }
    void OnApplicationPause(bool paused) override { pauses.push_back(paused); }
    void OnApplicationQuit() override { ++quits; }
    std::function<void(const engine::KeyEvent&)> onKey;
    void Awake() override { runtime().ListenForKeys(this); }
    bool OnKeyDown(const engine::KeyEvent& k) override {
        if (onKey) onKey(k);
        return true;
    }
};

// SDL copies the event into its queue, so a local will do. The result is 1 only if the event was
// queued; 0 means that a filter dropped it.
void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

// Takes window pixels, counted from the top left with y down. SDL_TOUCH_MOUSEID as the device
// marks an event made up from a touch.
SDL_Event MouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.which = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event MouseMotion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// Finger positions are fractions of the window: 0.25, 0.75 in a 200 x 400 window is the pixel 50,
// 300, or 50, 100 with y up. The touch device is the same throughout, so only the finger's id
// tells two apart.
SDL_Event Finger(Uint32 type, float x, float y, SDL_FingerID id = 1) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 777;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

SDL_Event Window(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    return e;
}

SDL_Event Of(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

SDL_Event Key(SDL_Keycode key, Uint8 repeat = 0, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

// A 200 x 400 game whose whole screen takes the pointer.
class DesktopTest : public ::testing::Test {
  protected:
    // SDL reads these when its subsystems start, so they must be set before the loop first runs.
    // GoogleTest calls this ahead of a suite's first test, also for the parameterised suite
    // derived from this fixture.
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    // The pad is centred at 100, 200 and as large as the screen. Positions are stored as the game
    // gets them, with y up, which is why expected points differ from the pushed ones.
    DesktopTest() : rt(200, 400) {
        auto* pad = rt.CreateObject("pad");
        pad->transform().SetPosition({100, 200, 0});
        pad->transform().SetSizeDelta({200, 400});
        pad->AddComponent<engine::Image>()->SetColor(engine::Color(0.2f, 0.2f, 0.2f));
        auto* trigger = pad->AddComponent<engine::EventTrigger>();
        trigger->Add(engine::PointerEvent::Down,
                     [this](engine::PointerEventData& d) { downs.push_back(d.position); });
        trigger->Add(engine::PointerEvent::Up,
                     [this](engine::PointerEventData& d) { ups.push_back(d.position); });
        probe = pad->AddComponent<Probe>();
    }

    // Gives the window the game's own size, so that only y is turned over. A test that wants
    // another size has to call RunDesktop itself, as a width or height in the options is
    // overwritten here.
    int Run() {
        options.width = 200;
        options.height = 400;
        return platform::RunDesktop(rt, options);
    }

    // The scripted tests step through frames; a still scene waits at most this long for the
    // next (the tests of sleeping set their own).
    void SetUp() override { options.longestSleep = 0.1; }

    engine::Runtime rt;
    Probe* probe;
    platform::DesktopOptions options;
    std::vector<Vec2> downs, ups;
};

void ExpectPoints(const std::vector<Vec2>& got, const std::vector<Vec2>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 0.01) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 0.01) << i;
    }
}

TEST_F(DesktopTest, GameQuitEndsTheLoopAndTellsComponentsOnce) {
    probe->onFrame = [this](int frame) {
        if (frame == 2) rt.Quit();
    };
    // The loop swaps in its own platform while it runs; the address taken here shows that the
    // earlier one is back in place afterwards.
    engine::Platform* before = &rt.platform();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(probe->frames, 3);
    EXPECT_EQ(probe->quits, 1);
    EXPECT_EQ(&rt.platform(), before) << "the desktop platform does not outlive the loop";
}

TEST_F(DesktopTest, ClosingTheWindowQuits) {
    probe->onFrame = [](int frame) {
        if (frame == 1) Push(Window(SDL_WINDOWEVENT_CLOSE));
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(probe->frames, 2);
    EXPECT_EQ(probe->quits, 1);
}

TEST_F(DesktopTest, MouseAndFingerBecomeOnePointerInScreenPixelsYUp) {
    probe->onFrame = [this](int frame) {
        switch (frame) {
            case 0:
                // Window y counts down from the top and screen y up from the bottom, so 380 in a
                // window 400 high becomes 20 and the release at 360 becomes 40.
                Push(MouseButton(SDL_MOUSEBUTTONDOWN, 30, 380));
                Push(MouseMotion(40, 370));
                Push(MouseButton(SDL_MOUSEBUTTONUP, 50, 360));
                // Not the pointer: other buttons, and mouse events made up from touches.
                Push(MouseButton(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_RIGHT));
                Push(MouseButton(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID));
                break;
            case 2:
                Push(Finger(SDL_FINGERDOWN, 0.25f, 0.75f));
                Push(Finger(SDL_FINGERDOWN, 0.9f, 0.9f, 2));  // a second finger is ignored
                Push(Finger(SDL_FINGERUP, 0.9f, 0.9f, 2));
                Push(Finger(SDL_FINGERMOTION, 0.3f, 0.5f));
                Push(Finger(SDL_FINGERUP, 0.5f, 0.5f));
                break;
            case 4:
                rt.Quit();
                break;
        }
    };
    EXPECT_EQ(Run(), 0);
    ExpectPoints(downs, {{30, 20}, {50, 100}});
    ExpectPoints(ups, {{50, 40}, {100, 200}});
}

TEST_F(DesktopTest, ALandscapeWindowShowsAPortraitGameAsTallAsTheWindow) {
    probe->onFrame = [this](int frame) {
        if (frame == 0) {
            // The window's centre, and its left edge, which lies in the bar beside the game.
            Push(MouseButton(SDL_MOUSEBUTTONDOWN, 200, 100));
            Push(MouseButton(SDL_MOUSEBUTTONUP, 0, 100));
        }
        if (frame == 2) rt.Quit();
    };
    options.width = 400;
    options.height = 200;
    EXPECT_EQ(platform::RunDesktop(rt, options), 0);
    // The game is resized to the window's height. A width of 113 leaves 287 pixels, 143.5 on each
    // side. From the start at 144, the window's centre is 200 - 144 = 56 and its left edge -144: a
    // point in the bar is passed on, not clamped.
    EXPECT_EQ(rt.screenWidth(), 113);
    EXPECT_EQ(rt.screenHeight(), 200);
    ExpectPoints(downs, {{56, 100}});  // the game starts at a whole pixel, 144
    ExpectPoints(ups, {{-144, 100}});
}

// The window's events that lose a held pointer's release: a lost focus, and a pause.
struct LetGo {
    const char* name;
    SDL_Event event;
};
// GoogleTest finds this by its name when it prints a parameter; without it a failure would show
// the raw bytes of the SDL event.
void PrintTo(const LetGo& g, std::ostream* os) { *os << g.name; }
class DesktopLetGoTest : public DesktopTest, public ::testing::WithParamInterface<LetGo> {};

// The event of frame 1 must produce the release by itself, at the last known place: 40, 30 in the
// window, so 40, 370 on the screen. The button-up of frame 2 then has nothing to release; a second
// entry would fail the size check.
TEST_P(DesktopLetGoTest, LetsAHeldPointerGo) {
    probe->onFrame = [this](int frame) {
        if (frame == 0) {
            Push(MouseButton(SDL_MOUSEBUTTONDOWN, 20, 20));
            Push(MouseMotion(40, 30));
        }
        if (frame == 1) Push(GetParam().event);
        if (frame == 2) Push(MouseButton(SDL_MOUSEBUTTONUP, 60, 60));  // too late
        if (frame == 3) rt.Quit();
    };
    EXPECT_EQ(Run(), 0);
    ExpectPoints(downs, {{20, 380}});
    ExpectPoints(ups, {{40, 370}});
}

INSTANTIATE_TEST_SUITE_P(FocusAndPause, DesktopLetGoTest,
                         ::testing::Values(LetGo{"FocusLost", Window(SDL_WINDOWEVENT_FOCUS_LOST)},
                                           LetGo{"Minimised", Window(SDL_WINDOWEVENT_MINIMIZED)},
                                           LetGo{"Background", Of(SDL_APP_WILLENTERBACKGROUND)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two minimise events give one pause and the restore one resume. The next restore does nothing,
// the background gives the second pause, the foreground the second resume, and the last restore is
// ignored again.
TEST_F(DesktopTest, MinimisingAndBackgroundPauseOnlyWhenTheStateChanges) {
    probe->onFrame = [this](int frame) {
        switch (frame) {
            case 0:
                Push(Window(SDL_WINDOWEVENT_MINIMIZED));
                Push(Window(SDL_WINDOWEVENT_MINIMIZED));
                break;
            case 1:
                Push(Window(SDL_WINDOWEVENT_RESTORED));
                break;
            case 2:
                Push(Window(SDL_WINDOWEVENT_RESTORED));
                Push(Of(SDL_APP_WILLENTERBACKGROUND));
                break;
            case 3:
                Push(Of(SDL_APP_DIDENTERFOREGROUND));
                Push(Window(SDL_WINDOWEVENT_RESTORED));
                break;
            case 5:
                rt.Quit();
                break;
        }
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(probe->pauses, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(probe->frames, 6) << "the game keeps running while minimised";
}

// Of eleven presses seven are heard. The held Escape, both F11 and q are dropped, the repeated
// Left stays, the keypad's Enter is heard as Return and the back key as Escape.
TEST_F(DesktopTest, KeysReachTheGameByNameAndOnlyArrowsAndTabRepeat) {
    std::vector<std::string> heard;
    probe->onKey = [&heard](const engine::KeyEvent& k) {
        heard.push_back(std::string(k.shift ? "Shift+" : "") + engine::KeyName(k.key));
    };
    probe->onFrame = [this](int frame) {
        if (frame == 0) {
            Push(Key(SDLK_ESCAPE));
            Push(Key(SDLK_ESCAPE, 1));  // held down
            Push(Key(SDLK_F11));        // the window's own
            Push(Key(SDLK_LEFT));
            Push(Key(SDLK_LEFT, 1));
            Push(Key(SDLK_TAB, 0, KMOD_LSHIFT));
            Push(Key(SDLK_KP_ENTER));
            Push(Key(SDLK_AC_BACK));
            Push(Key(SDLK_2));
            Push(Key(SDLK_q));  // a key the game has no use for
        }
        if (frame == 1) Push(Key(SDLK_F11));
        if (frame == 2) rt.Quit();
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"Escape", "Left", "Left", "Shift+Tab", "Return",
                                               "Escape", "2"}));
}

TEST_F(DesktopTest, PlatformServesTheGameDuringTheLoop) {
    // A short silent PCM WAV file.
    const auto wav = std::filesystem::path(::testing::TempDir()) / "plenor_desktop_beep.wav";
    {
        // The inner block closes the file, and so flushes it, before the game asks for the sound.
        std::ofstream f(wav, std::ios::binary);
        auto u32 = [&f](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&f](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        // At 44100 a second these last 0.01 s, the length given to the clip below. One 16-bit
        // channel takes 2 bytes a sample: 882 bytes of data, and a RIFF size of 36 + 882 = 918.
        const std::uint32_t samples = 441;
        f << "RIFF";
        u32(36 + samples * 2);
        f << "WAVEfmt ";
        u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
        f << "data";
        u32(samples * 2);
        for (std::uint32_t i = 0; i < samples; ++i) u16(0);
    }
    engine::AudioClip clip{"Audios/beep", wav, 0.01f};
    engine::AudioClip missing{"Audios/none", "/nonexistent/none.wav", 0};

    std::vector<bool> screenSaver;
    probe->onFrame = [&](int frame) {
        if (frame == 0) {
            for (int i = 0; i < 40; ++i) rt.platform().PlaySound(clip, 0.5f);  // more than channels
            rt.platform().PlaySound(missing, 1);
            rt.platform().PlayMusic(clip, true, 0.3f);
            rt.platform().PlayMusic(missing, true, 0.3f);
            rt.SetNeverSleep(true);
            screenSaver.push_back(SDL_IsScreenSaverEnabled());
            rt.SetNeverSleep(false);
            screenSaver.push_back(SDL_IsScreenSaverEnabled());
        }
        if (frame == 1) {
            rt.platform().StopMusic();
            rt.platform().Quit();  // the platform's own quit ends the loop too
        }
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(probe->frames, 2);
    EXPECT_EQ(screenSaver, (std::vector<bool>{false, true}));
    std::filesystem::remove(wav);
}

// --- sleeping while nothing moves ---------------------------------------------------------------

// Ends the loop from another thread if a test would otherwise wait for ever.
class Watchdog {
  public:
    // wait_for gives false only if the time ran out with stopped_ still false. The quit event is
    // then pushed from this thread, which SDL allows, and fired_ is set first so the test can tell
    // why its loop ended.
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return stopped_; })) {
                  fired_ = true;
                  Push(Of(SDL_QUIT));
              }
          }) {}
    ~Watchdog() { Stop(); }
    // The flag is set under the mutex, so the thread cannot miss it between its check and its
    // wait. After the join fired() is final. The joinable check lets the destructor call this a
    // second time.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        done_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    bool fired() const { return fired_; }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool stopped_ = false;
    std::atomic<bool> fired_{false};
    // Declared last because members are initialised in this order: the thread starts at once and
    // uses all the others.
    std::thread thread_;
};

TEST_F(DesktopTest, AStillGameIsPutOnScreenOnceThenWaits) {
    platform::DesktopOptions::Stats stats;
    options.stats = &stats;
    probe->onFrame = [this](int frame) {
        if (frame == 4) rt.Quit();
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(stats.frames, 5);
    EXPECT_EQ(stats.presented, 1);
}

TEST_F(DesktopTest, ChangesAndLostWindowContentsArePutOnScreen) {
    platform::DesktopOptions::Stats stats;
    options.stats = &stats;
    auto* pad = probe->GetComponent<engine::Image>();
    // Frame 0 is presented as the first, 1 for the colour, 2 for the scale and 5 for the event
    // pushed in 4. Frames 3 and 4 change nothing and 6 quits: seven frames, four presented.
    probe->onFrame = [&](int frame) {
        if (frame == 1) pad->SetColor(engine::Color(1, 0, 0));
        if (frame == 2) rt.Find("pad")->transform().SetLocalScale({0.5f, 1, 1});
        if (frame == 4) Push(Window(SDL_WINDOWEVENT_EXPOSED));  // shown again in frame 5
        if (frame == 6) rt.Quit();
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(stats.frames, 7);
    EXPECT_EQ(stats.presented, 4) << "the first frame, the two changes and the exposed window";
}

TEST_F(DesktopTest, ATweenPutsEveryFrameOnScreen) {
    platform::DesktopOptions::Stats stats;
    options.stats = &stats;
    engine::tw::Fade(probe->GetComponent<engine::Image>(), 0.2f, 10.f);
    probe->onFrame = [this](int frame) {
        if (frame == 20) rt.Quit();
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(stats.frames, 21);
    EXPECT_EQ(stats.presented, 20) << "every frame but the one that quits";
}

// Waits, then quits the game.
class Waiter : public engine::Component {
    ENGINE_COMPONENT(Waiter)
  public:
    void Start() override { StartCoroutine(Wait()); }
    engine::Routine Wait() {
        co_await engine::WaitSeconds{0.3f};
        runtime().Quit();
    }
};

TEST_F(DesktopTest, ARoutineWaitingSecondsWakesTheSleepingLoopWhenItsTimeComes) {
    platform::DesktopOptions::Stats stats;
    options.stats = &stats;
    options.longestSleep = 1e6;  // only the routine's time can wake it
    probe->gameObject()->AddComponent<Waiter>();
    Watchdog watchdog(std::chrono::seconds(60));
    EXPECT_EQ(Run(), 0);
    watchdog.Stop();
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(probe->quits, 1);
    // 0.3 s at 60 frames a second would be 18 frames; asleep it is the first and the due one.
    EXPECT_LE(stats.frames, 4);
}

TEST_F(DesktopTest, WorkPostedFromAnotherThreadWakesTheSleepingLoop) {
    options.longestSleep = 1e6;  // only the posted work can wake it
    std::thread worker;
    probe->onFrame = [&](int frame) {
        // Keeps to one thread: assigning to a std::thread that is still joinable ends the program,
        // as does destroying one, hence the join after the loop.
        if (frame != 1) return;
        worker = std::thread([this] {
            // The answer of a request, some time later.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            rt.Post([this] { rt.Quit(); });
        });
    };
    Watchdog watchdog(std::chrono::seconds(60));
    EXPECT_EQ(Run(), 0);
    watchdog.Stop();
    if (worker.joinable()) worker.join();
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(probe->quits, 1);
}

TEST_F(DesktopTest, AStillGameSleepsWithoutABoundUntilSomethingHappens) {
    platform::DesktopOptions::Stats stats;
    options.stats = &stats;
    options.longestSleep = platform::DesktopOptions{}.longestSleep;  // the window's own
    std::thread worker;
    probe->onFrame = [&](int frame) {
        if (frame != 1) return;
        worker = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            rt.Post([this] { rt.Quit(); });
        });
    };
    Watchdog watchdog(std::chrono::seconds(60));
    EXPECT_EQ(Run(), 0);
    watchdog.Stop();
    if (worker.joinable()) worker.join();
    EXPECT_FALSE(watchdog.fired());
    // One sleep, asked to last until an event: no wake-up of its own in between.
    EXPECT_EQ(stats.sleeps, 1);
    EXPECT_TRUE(std::isinf(stats.lastSleep)) << stats.lastSleep;
    // Frame 0 draws, so the loop goes straight on to frame 1, which starts the worker and is
    // followed by the one sleep; the posted quit brings the third.
    EXPECT_EQ(stats.frames, 3);
}

TEST_F(DesktopTest, AudioOpensOnceTheFirstFrameIsOnScreen) {
    std::vector<bool> open;
    probe->onFrame = [&](int frame) {
        auto* desktop = dynamic_cast<platform::DesktopPlatform*>(&rt.platform());
        ASSERT_NE(desktop, nullptr);
        // The step of frame 0 runs before that frame is presented, so audio is still closed there;
        // by the step of frame 1 it is open.
        open.push_back(desktop->audioOpen());
        if (frame == 1) rt.Quit();
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(open, (std::vector<bool>{false, true}));
}

TEST(WindowToScreen, MapsThroughTheLetterboxWithYUp) {
    struct Case {
        int windowW, windowH;
        Vec2 window, screen;
    };
    // A 450 x 800 game.
    const Case cases[] = {
        {450, 800, {0, 0}, {0, 800}},        {450, 800, {450, 800}, {450, 0}},
        {450, 800, {100, 700}, {100, 100}},  {900, 1600, {200, 1400}, {100, 100}},
        {900, 800, {225, 800}, {0, 0}},      {900, 800, {325, 700}, {100, 100}},
        {450, 1000, {100, 800}, {100, 100}}, {900, 800, {0, 400}, {-225, 400}},
    };
    // The game is scaled to fit and centred. In 900 x 800 the bars are 225 wide, so 325, 700 gives
    // 325 - 225 = 100 and 800 - 700 = 100. In 900 x 1600 the scale is 2 and 200, 1400 halves to
    // 100, 700. In 450 x 1000 the bars are 100 high, so y 800 is 700 in the game. A point in a bar
    // can come out negative.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.windowW << "x" << c.windowH << " at " << c.window.x << "," << c.window.y);
        const Vec2 s = platform::WindowToScreen(450, 800, c.windowW, c.windowH, c.window);
        EXPECT_NEAR(s.x, c.screen.x, 0.01);
        EXPECT_NEAR(s.y, c.screen.y, 0.01);
    }
}

}  // namespace
