/*
 * Turns the services' reminders into calls to the page: one to show at once, or the whole pending
 * list as JSON.
 */
#include "platform/web/web_notification_sink.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/web/web_js.h"

namespace platform {

namespace {

// One tag per reminder, the page's and the worker's alike: whichever shows it, the other knows it.
std::string Tag(const sdk::Notification& n) { return "plenor-" + std::to_string(n.id); }

}  // namespace

void WebNotificationSink::Show(const sdk::Notification& n, const sdk::NotificationChannel&) {
    // Called before the page is asked, so it also hears reminders that end up on stderr.
    if (shown_) shown_(n);
    if (!plenor_js_notify(n.title.c_str(), n.text.c_str(), Tag(n).c_str()))
        std::fprintf(stderr, "notification: %s: %s\n", n.title.c_str(), n.text.c_str());
}

void WebNotificationSink::WithdrawAll() { plenor_js_withdraw_notifications(); }

void WebNotificationSink::Scheduled() { plenor_js_want_notifications(); }

void WebNotificationSink::Kept(const std::vector<sdk::Notification>& pending) {
    nlohmann::json list = nlohmann::json::array();
    // The "id" sent is the tag, a text such as "plenor-7" for id 7. With nothing pending the page
    // gets an empty array.
    for (const sdk::Notification& n : pending)
        list.push_back(
            {{"id", Tag(n)}, {"title", n.title}, {"text", n.text}, {"due", n.fireAtUtcMillis}});
    // By default dump throws on invalid UTF-8; `replace` puts U+FFFD there, so one bad title does
    // not lose the list.
    plenor_js_keep_reminders(
        list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

}  // namespace platform
