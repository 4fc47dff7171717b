/*
 * Books local reminders through the notification service, which Awake looks up once. Awake also
 * clears old bookings and registers the channel that later reminders name. Pausing and quitting
 * both lead to RegisterNotification, which replaces the whole set through
 * ScheduleNotificationAndroid.
 */
#include "services/notification_controller.h"

#include "sdk/services.h"

void NotificationController::Awake() {
    if (sdk::Services* services = sdk::Find(runtime())) _notifications = services->notifications;
    BehaviourStart();
}

void NotificationController::BehaviourStart() {
    if (!_notifications) return;
    _notifications->CancelAll();
    sdk::NotificationChannel channel;
    // Must be the same id that ScheduleNotificationAndroid puts on each reminder, so the channel
    // is registered before anything is scheduled on it.
    channel.id = NOTIFICATION_CHANNEL_ID;
    channel.name = "Plenor Block Puzzle Notification Channel";
    channel.importance = sdk::NotificationImportance::High;
    channel.description = "Generic Notification Channel";
    _notifications->RegisterChannel(channel);
}

std::string NotificationController::RandomMessage() {
    // The upper bound is exclusive: with three messages the index is 0, 1 or 2.
    return notiMsg[runtime().random().Range(0, static_cast<int>(notiMsg.size()))];
}

void NotificationController::RegisterNotification() {
    using std::chrono::hours;
    // Cancelling first keeps the sets from piling up: a pause followed by a quit leaves three
    // reminders, not six.
    CancelAllNotification();
    // Hours convert implicitly to the millisecond TimeSpan, so 24 becomes 86,400,000. Each call
    // draws its own message, so two reminders may carry the same text.
    ScheduleNotificationAndroid("Hey,", RandomMessage(), hours(24));
    ScheduleNotificationAndroid("Hey,", RandomMessage(), hours(48));
    ScheduleNotificationAndroid("We miss you", RandomMessage(), hours(168));
}

void NotificationController::CancelAllNotification() {
    if (_notifications) _notifications->CancelAll();
}

void NotificationController::ScheduleNotification(const std::string& title,
                                                  const std::string& message, TimeSpan timeSpan) {
    ScheduleNotificationAndroid(title, message, timeSpan);
}

void NotificationController::ScheduleNotificationAndroid(const std::string& title,
                                                         const std::string& message,
                                                         TimeSpan timeSpan) {
    if (!_notifications) return;
    sdk::Notification n;
    n.title = title;
    n.text = message;
    // An instant, not a local time of day: a change of time zone or daylight saving before
    // it comes neither moves nor doubles the reminder.
    n.fireAtUtcMillis = runtime().clock().UtcMillis() + timeSpan.count();
    n.channel = NOTIFICATION_CHANNEL_ID;
    _notifications->Schedule(std::move(n));
}

void NotificationController::OnApplicationPause(bool pauseStatus) {
    // A resume arrives here with false and changes nothing; the reminders booked at the pause stay
    // until the next cancel.
    if (pauseStatus) RegisterNotification();
}

void NotificationController::OnApplicationQuit() { RegisterNotification(); }
