#include "services/notification_controller.h"

void NotificationController::BehaviourStart() {
    engine::NotificationCenter& center = runtime().notifications();
    center.CancelAll();
    engine::NotificationChannel channel;
    channel.id = NOTIFICATION_CHANNEL_ID;
    channel.name = "Plenor Block Puzzle Notification Channel";
    channel.importance = engine::NotificationImportance::High;
    channel.description = "Generic Notification Channel";
    center.RegisterChannel(channel);
}

std::string NotificationController::RandomMessage() {
    return notiMsg[runtime().random().Range(0, static_cast<int>(notiMsg.size()))];
}

void NotificationController::RegisterNotification() {
    using std::chrono::hours;
    CancelAllNotification();
    ScheduleNotificationAndroid("Hey,", RandomMessage(), hours(24));
    ScheduleNotificationAndroid("Hey,", RandomMessage(), hours(48));
    ScheduleNotificationAndroid("We miss you", RandomMessage(), hours(168));
}

void NotificationController::CancelAllNotification() { runtime().notifications().CancelAll(); }

void NotificationController::ScheduleNotification(const std::string& title,
                                                  const std::string& message, TimeSpan timeSpan) {
    ScheduleNotificationAndroid(title, message, timeSpan);
}

void NotificationController::ScheduleNotificationAndroid(const std::string& title,
                                                         const std::string& message,
                                                         TimeSpan timeSpan) {
    engine::Notification n;
    n.title = title;
    n.text = message;
    // An instant, not a local time of day: a change of time zone or daylight saving before
    // it comes neither moves nor doubles the reminder.
    n.fireAtUtcMillis = runtime().clock().UtcMillis() + timeSpan.count();
    n.channel = NOTIFICATION_CHANNEL_ID;
    runtime().notifications().Schedule(std::move(n));
}

void NotificationController::OnApplicationPause(bool pauseStatus) {
    if (pauseStatus) RegisterNotification();
}

void NotificationController::OnApplicationQuit() { RegisterNotification(); }
