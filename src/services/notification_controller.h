#pragma once
// Reminders for a player who left: all earlier ones go when the game starts, and every pause
// or quit schedules a fresh set of three, one, two and seven days later. Nothing calls it.
#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "engine/runtime.h"
#include "notify/notifications.h"

class NotificationController : public engine::Component {
    ENGINE_COMPONENT(NotificationController)
public:
    using TimeSpan = std::chrono::milliseconds;

    static inline const std::string NOTIFICATION_CHANNEL_ID = "plenor_notification_channel";

    void Awake() override;
    void OnApplicationPause(bool pauseStatus) override;
    void OnApplicationQuit() override;

    void BehaviourStart();
    std::string RandomMessage();
    void RegisterNotification();
    void CancelAllNotification();
    void ScheduleNotification(const std::string& title, const std::string& message,
                              TimeSpan timeSpan);
    void ScheduleNotificationAndroid(const std::string& title, const std::string& message,
                                     TimeSpan timeSpan);
    void ScheduleNotificationIOS(const std::string& /*title*/, const std::string& /*message*/,
                                 TimeSpan /*timeSpan*/) {}
    void RequestAuthNoti() {}

private:
    // Null when no notification service was installed: then nothing is scheduled.
    std::shared_ptr<sdk::NotificationCenter> _notifications;
    const std::array<std::string, 3> notiMsg{
        "Play now, Devavav Udevod, No Matter Where You Are.",
        "Build and destroy blocks, Do brain exercise now!!",
        "Build and destroy blocks, Play & relax now!!",
    };
};
