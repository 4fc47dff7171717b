#include "platform/web/web_notification_sink.h"

#include <cstdio>
#include <string>

#include "platform/web/web_js.h"

namespace platform {

void WebNotificationSink::Show(const sdk::Notification& n, const sdk::NotificationChannel&) {
    if (shown_) shown_(n);
    const std::string tag = "plenor-" + std::to_string(n.id);
    if (!plenor_js_notify(n.title.c_str(), n.text.c_str(), tag.c_str()))
        std::fprintf(stderr, "notification: %s: %s\n", n.title.c_str(), n.text.c_str());
}

void WebNotificationSink::WithdrawAll() { plenor_js_withdraw_notifications(); }

void WebNotificationSink::Scheduled() { plenor_js_want_notifications(); }

}  // namespace platform
