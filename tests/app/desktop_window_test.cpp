// The real desktop game in a virtual display of its own (Xvfb): its window carries the desktop
// entry's id as its class and the game's icon, and a start that fails shows why in a message box.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/fake_systemd.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that is not there yet reads as an empty string, so the polling loops may call this before
// the child has created its err.txt.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the command through the shell and keeps only its stdout. A tool that fails just yields less
// text or none, which the callers take as "not found yet" and try again.
std::string Output(const std::string& command) {
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

// A child process of ours, ended by its id if it is still there.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const fs::path& err) {
        pid_ = fork();
        if (pid_ == 0) {
            // execvp wants a null-terminated array of pointers. They point into the strings of
            // argv, which the child has as its own copy after the fork.
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            if (std::FILE* e = std::fopen(err.c_str(), "w")) dup2(fileno(e), 2);
            execvp(args[0], args.data());
            // Reached only when the exec failed. _exit skips the exit handlers and buffered output
            // that the child inherited from the test process.
            _exit(127);
        }
    }
    ~Child() {
        // Once Wait has reaped the child its id may belong to another process, so done_ keeps the
        // kill away from it.
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit code once it ended within `limit`, else -1.
    int Wait(std::chrono::milliseconds limit) {
        // Polls every 20 ms without blocking. A child ended by a signal gives 128 plus its number,
        // so SIGTERM (15) gives 143 and -1 is left to mean that no end was seen. The child is
        // reaped by the call that sees it end; a later call gets -1 again.
        for (auto until = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                done_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }
    void Signal(int sig) { kill(pid_, sig); }

  private:
    pid_t pid_ = -1;
    bool done_ = false;
};

// Each test gets a folder and an Xvfb server of its own. SetUp exports DISPLAY in the test
// process, so both the game and the X tools run through Output inherit it and meet on the same
// display.
class DesktopWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("plenor-window-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A missing tool ends SetUp here and the test body is skipped; TearDown still runs, and
        // xvfb_ is still -1 then, so it signals nothing.
        for (const char* tool : {"Xvfb", "xdotool", "xprop", "xwininfo"})
            ASSERT_EQ(std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()), 0)
                << "missing " << tool << ": run scripts/setup";
        // A display of its own: Xvfb picks a free number and writes it to the pipe.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb_ = fork();
        if (xvfb_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            std::freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent's copy of the write end has to go: with it open, the read below would never
        // see the end of the pipe if Xvfb died without writing a number, and the test would hang.
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
    }
    void TearDown() override {
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
        unsetenv("DISPLAY");
        fs::remove_all(dir_);
        fs::remove_all(session_.bin());
    }

    // The game on this display, its stderr to err.txt.
    // `environment`: more VARIABLE=VALUE, which win over these.
    std::unique_ptr<Child> Start(const std::string& assets,
                                 const std::vector<std::string>& environment = {}) {
        // env drops the inherited choices of display system, sets the variables and then becomes
        // the game, so the child's id is the game's own and Signal reaches it directly.
        std::vector<std::string> argv = {
            "env", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy",
            "HOME=" + (dir_ / "home").string(), "XDG_DATA_HOME=",
            // Its departure's reminders go nowhere real.
            "PATH=" + session_.bin().string() + ":" + std::getenv("PATH")};
        if (!assets.empty()) argv.push_back("PLENOR_ASSETS=" + assets);
        // env applies its assignments from left to right, so a later SDL_AUDIODRIVER replaces the
        // dummy one. They must all come before the binary, which env takes as the command.
        argv.insert(argv.end(), environment.begin(), environment.end());
        for (const char* a : {PLENOR_BINARY, "--data-dir"}) argv.push_back(a);
        argv.push_back((dir_ / "player").string());
        return std::make_unique<Child>(argv, dir_ / "err.txt");
    }

    // The first top-level window whose line in `xwininfo -root -children` holds `text`, as
    // soon as there is one (within 20 s).
    std::string WaitForWindow(const std::string& text) {
        for (int i = 0; i < 400; ++i) {
            std::istringstream lines(Output("xwininfo -root -children"));
            for (std::string line; std::getline(lines, line);)
                if (line.find(text) != std::string::npos) {
                    // xwininfo begins each window's line with the id, so the first word is what
                    // xdotool needs.
                    std::istringstream words(line);
                    std::string id;
                    words >> id;
                    return id;
                }
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

    fs::path dir_;
    testsupport::FakeSystemd session_{fs::temp_directory_path() /
                                      ("plenor-window-session-" + std::to_string(getpid()))};
    pid_t xvfb_ = -1;
    std::string display_;
};

TEST_F(DesktopWindow, CarriesTheDesktopEntrysIdAsItsClassAndTheGamesIcon) {
    auto game = Start("");
    const std::string id = PLENOR_APP_ID;
    std::string window;
    for (int i = 0; i < 400 && window.empty(); ++i) {
        // xdotool takes a regular expression: the anchors rule out longer class names, but a dot
        // in the id would match any character, so the exact text is checked with xprop below.
        std::istringstream found(Output("xdotool search --class '^" + id + "$'"));
        found >> window;
        if (window.empty()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(window.empty()) << "no window of class " << id << "; " << Read(dir_ / "err.txt");
    const std::string props = Output("xprop -id " + window + " WM_CLASS _NET_WM_ICON");
    // WM_CLASS holds two strings, the instance and the class, and both must be the id.
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"" + id + "\", \"" + id + "\""), std::string::npos)
        << props.substr(0, 200);
    // xprop can print the icon itself as a large drawing, hence the cut to 200 characters in the
    // message.
    EXPECT_NE(props.find("Icon (128 x 128)"), std::string::npos) << props.substr(0, 200);
    EXPECT_NE(Output("xprop -id " + window + " _NET_WM_NAME").find("\"Plenor Block Puzzle\""),
              std::string::npos);
    game->Signal(SIGTERM);
    EXPECT_NE(game->Wait(20s), -1) << "the game did not end on SIGTERM";
}

TEST_F(DesktopWindow, AStartWithoutItsDataSaysWhyInAMessageBox) {
    const fs::path missing = dir_ / "no-data";
    auto game = Start(missing.string());
    // xwininfo prints titles in quotes, so the quotes here tie the match to a whole title.
    const std::string box = WaitForWindow("\"Plenor Block Puzzle\"");
    ASSERT_FALSE(box.empty()) << "no message box; " << Read(dir_ / "err.txt");
    EXPECT_EQ(game->Wait(300ms), -1) << "the box waits for the player";
    EXPECT_EQ(Read(dir_ / "err.txt"),
              "error: PLENOR_ASSETS names " + missing.string() + ", which is not a folder\n");
    // Its one button takes Return; then the game ends, saying it failed.
    std::system(("xdotool key --window " + box + " Return").c_str());
    EXPECT_EQ(game->Wait(20s), 2);
    EXPECT_FALSE(fs::exists(dir_ / "player")) << "nothing may be written";
}

TEST_F(DesktopWindow, WithoutSoundItSaysSoInOneLineAndPlays) {
    // An ALSA that knows no device, wherever the tests run, and an SDL with no such driver.
    const fs::path noDevices = dir_ / "asound.conf";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // game reads it.
    std::ofstream(noDevices) << "# no devices\n";
    struct Case {
        const char* name;
        std::vector<std::string> environment;
    } cases[] = {
        {"ALSA finds no device", {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + noDevices.string()}},
        {"SDL has no such driver", {"SDL_AUDIODRIVER=none-such"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> environment = c.environment;
        environment.push_back("PLENOR_DESKTOP_TRACE=1");
        auto game = Start("", environment);
        // Sound opens right after the first frame is on screen, before the loop sees a signal.
        std::string err;
        for (int i = 0; i < 400 && err.find("first-frame") == std::string::npos; ++i) {
            std::this_thread::sleep_for(50ms);
            err = Read(dir_ / "err.txt");
        }
        game->Signal(SIGTERM);
        ASSERT_NE(game->Wait(20s), -1) << "the game did not end on SIGTERM";
        err = Read(dir_ / "err.txt");
        ASSERT_NE(err.find("first-frame"), std::string::npos) << "it did not play; " << err;
        std::istringstream lines(err);
        std::vector<std::string> said;
        // Trace lines are asked for by the test itself and do not count; what is left is what a
        // player would see on the terminal.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("plenor-trace ", 0) != 0) said.push_back(line);
        ASSERT_LE(said.size(), 1u) << err;
        if (!said.empty()) {
            EXPECT_EQ(said[0].rfind("sound: off (", 0), 0u) << err;
        }
        // The next child empties the file only once it runs. Without this removal the loop above
        // could read the first-frame line of the case before and signal a game that has not
        // started yet.
        fs::remove(dir_ / "err.txt");
    }
}

}  // namespace
