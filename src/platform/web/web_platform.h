#pragma once
// What the engine asks of the browser: sound through Web Audio, addresses in a new tab, the
// screen kept on, the clock and fetch.
#include <cstddef>
#include <deque>
#include <utility>
#include <vector>
#include <memory>
#include <string>

#include "engine/clock.h"
#include "engine/main_queue.h"
#include "engine/platform.h"
#include "engine/storage.h"
#include "platform/web/web_http_client.h"
#include "notify/notifications.h"

namespace platform {

class WebPlatform final : public engine::Platform {
public:
    explicit WebPlatform(std::shared_ptr<engine::MainThreadQueue> queue);

    void PlaySound(const engine::AudioClip& clip, float volume) override;
    void PlayMusic(const engine::AudioClip& clip, bool loop, float volume) override;
    void StopMusic() override;
    void OpenURL(const std::string& url) override;
    void Quit() override { quit_ = true; }
    void SetNeverSleep(bool on) override;
    bool CanDeletePlayerData() override { return true; }
    void DeletePlayerData() override;

    engine::Clock* clock() override { return &clock_; }
    engine::HttpClient* http() override { return &http_; }

    bool quitRequested() const { return quit_; }
    // Paths played since the last call, for the page's state; the oldest go past a bound.
    std::deque<std::string> TakeSounds() { return std::exchange(sounds_, {}); }
    // Addresses opened since the last call, likewise.
    std::vector<std::string> TakeOpened() { return std::exchange(opened_, {}); }
    // Reminders shown since the last call, likewise.
    std::vector<sdk::Notification> TakeDelivered() { return std::exchange(delivered_, {}); }
    // Shows reminders through the Notification API; what it shows joins TakeDelivered. The
    // platform must outlive it.
    std::shared_ptr<sdk::NotificationSink> MakeNotificationSink();
    static constexpr std::size_t kMaxRecorded = 256;

private:
    void Record(const std::string& path);

    engine::SystemClock clock_;
    WebHttpClient http_;
    std::deque<std::string> sounds_;
    std::vector<std::string> opened_;
    std::vector<sdk::Notification> delivered_;
    bool quit_ = false;
};

}  // namespace platform
