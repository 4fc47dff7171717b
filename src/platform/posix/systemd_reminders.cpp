/*
 * Hands reminders to the user's systemd manager as timers by running systemd-run, and stops them
 * with systemctl, each command a child process with a time limit. A missing program, or a command
 * that fails later, turns available_ off for the rest of the object's life: HandOver then refuses
 * and CancelAll does nothing. A notifier path that cannot be passed on is kept apart in refused_,
 * which stops HandOver but leaves CancelAll working. In both cases HandOver has Tell say why, at
 * most once per object.
 */
#include "platform/posix/systemd_reminders.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <thread>

#include "engine/text.h"
#include "engine/storage.h"
#include "platform/posix/executable_path.h"

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// What a command said on stderr, kept to this much for the one line.
constexpr std::size_t kMaxSaid = 512;

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    const std::string dirs = path;
    std::size_t from = 0;
    // The <= lets an empty last entry count, which means the current folder as an empty entry
    // elsewhere does: "/bin:" gives "/bin", then "" with from at 5, the length.
    while (from <= dirs.size()) {
        std::size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        const std::string dir = dirs.substr(from, to - from);
        const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (::access(file.c_str(), X_OK) == 0) return true;
        from = to + 1;
    }
    return false;
}

std::string FirstLine(const std::string& s) {
    std::string line = s.substr(0, s.find('\n'));
    // Without the cast, the bytes of UTF-8 letters would be negative where char is signed, and be
    // blanked as control characters.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return line;
}

// The user manager expands specifiers (%) and, by default, variables ($) in what a unit runs,
// and a control character has no place in a notification's line: such a text stays the game's.
bool PlainText(const std::string& s) {
    for (char c : s)
        if (c == '%' || c == '$' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return !s.empty();
}

std::int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SystemdReminders::SystemdReminders(std::filesystem::path notifier, std::ostream* problems,
                                   engine::DataFiles* files, Now now)
    : notifier_(std::move(notifier)),
      problems_(problems),
      files_(files),
      now_(now ? std::move(now) : Now(NowMillis)),
      units_(std::to_string(NowMillis()) + "-" + std::to_string(::getpid())) {
    if (!OnPath("systemd-run"))
        GiveUp("systemd-run is not on PATH");
    else if (notifier_.empty() || ::access(notifier_.c_str(), X_OK) != 0)
        GiveUp(std::string(kNotifierName) + " is not beside the game");
    else if (!PlainText(notifier_.string())) {
        // The session manager would read a specifier or a variable in what the timer runs, and
        // run something else: such a path is not handed over, as such a text is not. Timers left
        // from before are still stopped at each start.
        refused_ = "the notifier's path " + engine::EscapeControlBytes(notifier_.string()) +
                   " holds a %, a $ or a control character, which the user session manager "
                   "would expand, so none is handed to it";
    }
}

std::filesystem::path SystemdReminders::NotifierBesideTheGame(std::string& problem) {
    const std::filesystem::path game = posix::ExecutablePath(problem);
    if (game.empty()) return {};
    return game.parent_path() / kNotifierName;
}

std::string SystemdReminders::CalendarTime(std::int64_t utcMillis) {
    // Whole seconds, rounded down: at most a second early, never a day off.
    std::int64_t seconds = utcMillis / 1000;
    // Division truncates toward zero, so a time before 1970 needs one step more: -1500 gives -1
    // with remainder -500, then -2. A positive 1999 is 1 already.
    if (utcMillis % 1000 < 0) --seconds;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

void SystemdReminders::GiveUp(const std::string& why) {
    // The first reason is the one kept for Tell.
    if (!available_) return;
    available_ = false;
    missing_ = why;
}

void SystemdReminders::Tell() {
    if (told_) return;
    // Set before the file is looked at, so a line held back as too recent stays held back for this
    // object.
    told_ = true;
    const std::int64_t now = now_();
    if (files_) {
        // A clock set back makes the last time a future one: then it is said again.
        const engine::DataFiles::ReadResult last = files_->Read(kToldFile, 64);
        char* end = nullptr;
        // When no digits are found, end stays at the start of the text; such a file counts as no
        // earlier notice.
        const long long at = std::strtoll(last.data.c_str(), &end, 10);
        if (last.status == engine::DataFiles::ReadStatus::Ok && end != last.data.c_str() &&
            at <= now && now - at < kTellEveryMillis)
            return;
        // The result is not looked at: if the write fails, the line below still goes out, and a
        // later run may say it again.
        files_->Write(kToldFile, std::to_string(now) + "\n");
    }
    std::ostream& out = problems_ ? *problems_ : std::cerr;
    out << "reminders: "
        << (refused_.empty() ? "no user session manager (" + missing_ + ")" : refused_)
        << "; they show only while the game runs\n";
    out.flush();
}

bool SystemdReminders::StopAllTimers(std::string& why) {
    // No shell is involved, so the * reaches systemctl, which matches it against the loaded units.
    // The prefix is the same in every run, so timers of earlier runs stop too.
    return Run({"systemctl", "--user", "stop", std::string(kUnitPrefix) + "*.timer"}, why);
}

void SystemdReminders::CancelAll() {
    if (!available_) return;
    std::string why;
    // Nothing is said here; the next HandOver finds available_ off and tells the reason.
    if (!StopAllTimers(why)) GiveUp("systemctl --user stop: " + why);
}

bool SystemdReminders::HandOver(const sdk::Notification& n) {
    // Checked first, so that a text which cannot be passed on is turned down quietly and leaves
    // the timers available for other reminders.
    if (!PlainText(n.title) || !PlainText(n.text)) return false;
    if (!available_ || !refused_.empty()) {
        Tell();
        return false;
    }
    // The start time and process id in units_ keep the names of different runs apart, the counter
    // those within one run.
    const std::string unit = kUnitPrefix + units_ + "-" + std::to_string(++handedOver_);
    std::string why;
    // Title and text are an argument each, so spaces and quotes in them need no escaping.
    if (Run({"systemd-run", "--user", "--on-calendar=" + CalendarTime(n.fireAtUtcMillis),
             "--unit=" + unit, "--description=Plenor Block Puzzle reminder", "--collect", "--quiet",
             notifier_.string(), n.title, n.text},
            why))
        return true;
    GiveUp("systemd-run --user: " + why);
    Tell();
    return false;
}

// Blocks the caller until the command ends or its time is up. True only for exit status 0 in time;
// each false leaves its reason in why.
bool SystemdReminders::Run(const std::vector<std::string>& argv, std::string& why) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) {
        why = std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The duplicate at descriptor 2 does not inherit close-on-exec, so it survives into the
    // command while the original pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The game's own signal handling (a stop that saves first) is not the command's.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(err[0]);
        // posix_spawnp returns the error number itself, so errno is not used here.
        why = argv[0] + ": " + std::strerror(spawned);
        return false;
    }

    // Its stderr until it closes it, then its end, both within the timeout.
    const auto deadline = Clock::now() + kCommandTimeout;
    std::string said;
    bool late = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Less than a millisecond left truncates to 0 and counts as late.
        if (left.count() <= 0) {
            late = true;
            break;
        }
        pollfd p{err[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A timeout or a failed poll goes round again, and the deadline check above ends the loop.
        if (ready <= 0) continue;
        char buf[256];
        const ssize_t got = ::read(err[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        // The end of file comes only when every write end is closed, which is why the parent
        // closes its own right after the spawn.
        if (got <= 0) break;
        // Reading goes on past the limit, or a talkative command would block on a full pipe. The
        // size is tested before the append, so said can reach 511 + 256 = 767 bytes.
        if (said.size() < kMaxSaid) said.append(buf, static_cast<std::size_t>(got));
    }
    ::close(err[0]);
    int status = 0;
    for (;;) {
        // Once late, the command is killed and then waited for without WNOHANG, so that no zombie
        // is left. Until waitpid has reaped it, its pid cannot pass to another process.
        if (late) ::kill(pid, SIGKILL);
        const pid_t done = ::waitpid(pid, &status, late ? 0 : WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            why = argv[0] + ": " + std::strerror(errno);
            return false;
        }
        // A command may close its stderr and run on; it still has only what is left of the same
        // deadline.
        if (done == 0 && Clock::now() >= deadline) late = true;
        if (done == 0 && !late) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Comes before the status, so a command that managed to exit with 0 just before the kill is
    // still reported as late.
    if (late) {
        why = argv[0] + " did not answer within " + std::to_string(kCommandTimeout.count()) + " ms";
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    // The command's own words are preferred; its status or signal number serves only when the
    // first line is empty.
    const std::string line = FirstLine(said);
    if (!line.empty())
        why = line;
    else if (WIFEXITED(status))
        why = argv[0] + " ended with status " + std::to_string(WEXITSTATUS(status));
    else
        why = argv[0] + " ended by signal " + std::to_string(WTERMSIG(status));
    return false;
}

}  // namespace platform
