#pragma once
// Reminders in the browser: kept while the page lives and shown through the Notification API
// when their time comes, if the player allowed it (else a line on the console). Nothing runs
// once the tab is closed, so a reminder whose time comes then is not shown.
#include "engine/clock.h"
#include "engine/notifications.h"

namespace platform {

class WebNotificationCenter final : public engine::NotificationCenter {
public:
    explicit WebNotificationCenter(const engine::Clock& clock) : schedule_(clock) {}

    void RegisterChannel(const engine::NotificationChannel& channel) override {
        schedule_.RegisterChannel(channel);
    }
    std::int64_t Schedule(engine::Notification notification) override;
    void CancelAll() override { schedule_.CancelAll(); }
    std::vector<engine::Notification> Pending() const override { return schedule_.Pending(); }
    std::vector<engine::NotificationChannel> Channels() const override {
        return schedule_.Channels();
    }
    void DeliverDue() override;

private:
    engine::MemoryNotificationCenter schedule_;
};

}  // namespace platform
