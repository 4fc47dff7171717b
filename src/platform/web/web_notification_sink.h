#pragma once
// Reminders through the browser's Notification API (through the service worker where there is
// one: phones show them only that way), if the player allowed notifications; otherwise one line
// on the console. The page asks the player at a touch once the game has scheduled a reminder.
// The schedule is the services' own, in the page's data files. The page also keeps a copy of the
// pending ones where the service worker reads it: where the browser grants periodic background
// sync, the worker shows those that fell due while no page was open, and the page skips any the
// worker has shown. Elsewhere nothing of the page runs once its tab is closed.
#include <functional>

#include "notify/notifications.h"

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
    // Replaces the worker's copy of the pending reminders.
    void Kept(const std::vector<sdk::Notification>& pending) override;

private:
    std::function<void(const sdk::Notification&)> shown_;
};

}  // namespace platform
