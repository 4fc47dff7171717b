#pragma once
// The desktop game: an SDL2 window, its input, sound and frame loop around an engine runtime.
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "engine/clock.h"
#include "engine/main_queue.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "platform/host/letterbox.h"
#include "platform/posix/curl_http_client.h"

namespace platform {

class SdlAudio;

struct DesktopOptions {
    // Window size at launch (0: the runtime's screen); the game's screen is its PortraitScreen.
    // A window that would not fit the display opens smaller, with the same proportion.
    int width = 0;
    int height = 0;
    // Fills the window around the game's screen.
    engine::Color backdrop{0, 0, 0, 1};
    std::string title = "Plenor Block Puzzle";
    // The window's class (X11's WM_CLASS, Wayland's app id), which ties it to the desktop entry
    // of that name; empty: SDL's default. A PNG for the window's icon; empty: none.
    std::string appId;
    std::string iconFile;
    // While nothing moves the loop sleeps until input, posted work or the game's next due work
    // (a routine's time, a timer a component counts), and at most this long.
    double longestSleep = std::numeric_limits<double>::infinity();
    // Filled in as the loop runs, when given.
    struct Stats {
        long frames = 0;     // frames the game ran
        long presented = 0;  // frames put on screen
        long sleeps = 0;     // times the loop slept, waiting for an event or due work
        double lastSleep = 0;  // what the last sleep was to last at most, in seconds
    }* stats = nullptr;
};

// What the engine asks of the desktop: sound, web pages, quitting, keeping the screen on, the
// system clock and HTTP.
class DesktopPlatform : public engine::Platform {
  public:
    // Web results go to `queue`. The audio device opens with the first sound or OpenAudio,
    // whichever comes first; none means silence.
    explicit DesktopPlatform(std::shared_ptr<engine::MainThreadQueue> queue);
    ~DesktopPlatform() override;

    // Probing the audio devices takes a while: the loop opens them once the first frame is on
    // screen.
    void OpenAudio();
    // The first frame is on screen: the sound device opens and the requests held until then
    // leave (the client's thread and library are no part of the first frame).
    void FirstFrameShown();
    bool audioOpen() const { return audio_ != nullptr; }

    void PlaySound(const engine::AudioClip& clip, float volume) override;
    void PlayMusic(const engine::AudioClip& clip, bool loop, float volume) override;
    void StopMusic() override;
    void OpenURL(const std::string& url) override;
    void Quit() override { quit_ = true; }
    void SetNeverSleep(bool on) override;

    engine::Clock* clock() override { return &clock_; }
    engine::HttpClient* http() override { return &http_; }

    bool quitRequested() const { return quit_; }

  private:
    std::unique_ptr<SdlAudio> audio_;
    engine::SystemClock clock_;
    CurlHttpClient http_;
    bool quit_ = false;
};

// A message box saying what stopped the game before its window opened; false when none can show
// (no display), for the caller to have said it elsewhere.
bool ShowErrorBox(const std::string& title, const std::string& message);
// The same box as information rather than an error.
bool ShowInfoBox(const std::string& title, const std::string& message);

// Window pixel (origin top left) -> game screen pixel (origin bottom left, y up), for a game
// screen letterboxed into a window of windowW x windowH.
engine::Vec2 WindowToScreen(int screenW, int screenH, int windowW, int windowH, engine::Vec2 p);

// Runs until the window is closed or the game quits; 0 on a normal end, 1 when no window
// could be opened. Uses the runtime's desktop platform, or one for the loop's duration when the
// runtime has none.
int RunDesktop(engine::Runtime& rt, const DesktopOptions& options);

}  // namespace platform
