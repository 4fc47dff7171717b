#include "platform/web/web_platform.h"

#include "engine/resources.h"
#include "platform/web/web_js.h"
#include "platform/web/web_notification_sink.h"

namespace platform {

WebPlatform::WebPlatform(std::shared_ptr<engine::MainThreadQueue> queue)
    : http_(std::move(queue)) {}

namespace {

// The game's schedule, and a word to the page whenever a reminder is added to it.
class WebNotificationCenter final : public engine::NotificationCenter {
public:
    WebNotificationCenter(engine::DataFiles& files, const engine::Clock& clock,
                          std::function<void(const engine::Notification&)> shown)
        : schedule_(files, clock, std::make_unique<WebNotificationSink>(std::move(shown))) {}
    void RegisterChannel(const engine::NotificationChannel& channel) override {
        schedule_.RegisterChannel(channel);
    }
    std::int64_t Schedule(engine::Notification notification) override {
        const std::int64_t id = schedule_.Schedule(std::move(notification));
        if (id) WantNotifications();
        return id;
    }
    void CancelAll() override { schedule_.CancelAll(); }
    std::vector<engine::Notification> Pending() const override { return schedule_.Pending(); }
    std::vector<engine::NotificationChannel> Channels() const override {
        return schedule_.Channels();
    }
    void DeliverDue() override { schedule_.DeliverDue(); }

private:
    engine::ScheduledNotificationCenter schedule_;
};

}  // namespace

void WebPlatform::StartNotifications(engine::DataFiles& files) {
    notifications_ = std::make_unique<WebNotificationCenter>(
        files, clock_, [this](const engine::Notification& n) {
            if (delivered_.size() < kMaxRecorded) delivered_.push_back(n);
        });
}

void WebPlatform::Record(const std::string& path) {
    sounds_.push_back(path);
    if (sounds_.size() > kMaxRecorded) sounds_.pop_front();
}

void WebPlatform::PlaySound(const engine::AudioClip& clip, float volume) {
    Record(clip.path);
    plenor_js_play(clip.file.c_str(), volume, 0, 0);
}

void WebPlatform::PlayMusic(const engine::AudioClip& clip, bool loop, float volume) {
    Record(clip.path);
    plenor_js_play(clip.file.c_str(), volume, loop ? 1 : 0, 1);
}

void WebPlatform::StopMusic() { plenor_js_stop_music(); }

void WebPlatform::OpenURL(const std::string& url) {
    if (url.empty()) return;
    if (opened_.size() < kMaxRecorded) opened_.push_back(url);
    plenor_js_open_url(url.c_str());
}

void WebPlatform::SetNeverSleep(bool on) { plenor_js_wake_lock(on ? 1 : 0); }

}  // namespace platform
