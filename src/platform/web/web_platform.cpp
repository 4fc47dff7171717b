/*
 * Passes the engine's requests on to the page's functions and keeps a bounded record of sounds,
 * opened addresses and delivered reminders. The Take methods empty those records, so each entry is
 * handed out once.
 */
#include "platform/web/web_platform.h"

#include "engine/resources.h"
#include "platform/web/web_js.h"
#include "platform/web/web_notification_sink.h"

namespace platform {

WebPlatform::WebPlatform(std::shared_ptr<engine::MainThreadQueue> queue)
    : http_(std::move(queue)) {}

std::shared_ptr<sdk::NotificationSink> WebPlatform::MakeNotificationSink() {
    return std::make_shared<WebNotificationSink>([this](const sdk::Notification& n) {
        // Once kMaxRecorded reminders wait, later ones go unrecorded until TakeDelivered empties
        // the list.
        if (delivered_.size() < kMaxRecorded) delivered_.push_back(n);
    });
}

// Sounds and music share this list; the 257th entry pushes out the first.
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
    // An empty address is neither recorded nor passed to the page.
    if (url.empty()) return;
    if (opened_.size() < kMaxRecorded) opened_.push_back(url);
    plenor_js_open_url(url.c_str());
}

void WebPlatform::SetNeverSleep(bool on) { plenor_js_wake_lock(on ? 1 : 0); }

void WebPlatform::DeletePlayerData() { plenor_js_delete_data(); }

}  // namespace platform
