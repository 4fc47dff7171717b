/*
 * The memory schedule decides what is due; this code adds the wish for permission and hands due
 * reminders to the page, or to stderr when the page answers 0.
 */
#include "platform/web/web_notification_center.h"

#include <cstdio>
#include <string>

#include "platform/web/web_js.h"

namespace platform {

std::int64_t WebNotificationCenter::Schedule(engine::Notification notification) {
    // The page asks for the player's permission at a later touch.
    plenor_js_want_notifications();
    return schedule_.Schedule(std::move(notification));
}

void WebNotificationCenter::DeliverDue() {
    schedule_.DeliverDue();
    for (const auto& n : schedule_.shown) {
        const std::string tag = "plenor-" + std::to_string(n.id);
        if (!plenor_js_notify(n.title.c_str(), n.text.c_str(), tag.c_str()))
            std::fprintf(stderr, "notification: %s: %s\n", n.title.c_str(), n.text.c_str());
    }
    // Emptied once handed over, so the next pass does not show them again.
    schedule_.shown.clear();
}

}  // namespace platform
