#pragma once
// Local notifications: reminders the player gets at a wall-clock time, through channels.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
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

namespace engine {

class DataFiles;

// How a backend puts a notification in front of the player: the desktop's notification daemon,
// the browser's Notification API, a record in headless runs.
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    // `channel` is the registered one, or one with only its id when none was registered.
    virtual void Show(const Notification& notification, const NotificationChannel& channel) = 0;
    // Takes back what it has shown: cancelling covers displayed notifications too.
    virtual void WithdrawAll() {}
};

// A schedule that outlives the process. The pending notifications and the registered channels
// live in one file of the data folder, rewritten atomically on every change, so a kill at any
// moment leaves the old or the new schedule. While the game runs, each notification whose fire
// time has come goes to the sink once and leaves the schedule. Times are UTC milliseconds,
// compared with the clock's UTC: a change of time zone or daylight saving moves nothing.
class ScheduledNotificationCenter final : public NotificationCenter {
public:
    static constexpr const char* kFileName = "notifications.json";
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
    static constexpr std::size_t kMaxPending = 64;
    static constexpr std::size_t kMaxChannels = 64;
    static constexpr std::size_t kMaxTextBytes = 4096;  // each title, text, id, name, description

    // Loads the schedule. An unreadable file is kept aside under a time-stamped name, reported
    // on `problems` (stderr when null), and the schedule starts empty; when it cannot be kept
    // aside, nothing is written in this run, so the only copy stays.
    ScheduledNotificationCenter(DataFiles& files, const Clock& clock,
                                std::unique_ptr<NotificationSink> sink,
                                std::ostream* problems = nullptr);
    ~ScheduledNotificationCenter() override;

    void RegisterChannel(const NotificationChannel& channel) override;
    // 0 when it cannot be kept: a field over kMaxTextBytes, or kMaxPending already waiting.
    std::int64_t Schedule(Notification notification) override;
    void CancelAll() override;
    std::vector<Notification> Pending() const override { return pending_; }
    std::vector<NotificationChannel> Channels() const override { return channels_; }
    void DeliverDue() override;

    // Where the unreadable file found at load went; empty when there was none.
    const std::string& keptAside() const { return keptAside_; }

    // The file's text for a schedule, and the schedule of a file's text (false when the text is
    // no schedule: then nothing is changed).
    static std::string Write(std::int64_t nextId, const std::vector<NotificationChannel>& channels,
                             const std::vector<Notification>& pending);
    static bool Read(const std::string& text, std::int64_t& nextId,
                     std::vector<NotificationChannel>& channels, std::vector<Notification>& pending,
                     std::string& problem);

private:
    void Load();
    void Save();
    void Report(const std::string& message) const;

    DataFiles& files_;
    const Clock& clock_;
    std::unique_ptr<NotificationSink> sink_;
    std::ostream* problems_;
    std::vector<Notification> pending_;
    std::vector<NotificationChannel> channels_;
    std::int64_t nextId_ = 1;
    std::string keptAside_;
    bool saveBlocked_ = false;
};

const char* ImportanceName(NotificationImportance importance);

}  // namespace engine
