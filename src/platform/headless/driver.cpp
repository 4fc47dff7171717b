#include "platform/headless/driver.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>

#include "engine/events.h"
#include "engine/text.h"
#include "engine/views.h"
#include "platform/host/letterbox.h"
#include "platform/posix/stop_signals.h"

namespace platform {

DriverError::DriverError(const std::string& message)
    : std::runtime_error(engine::EscapeControlBytes(message)) {}

namespace {
// Plain decimal: digits with an optional sign and fraction, nothing else (no hex, exponent, inf).
bool IsDecimal(const std::string& s) {
    std::size_t i = s[0] == '+' || s[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            digits = true;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}
}  // namespace

long long Driver::ParseInt(const std::string& s, long long min, long long max) {
    if (s.empty() || s.size() > 20 || !IsDecimal(s) || s.find('.') != std::string::npos)
        throw DriverError("not a whole number: " + s);
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // The whole token: a NUL inside it must not end the number early.
    if (errno || end != s.c_str() + s.size()) throw DriverError("not a whole number: " + s);
    if (v < min || v > max)
        throw DriverError("out of range (" + std::to_string(min) + " to " + std::to_string(max) +
                          "): " + s);
    return v;
}

double Driver::ParseNumber(const std::string& s, double min, double max) {
    if (s.empty() || s.size() > 40 || !IsDecimal(s)) throw DriverError("not a number: " + s);
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (errno || end != s.c_str() + s.size() || !std::isfinite(v))
        throw DriverError("not a number: " + s);
    if (v < min || v > max) throw DriverError("out of range: " + s);
    return v;
}

void Driver::ExpectArgs(const Args& a, std::size_t min, std::size_t max) {
    if (a.size() < min || a.size() > max)
        throw DriverError(min == max ? "expects " + std::to_string(min) + " argument(s)"
                                     : "expects " + std::to_string(min) + " to " +
                                           std::to_string(max) + " arguments");
}

namespace {
constexpr long long kMaxFrames = 60LL * 60 * 60 * 24;  // a day of game time per command
constexpr double kMaxCoord = 100000;

engine::Vec2 Point(const Driver::Args& a) {
    Driver::ExpectArgs(a, 2, 2);
    return {static_cast<float>(Driver::ParseNumber(a[0], -kMaxCoord, kMaxCoord)),
            static_cast<float>(Driver::ParseNumber(a[1], -kMaxCoord, kMaxCoord))};
}

// A point of the screen the game is shown on (origin bottom left) -> the game's screen.
engine::Vec2 ToGame(const HeadlessPlatform& p, const engine::Runtime& rt, engine::Vec2 window) {
    if (p.windowWidth <= 0 || p.windowHeight <= 0) return window;
    const Letterbox box =
        FitLetterbox(rt.screenWidth(), rt.screenHeight(), p.windowWidth, p.windowHeight);
    return OutputToLogical(box, {window.x, static_cast<float>(p.windowHeight) - window.y});
}

// The middle of an object's rectangle on screen.
engine::Vec2 Centre(engine::GameObject* o) {
    const engine::RectTransform& t = o->transform();
    return t.LocalToWorld().Apply(t.RectMin() + t.Size() * 0.5f);
}
}  // namespace

Driver::Driver(engine::Runtime& rt, HeadlessPlatform& platform, std::ostream& out)
    : rt_(rt), platform_(platform), out_(out) {
    Register("frames", [this](const Args& a) {
        ExpectArgs(a, 1, 1);
        RunFrames(ParseInt(a[0], 0, kMaxFrames));
    });
    Register("wait", [this](const Args& a) {
        ExpectArgs(a, 1, 1);
        WaitSeconds(ParseNumber(a[0], 0, kMaxFrames * kFrameTime));
    });
    Register("down", [this](const Args& a) {
        rt_.PointerDown(ToGame(platform_, rt_, Point(a)));
        RunFrames(1);
    });
    Register("move", [this](const Args& a) {
        rt_.PointerMove(ToGame(platform_, rt_, Point(a)));
        RunFrames(1);
    });
    Register("up", [this](const Args& a) {
        rt_.PointerUp(ToGame(platform_, rt_, Point(a)));
        RunFrames(1);
    });
    Register("tap", [this](const Args& a) {
        engine::Vec2 p = ToGame(platform_, rt_, Point(a));
        rt_.PointerDown(p);
        RunFrames(1);
        rt_.PointerUp(p);
        RunFrames(1);
    });
    // A finger on the object's middle: whatever lies on top there gets the press.
    Register("click", [this](const Args& a) {
        ExpectArgs(a, 1, 1);
        engine::GameObject* target = rt_.Find(a[0]);
        if (!target) throw DriverError("no active object named " + a[0]);
        engine::Vec2 p = Centre(target);
        rt_.PointerDown(p);
        RunFrames(1);
        rt_.PointerUp(p);
        RunFrames(1);
    });
    // `key NAME`: a key press as SDL names the key ("Return", "Left", "1"), "Shift+" before it
    // for a press with Shift held; then one frame.
    Register("key", [this](const Args& a) {
        ExpectArgs(a, 1, 1);
        std::string name = a[0];
        bool shift = false;
        if (name.rfind("Shift+", 0) == 0) {
            shift = true;
            name = name.substr(6);
        }
        const std::optional<engine::Key> key = engine::KeyFromName(name);
        if (!key) throw DriverError("not a key the game uses: " + a[0]);
        rt_.KeyDown({*key, shift});
        RunFrames(1);
    });
    Register("pause", [this](const Args& a) {
        ExpectArgs(a, 0, 0);
        rt_.SendApplicationPause(true);
    });
    Register("resume", [this](const Args& a) {
        ExpectArgs(a, 0, 0);
        rt_.SendApplicationPause(false);
    });
    Register("quit", [this](const Args& a) {
        ExpectArgs(a, 0, 0);
        rt_.SendApplicationQuit();
        finished_ = true;
    });
    Register("pref", [this](const Args& a) {
        ExpectArgs(a, 1, 1);
        auto& prefs = rt_.prefs();
        nlohmann::json v = prefs.HasKey(a[0]) ? nlohmann::json(prefs.GetString(a[0])) : nullptr;
        out_ << v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    });
    Register("state", [this](const Args& a) {
        ExpectArgs(a, 0, 0);
        out_ << State().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    });
}

void Driver::Register(const std::string& name, Command command) {
    commands_[name] = std::move(command);
}

bool Driver::Stopped() {
    if (stoppedBy_ || finished_) return finished_;
    if (const int signal = posix::StopSignal()) {
        stoppedBy_ = signal;
        rt_.SendApplicationQuit();
        finished_ = true;
    }
    return finished_;
}

void Driver::RunFrames(long long n) {
    for (long long i = 0; i < n && !Stopped(); ++i) {
        rt_.Frame(kFrameTime);
        if (rt_.quitRequested()) {
            // The game quit itself (an exit button): the run ends as the application would.
            rt_.SendApplicationQuit();
            finished_ = true;
        }
    }
}

void Driver::WaitSeconds(double seconds) {
    // Whole frames: a wait of S runs until at least S of game time has passed.
    RunFrames(static_cast<long long>(std::ceil(seconds / kFrameTime - 1e-6)));
}

nlohmann::json Driver::State() {
    nlohmann::json j = nlohmann::json::object();
    for (auto& fn : state_) fn(j);
    nlohmann::json sounds = nlohmann::json::array();
    for (auto& s : platform_.sounds) sounds.push_back(s.path);
    platform_.sounds.clear();
    j["sounds"] = sounds;
    j["time"] = rt_.time();
    return j;
}

void Driver::Execute(const std::string& rawLine) {
    std::string line = rawLine.substr(0, rawLine.find('#'));
    std::istringstream in(line);
    std::string name;
    if (!(in >> name)) return;
    Args args;
    for (std::string a; in >> a;) args.push_back(a);
    auto it = commands_.find(name);
    if (it == commands_.end()) throw DriverError("unknown command: " + name);
    it->second(args);
}

int Driver::Run(std::istream& script, std::ostream& err) {
    std::string line;
    long long n = 0;
    while (!Stopped() && std::getline(script, line)) {
        ++n;
        if (line.size() > 64 * 1024) {
            err << "error: line " << n << ": line too long\n";
            return 2;
        }
        try {
            Execute(line);
        } catch (const DriverError& e) {
            out_.flush();
            err << "error: line " << n << ": " << e.what() << "\n";
            return 2;
        }
        out_.flush();
    }
    // A signal that cut a read short is the end of the run, not a broken script.
    if (Stopped()) return 0;
    if (script.bad()) {
        // A read error (a folder given as the script, a failing device) is not the script's end.
        err << "error: line " << n + 1 << ": cannot read the script\n";
        return 2;
    }
    return 0;
}

}  // namespace platform
