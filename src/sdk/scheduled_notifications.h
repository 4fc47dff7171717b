#pragma once
// The notification service of this machine and the browser: a schedule that outlives the
// process. The pending notifications and the registered channels live in one file of the data
// folder, rewritten atomically on every change, so a kill at any moment leaves the old or the new
// schedule. While the game runs, each notification whose fire time has come goes to the
// backend's sink once and leaves the schedule. Where the backend has a scheduler of the system's
// (SystemReminders), each reminder is handed over to it as well; one it took is the system's to
// show, and only leaves the schedule when its time comes. Times are UTC milliseconds, compared
// with the clock's UTC: a change of time zone or daylight saving moves nothing.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "notify/notifications.h"
#include "sdk/services.h"

namespace engine {
class Clock;
class DataFiles;
}  // namespace engine

namespace sdk {

class ScheduledNotificationCenter final : public NotificationCenter, public FrameListener {
public:
    static constexpr const char* kFileName = "notifications.json";
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
    static constexpr std::size_t kMaxPending = 64;
    static constexpr std::size_t kMaxChannels = 64;
    static constexpr std::size_t kMaxTextBytes = 4096;  // each title, text, id, name, description

    // When what earlier runs left with the system is taken back: at once, or at
    // TakeBackFromSystem or before the first notification is handed over, whichever comes
    // first (a start that has its first frame to show).
    enum class TakeBack { Now, Later };

    // Loads the schedule. An unreadable file is kept aside under a time-stamped name, reported
    // on `problems` (stderr when null), and the schedule starts empty; when it cannot be kept
    // aside, nothing is written in this run, so the only copy stays. Without a sink nothing is
    // shown. `system`, when given, takes back what earlier runs left with it, as `takeBack`
    // says, before anything is scheduled. `files` and `clock` must outlive it.
    ScheduledNotificationCenter(engine::DataFiles& files, const engine::Clock& clock,
                                std::shared_ptr<NotificationSink> sink,
                                std::ostream* problems = nullptr,
                                std::shared_ptr<SystemReminders> system = nullptr,
                                TakeBack takeBack = TakeBack::Now);
    ~ScheduledNotificationCenter() override;

    void RegisterChannel(const NotificationChannel& channel) override;
    // 0 when it cannot be kept: a field over kMaxTextBytes, or kMaxPending already waiting.
    std::int64_t Schedule(Notification notification) override;
    void CancelAll() override;
    std::vector<Notification> Pending() const override { return pending_; }
    std::vector<NotificationChannel> Channels() const override { return channels_; }

    // Takes back, once, every reminder earlier runs left with the system (a child process).
    void TakeBackFromSystem();

    // Delivers every pending notification whose time has come, once each.
    void DeliverDue();
    void OnFrame(double /*gameTime*/) override { DeliverDue(); }
    // The first pending notification's fire time, as game time from the clock's UTC now.
    double DueAt(double gameTime) override;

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

    engine::DataFiles& files_;
    const engine::Clock& clock_;
    std::shared_ptr<NotificationSink> sink_;
    std::ostream* problems_;
    std::shared_ptr<SystemReminders> system_;
    bool takeBack_;  // what earlier runs left with the system is still to be taken back
    std::set<std::int64_t> handedOver_;  // ids the system took in this run
    std::vector<Notification> pending_;
    std::vector<NotificationChannel> channels_;
    std::int64_t nextId_ = 1;
    std::string keptAside_;
    bool saveBlocked_ = false;
};

}  // namespace sdk
