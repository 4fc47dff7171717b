#pragma once
// Reminders that show while the game is closed, as a phone shows them: each one handed over
// becomes a transient timer of the player's systemd user session, which runs the game's own
// notifier (plenor-notify TITLE TEXT) at the reminder's time. Every command is run directly, its
// arguments one by one, never through a shell. Where there is no user session manager (no
// systemd-run on PATH, no user bus), or the notifier's path holds what the session manager would
// expand (% or $), the game keeps showing its reminders itself while it runs; one line on stderr
// says so when a reminder would have needed the session, at most once a run and, given a file to
// remember it by, once a day.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "notify/notifications.h"

namespace engine {
class DataFiles;
}

namespace platform {

class SystemdReminders final : public sdk::SystemReminders {
public:
    static constexpr const char* kUnitPrefix = "plenor-reminder-";
    static constexpr const char* kNotifierName = "plenor-notify";
    static constexpr std::chrono::milliseconds kCommandTimeout{3000};
    // When the one line was last said, in UTC milliseconds: it is said again a day later.
    static constexpr const char* kToldFile = "reminders-told";
    static constexpr std::int64_t kTellEveryMillis = 24 * 3600 * 1000;

    using Now = std::function<std::int64_t()>;  // UTC milliseconds

    // `notifier`: the program each timer runs. `problems`: where the one line goes (stderr when
    // null). `files`, when given, keeps kToldFile, and must outlive this; `now` is the system's
    // clock when empty.
    explicit SystemdReminders(std::filesystem::path notifier, std::ostream* problems = nullptr,
                              engine::DataFiles* files = nullptr, Now now = {});

    // systemctl --user stop plenor-reminder-*.timer
    void CancelAll() override;
    // systemd-run --user --on-calendar=... --unit=plenor-reminder-... NOTIFIER TITLE TEXT
    bool HandOver(const sdk::Notification& notification) override;

    // False once the session manager is found missing: then nothing more is asked of it.
    bool available() const { return available_; }
    // Why it is missing; empty while it is available.
    const std::string& missing() const { return missing_; }
    // False when it is missing, or the notifier's path holds what the session manager would
    // expand: then the timers left from before are still stopped, and no new one is asked for.
    bool handsOver() const { return available_ && refused_.empty(); }

    // The notifier installed beside the running game; empty, with the reason, when none is.
    static std::filesystem::path NotifierBesideTheGame(std::string& problem);
    // A UTC instant as a calendar time systemd reads: "2024-03-02 12:00:00 UTC".
    static std::string CalendarTime(std::int64_t utcMillis);
    // Stops every reminder timer the game left with the user session (of any run, any folder):
    // systemctl --user stop plenor-reminder-*.timer. False, with why, when that did not run.
    static bool StopAllTimers(std::string& why);

private:
    // True when the program ran and exited with 0; else `why` says what went wrong.
    static bool Run(const std::vector<std::string>& argv, std::string& why);
    // Nothing more is asked of the session manager; said only once a reminder needs it.
    void GiveUp(const std::string& why);
    void Tell();

    std::filesystem::path notifier_;
    std::ostream* problems_;
    engine::DataFiles* files_;
    Now now_;
    bool available_ = true;
    bool told_ = false;
    std::string missing_;
    // Why the notifier's path is not one to hand over; empty when it is.
    std::string refused_;
    std::string units_;  // what makes this run's unit names its own
    std::uint64_t handedOver_ = 0;
};

}  // namespace platform
