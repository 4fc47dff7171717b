#pragma once
// Local notifications: reminders the player gets at a wall-clock time, through channels.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

enum class NotificationImportance { None = 0, Min = 1, Low = 2, Default = 3, High = 4 };

struct NotificationChannel {
    std::string id;
    std::string name;
    NotificationImportance importance = NotificationImportance::Default;
    std::string description;
    bool operator==(const NotificationChannel&) const = default;
};

struct Notification {
    std::int64_t id = 0;  // given by the center when scheduled
    std::string title;
    std::string text;
    std::string channel;
    std::int64_t fireAtUtcMillis = 0;
    bool operator==(const Notification&) const = default;
};

// What the device offers: schedule, cancel, and deliver what is due.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    virtual void RegisterChannel(const NotificationChannel& channel) = 0;
    // Returns the id it was given.
    virtual std::int64_t Schedule(Notification notification) = 0;
    // Pending and already shown ones alike.
    virtual void CancelAll() = 0;
    virtual std::vector<Notification> Pending() const = 0;
    virtual std::vector<NotificationChannel> Channels() const = 0;
    // Delivers every pending notification whose time has come, once each. Called between frames.
    virtual void DeliverDue() = 0;
};

}  // namespace engine

namespace engine {

class Clock;

// Keeps its schedule in memory and shows nothing: the stand-in where the backend has no
// notification service, and a fake for tests (`shown` lists what was delivered).
class MemoryNotificationCenter final : public NotificationCenter {
public:
    explicit MemoryNotificationCenter(const Clock& clock) : clock_(clock) {}
    void RegisterChannel(const NotificationChannel& channel) override;
    std::int64_t Schedule(Notification notification) override;
    void CancelAll() override { pending_.clear(); }
    std::vector<Notification> Pending() const override { return pending_; }
    std::vector<NotificationChannel> Channels() const override { return channels_; }
    void DeliverDue() override;

    std::vector<Notification> shown;

private:
    const Clock& clock_;
    std::vector<Notification> pending_;
    std::vector<NotificationChannel> channels_;
    std::int64_t nextId_ = 1;
};

}  // namespace engine
