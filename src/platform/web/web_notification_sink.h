#pragma once
// Reminders through the browser's Notification API (through the service worker where there is
// one: phones show them only that way), if the player allowed notifications; otherwise one line
// on the console. The page asks the player at a touch once the game has scheduled a reminder.
// The schedule is the services' own, in the page's data files. Nothing of the page runs once its
// tab is closed: a reminder whose time comes then is not shown.
#include <functional>

#include "services/sdk/notifications.h"

namespace platform {

class WebNotificationSink final : public sdk::NotificationSink {
public:
    // `shown` hears each reminder as it is put in front of the player (the page's state).
    explicit WebNotificationSink(std::function<void(const sdk::Notification&)> shown = {})
        : shown_(std::move(shown)) {}
    void Show(const sdk::Notification& notification,
              const sdk::NotificationChannel& channel) override;
    void WithdrawAll() override;
    // Marks that the game has reminders to give, so the page may ask for the permission.
    void Scheduled() override;

private:
    std::function<void(const sdk::Notification&)> shown_;
};

}  // namespace platform
