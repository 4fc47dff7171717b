#pragma once
// The local-notification service as the game sees it: reminders the player gets at a wall-clock
// time, through channels.
#include <cstdint>
#include <string>
#include <vector>

namespace sdk {

enum class NotificationImportance { None = 0, Min = 1, Low = 2, Default = 3, High = 4 };

const char* ImportanceName(NotificationImportance importance);

struct NotificationChannel {
    std::string id;
    std::string name;
    NotificationImportance importance = NotificationImportance::Default;
    std::string description;
    bool operator==(const NotificationChannel&) const = default;
};

struct Notification {
    std::int64_t id = 0;  // given by the service when scheduled
    std::string title;
    std::string text;
    std::string channel;
    std::int64_t fireAtUtcMillis = 0;
    bool operator==(const Notification&) const = default;
};

// What the device offers: schedule and cancel; it shows each one at its time.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    virtual void RegisterChannel(const NotificationChannel& channel) = 0;
    // Returns the id it was given; 0 when it cannot be kept.
    virtual std::int64_t Schedule(Notification notification) = 0;
    // Pending and already shown ones alike.
    virtual void CancelAll() = 0;
    virtual std::vector<Notification> Pending() const = 0;
    virtual std::vector<NotificationChannel> Channels() const = 0;
};

// How a backend puts a notification in front of the player: the desktop's notification daemon,
// the browser's Notification API, a record in headless runs.
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    // `channel` is the registered one, or one with only its id when none was registered.
    virtual void Show(const Notification& notification, const NotificationChannel& channel) = 0;
    // Takes back what it has shown: cancelling covers displayed notifications too.
    virtual void WithdrawAll() {}
    // A reminder now waits to be shown: a sink that needs the player's leave may ask for it.
    virtual void Scheduled() {}
    // The pending reminders, whole, after every schedule and every cancel: a sink whose
    // backend shows reminders without the game keeps its own copy of them from this.
    virtual void Kept(const std::vector<Notification>& /*pending*/) {}
};

// The system's own scheduler, which shows a reminder at its time whether the game runs or not, as
// a phone's notification service does. Where a backend has one, the schedule hands every
// reminder over as it is scheduled and takes them all back when it is cancelled.
class SystemReminders {
public:
    virtual ~SystemReminders() = default;
    // Takes back every reminder this game left with it, in this run or an earlier one.
    virtual void CancelAll() = 0;
    // True when the system took it and will show it; false leaves it to the game.
    virtual bool HandOver(const Notification& notification) = 0;
};

}  // namespace sdk
