#pragma once
// Reminders through the browser's Notification API (through the service worker where there is
// one: phones show them only that way), if the player allowed notifications; otherwise one line
// on the console. The page asks the player at a touch once the game has scheduled a reminder.
// The schedule is the engine's, in the page's data files. Nothing of the page runs once its tab
// is closed: a reminder whose time comes then is not shown.
#include <functional>

#include "engine/notifications.h"

namespace platform {

class WebNotificationSink final : public engine::NotificationSink {
public:
    // `shown` hears each reminder as it is put in front of the player (the page's state).
    explicit WebNotificationSink(std::function<void(const engine::Notification&)> shown = {})
        : shown_(std::move(shown)) {}
    void Show(const engine::Notification& notification,
              const engine::NotificationChannel& channel) override;
    void WithdrawAll() override;

private:
    std::function<void(const engine::Notification&)> shown_;
};

// Marks that the game has reminders to give, so the page may ask for the permission.
void WantNotifications();

}  // namespace platform
