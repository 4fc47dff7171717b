// The real desktop game (SDL's dummy video driver, no display) leaving and starting again, with
// stand-ins for systemd-run and systemctl first on PATH: the timers its departure leaves with the
// user session, and the stop of the next start; without them, today's reminders and one line.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "../support/fake_systemd.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FakeSystemd;

const std::set<std::string> kTexts = {
    "Play now, Devavav Udevod, No Matter Where You Are.",
    "Build and destroy blocks, Do brain exercise now!!",
    "Build and destroy blocks, Play & relax now!!",
};

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DesktopReminders : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plenor-desktop-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // One run of the window's game with `path` as its PATH, until it shows its first frame, then
    // a stop signal, which quits as closing the window does. Its stderr.
    std::string PlayOnce(const fs::path& path) {
        const fs::path err = dir_ / ("err-" + std::to_string(++runs_) + ".txt");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("PATH", path.c_str(), 1);
            ::setenv("SDL_VIDEODRIVER", "dummy", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::setenv("PLENOR_DESKTOP_TRACE", "1", 1);
            ::setenv("HOME", (dir_ / "home").c_str(), 1);
            if (std::FILE* e = std::fopen(err.c_str(), "w")) ::dup2(fileno(e), 2);
            const std::string data = (dir_ / "player").string();
            ::execl(PLENOR_BINARY, PLENOR_BINARY, "--data-dir", data.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The first frame comes after the stop signals are the game's own.
        bool started = false;
        for (int i = 0; i < 600 && !started; ++i) {
            started = Read(err).find("plenor-trace first-frame") != std::string::npos;
            if (!started) std::this_thread::sleep_for(50ms);
        }
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(started) << Read(err);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        return Read(err);
    }

    fs::path dir_;
    int runs_ = 0;
};

TEST_F(DesktopReminders, LeavingHandsThreeTimersToTheSessionAndTheNextStartStopsThemFirst) {
    FakeSystemd fake(dir_ / "bin");
    const std::string err = PlayOnce(fake.bin());
    EXPECT_EQ(err.find("reminders:"), std::string::npos) << err;
    auto calls = fake.Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].program, "systemctl");
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"--user", "stop", "plenor-reminder-*.timer"}));
    const std::string notifier = (fs::path(PLENOR_BINARY).parent_path() / "plenor-notify").string();
    const char* titles[] = {"Hey,", "Hey,", "We miss you"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& run = calls[i + 1];
        EXPECT_EQ(run.program, "systemd-run");
        ASSERT_EQ(run.args.size(), 9u);
        EXPECT_EQ(run.args[0], "--user");
        EXPECT_EQ(run.args[1].rfind("--on-calendar=", 0), 0u);
        EXPECT_EQ(run.args[6], notifier);
        EXPECT_EQ(run.args[7], titles[i]);
        EXPECT_TRUE(kTexts.count(run.args[8])) << run.args[8];
    }
    EXPECT_TRUE(fs::is_regular_file(notifier)) << "the notifier is built beside the game";

    // The next start stops them before anything else; its departure leaves a new set.
    PlayOnce(fake.bin());
    calls = fake.Calls();
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[4].program, "systemctl");
    EXPECT_EQ(calls[4].args, calls[0].args);
    for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(calls[i].program, "systemd-run") << i;
}

TEST_F(DesktopReminders, WithoutASessionManagerTheGamePlaysAsBeforeAndSaysSoOnce) {
    fs::create_directories(dir_ / "empty");
    const std::string err = PlayOnce(dir_ / "empty");
    std::size_t lines = 0;
    for (std::size_t at = err.find("reminders:"); at != std::string::npos;
         at = err.find("reminders:", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_NE(err.find("reminders: no user session manager (systemd-run is not on PATH)"),
              std::string::npos)
        << err;
    // The departure's reminders are the game's own, as before.
    EXPECT_NE(Read(dir_ / "player" / "notifications.json").find("We miss you"), std::string::npos);
}

}  // namespace
