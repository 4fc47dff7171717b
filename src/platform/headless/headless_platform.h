#pragma once
// The headless backend: no window and no audio device. What would have been heard or opened is
// recorded; the calendar follows game time and web results arrive at fixed frames, so a seeded
// run repeats exactly.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform.h"
#include "engine/runtime.h"
#include "platform/headless/headless_clock.h"
#include "platform/headless/headless_http_client.h"
#include "notify/notifications.h"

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
    // Only the browser deletes the player's data from within the game; a test that plays its
    // menu sets offersDataDeletion, and each request is counted.
    bool CanDeletePlayerData() override { return offersDataDeletion; }
    void DeletePlayerData() override { ++dataDeletions; }
    void BeginFrame(std::uint64_t frame) override;

    engine::Clock* clock() override { return &clock_; }
    // Null until a runtime is set: its queue takes the results.
    engine::HttpClient* http() override;

    // Since the last drain, the newest kMaxSounds: a run that nobody reads (the simulator's) stays
    // in constant memory.
    static constexpr std::size_t kMaxSounds = 4096;
    std::deque<Played> sounds;
    std::vector<std::string> urls;
    // What the reminders' sink was given (RecordingNotificationSink below).
    std::vector<sdk::Notification> delivered;  // since the last drain
    std::vector<sdk::Notification> displayed;  // delivered and not withdrawn by a cancel
    bool quit = false;
    bool offersDataDeletion = false;
    int dataDeletions = 0;
    // The screen the game is shown on, which the driver's pointer and screenshots speak of: the
    // game's portrait screen is letterboxed into it, as in a window. 0: the game's own screen.
    int windowWidth = 0, windowHeight = 0;
    engine::Color backdrop{0, 0, 0, 1};

private:
    void Heard(const engine::AudioClip& clip);

    engine::Runtime* rt_;
    HeadlessClock clock_;
    std::unique_ptr<HeadlessHttpClient> http_;
};

// Headless reminders: each one shown goes on the platform's record.
class RecordingNotificationSink final : public sdk::NotificationSink {
public:
    // `platform` must outlive the sink.
    explicit RecordingNotificationSink(HeadlessPlatform& platform) : platform_(platform) {}
    void Show(const sdk::Notification& n, const sdk::NotificationChannel&) override {
        platform_.delivered.push_back(n);
        platform_.displayed.push_back(n);
    }
    void WithdrawAll() override { platform_.displayed.clear(); }

private:
    HeadlessPlatform& platform_;
};

}  // namespace platform
