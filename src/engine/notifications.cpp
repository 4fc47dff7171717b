/*
 * In-memory schedule: registering a known channel id replaces that entry in place, and scheduling
 * hands out ids that count up and are not reused after a cancel.
 */
#include "engine/notifications.h"

#include <algorithm>

#include "engine/clock.h"

namespace engine {

void MemoryNotificationCenter::RegisterChannel(const NotificationChannel& channel) {
    auto it = std::find_if(channels_.begin(), channels_.end(),
                           [&](const NotificationChannel& c) { return c.id == channel.id; });
    if (it == channels_.end())
        channels_.push_back(channel);
    else
        *it = channel;
}

std::int64_t MemoryNotificationCenter::Schedule(Notification n) {
    n.id = nextId_++;
    pending_.push_back(n);
    return n.id;
}

void MemoryNotificationCenter::DeliverDue() {
    const std::int64_t now = clock_.UtcMillis();
    // A fire time equal to `now` counts as due. The stable split keeps both groups in scheduling
    // order, not fire-time order.
    auto due = std::stable_partition(pending_.begin(), pending_.end(),
                                     [now](const Notification& n) { return n.fireAtUtcMillis > now; });
    shown.insert(shown.end(), due, pending_.end());
    pending_.erase(due, pending_.end());
}

}  // namespace engine
