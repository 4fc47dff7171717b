#pragma once
// The headless backend: no window and no audio device. What would have been heard or opened is
// recorded; the calendar follows game time and web results arrive at fixed frames, so a seeded
// run repeats exactly.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/notifications.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "platform/headless/headless_clock.h"
#include "platform/headless/headless_http_client.h"

namespace platform {

class HeadlessPlatform : public engine::Platform {
public:
    struct Played {
        std::string path;
        double time;
    };
    // The calendar starts at clockStartUtcMillis (by default, the real time now).
    explicit HeadlessPlatform(engine::Runtime* rt = nullptr);
    HeadlessPlatform(engine::Runtime* rt, std::int64_t clockStartUtcMillis);
    ~HeadlessPlatform() override;

    void SetRuntime(engine::Runtime* rt);
    void PlaySound(const engine::AudioClip& clip, float volume) override;
    void PlayMusic(const engine::AudioClip& clip, bool loop, float volume) override;
    void OpenURL(const std::string& url) override { urls.push_back(url); }
    void Quit() override { quit = true; }
    void BeginFrame(std::uint64_t frame) override;

    engine::Clock* clock() override { return &clock_; }
    // Null until a runtime is set: its queue takes the results.
    engine::HttpClient* http() override;
    // The reminders' schedule, timed by this backend's calendar; what it delivers is recorded.
    // Kept in memory unless StartNotifications gave it a place first.
    engine::NotificationCenter* notifications() override;
    // Keeps the schedule in `files` (the data folder), which must outlive its use. Call it
    // before anything reaches the schedule.
    void StartNotifications(engine::DataFiles& files);

    // Since the last drain, the newest kMaxSounds: a run that nobody reads (the simulator's) stays
    // in constant memory.
    static constexpr std::size_t kMaxSounds = 4096;
    std::deque<Played> sounds;
    std::vector<std::string> urls;
    std::vector<engine::Notification> delivered;  // since the last drain
    std::vector<engine::Notification> displayed;  // delivered and not withdrawn by a cancel
    bool quit = false;
    // The screen the game is shown on, which the driver's pointer and screenshots speak of: the
    // game's portrait screen is letterboxed into it, as in a window. 0: the game's own screen.
    int windowWidth = 0, windowHeight = 0;
    engine::Color backdrop{0, 0, 0, 1};

  private:
    void Heard(const engine::AudioClip& clip);

    engine::Runtime* rt_;
    HeadlessClock clock_;
    std::unique_ptr<HeadlessHttpClient> http_;
    std::unique_ptr<engine::MemoryDataFiles> memoryFiles_;
    std::unique_ptr<engine::ScheduledNotificationCenter> notifications_;  // after the clock
};

}  // namespace platform
