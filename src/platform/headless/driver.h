#pragma once
// The headless driver: runs the game on simulated time from a script of commands.
#include <functional>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/platform.h"
#include "engine/runtime.h"
#include "platform/headless/headless_platform.h"

namespace platform {

// A bad command or argument: the run stops with this message. Whatever of the script it
// quotes, its control bytes (a NUL among them) show as \xNN, so the terminal gets them as text
// and nothing cuts the message short.
struct DriverError : std::runtime_error {
    explicit DriverError(const std::string& message);
};


class Driver {
public:
    static constexpr double kFrameTime = 1.0 / 60.0;
    using Args = std::vector<std::string>;
    using Command = std::function<void(const Args&)>;
    using StateFn = std::function<void(nlohmann::json&)>;

    Driver(engine::Runtime& rt, HeadlessPlatform& platform, std::ostream& out);

    void Register(const std::string& name, Command command);
    void AddState(StateFn fn) { state_.push_back(std::move(fn)); }

    // Runs the script; returns the process exit code (0, or 2 after an error).
    int Run(std::istream& script, std::ostream& err);
    // One line; throws DriverError.
    void Execute(const std::string& line);

    void RunFrames(long long n);
    void WaitSeconds(double seconds);
    nlohmann::json State();

    engine::Runtime& runtime() { return rt_; }
    HeadlessPlatform& platform() { return platform_; }
    std::ostream& out() { return out_; }
    bool finished() const { return finished_; }
    // The stop signal (SIGTERM, SIGINT, SIGHUP) that ended the run, or 0. The game has then been
    // told to quit, as by `quit`.
    int stoppedBy() const { return stoppedBy_; }

    static long long ParseInt(const std::string& s, long long min, long long max);
    static double ParseNumber(const std::string& s, double min, double max);
    static void ExpectArgs(const Args& a, std::size_t min, std::size_t max);

private:
    engine::Runtime& rt_;
    HeadlessPlatform& platform_;
    std::ostream& out_;
    std::map<std::string, Command> commands_;
    std::vector<StateFn> state_;
    bool finished_ = false;
    int stoppedBy_ = 0;

    // A stop signal has come: the game quits as it does on `quit`.
    bool Stopped();
};

}  // namespace platform
