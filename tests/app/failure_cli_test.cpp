// Failures of the real binary that must say so: screenshots that cannot be written, a store the
// player may not read, stop signals, and numbers that are not plain decimals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <SDL_image.h>
#include <nlohmann/json.hpp>

#include "../platform/posix/loopback_http_server.h"
#include "../support/shell_run.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Lines;
using testsupport::Result;
using testsupport::FileText;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Root may write anywhere: what a player meets is seen by running the game as nobody.
const bool kRoot = geteuid() == 0;
const char* AsPlayer() { return kRoot ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : ""; }

class FailureCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("plenor-fail-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Reachable by the unprivileged player the tests run the game as.
        fs::permissions(dir_, fs::perms::all);
    }
    void TearDown() override {
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(dir_, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // The game headless with this script; `prefix` goes before it (a file-size limit, a user).
    Result Play(const std::string& script, const std::string& prefix = "",
                const std::string& args = "") {
        const fs::path file = dir_ / "script.txt";
        std::ofstream(file, std::ios::binary) << script;
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const std::string cmd = prefix + "timeout 60 " + PLENOR_BINARY + " --headless --seed 3 " +
                                "--data-dir '" + (dir_ / "data").string() + "' --script '" +
                                file.string() + "' " + args + " 2>'" + (dir_ / "err.txt").string() +
                                "' </dev/null";
        return testsupport::RunShell("HOME='" + dir_.string() + "' XDG_DATA_HOME= " + cmd,
                                     dir_ / "err.txt");
    }

    // A returning player's headless game reading its script from a pipe, which stays open: the
    // game waits for more until it is stopped. `env` is set for it alone.
    struct Piped {
        pid_t pid = -1;
        int script = -1, output = -1;
        // Sends lines to the game.
        bool Write(const std::string& lines) const {
            return write(script, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
        }
        // The next line the game prints.
        std::string ReadLine() const {
            std::string seen;
            char c;
            while (seen.find('\n') == std::string::npos && read(output, &c, 1) == 1) seen += c;
            return seen;
        }
        void Close() const {
            close(script);
            close(output);
        }
    };
    Piped StartPiped(const std::vector<std::pair<std::string, std::string>>& env = {}) {
        std::ofstream(dir_ / "doc.xml")
            << "<?xml version=\"1.0\"?><DataGame><FirstOpen>false</FirstOpen></DataGame>";
        int in[2], out[2];
        Piped p;
        if (pipe(in) != 0 || pipe(out) != 0) return p;
        const std::string data = (dir_ / "data").string();
        const std::string pref = "PlenorHexaTorvel=" + (dir_ / "doc.xml").string();
        p.pid = fork();
        if (p.pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            execl(PLENOR_BINARY, PLENOR_BINARY, "--headless", "--seed", "3", "--data-dir",
                  data.c_str(), "--set-pref", pref.c_str(), "--script", "-", nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        p.script = in[1];
        p.output = out[0];
        return p;
    }

    fs::path dir_;
};

// Every target that cannot take the picture ends the run at once with one line that names it
// once and says why, and whatever file was there before stays as it was.
TEST_F(FailureCli, AScreenshotThatCannotBeWrittenSaysWhyAndLeavesTheOldFile) {
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0666), 0);
    fs::create_directories(dir_ / "folder");
    fs::create_directories(dir_ / "readonly");
    std::ofstream(dir_ / "readonly" / "shot.png") << "earlier picture";
    fs::permissions(dir_ / "readonly", fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(dir_ / "kept.png") << "earlier picture";
    fs::permissions(dir_ / "kept.png", fs::perms::all);
    struct Case {
        std::string target, prefix, reason;
    };
    const Case cases[] = {
        {(dir_ / "fifo").string(), "", "not a regular file"},
        {"/dev/full", "", "not a regular file"},
        {(dir_ / "folder").string(), "", "it is a folder"},
        {(dir_ / "missing" / "shot.png").string(), "", "No such file or directory"},
        {(dir_ / "readonly" / "shot.png").string(), AsPlayer(), "Permission denied"},
        // A full disk: the picture is far larger than 16 KB, the game's own files are not.
        {(dir_ / "kept.png").string(), "ulimit -f 16; ", "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        fs::remove_all(dir_ / "data");
        const Result r = Play("wait 0.1\nscreenshot " + c.target + "\nstate\n", c.prefix);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_TRUE(r.out.empty()) << "the run went on after the failure";
        std::vector<std::string> errors;
        for (auto& l : Lines(r.err))
            if (l.rfind("error:", 0) == 0) errors.push_back(l);
        ASSERT_EQ(errors.size(), 1u) << r.err;
        EXPECT_EQ(errors[0], "error: line 2: cannot write screenshot " + c.target + ": " + c.reason);
        EXPECT_EQ(Count(errors[0], c.target), 1u);
    }
    EXPECT_EQ(FileText(dir_ / "readonly" / "shot.png"), "earlier picture");
    EXPECT_EQ(FileText(dir_ / "kept.png"), "earlier picture");
    // Nothing of a half-written picture stays beside them.
    for (const fs::path& folder : {dir_, dir_ / "readonly"})
        for (auto& e : fs::directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// A store the player may not read (left by a run under another user) is not damage: it stays
// byte for byte, nothing is put aside or written over it, and the game plays without saving,
// saying so.
TEST_F(FailureCli, AStoreThatCannotBeOpenedIsLeftAloneAndThePlayerIsTold) {
    const std::string returning =
        "<?xml version=\"1.0\"?><DataGame><FirstOpen>false</FirstOpen></DataGame>";
    std::ofstream(dir_ / "doc.xml") << returning;
    fs::permissions(dir_ / "doc.xml", fs::perms::all);
    Result r = Play("wait 1\noffer 0:0\ndrag 0 44\nquit\n", "",
                    "--set-pref PlenorHexaTorvel='" + (dir_ / "doc.xml").string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    const fs::path store = dir_ / "data" / "prefs.json";
    const std::string before = FileText(store);
    ASSERT_NE(before.find("CurrentScore"), std::string::npos);
    // The player may use the folder but not the store: root's file, or one they cannot read.
    fs::permissions(dir_ / "data", fs::perms::all);
    if (!kRoot) fs::permissions(store, fs::perms::none);
    const fs::path shot = dir_ / "shot.png";
    // The document cannot be read, so this is a first run: its tutorial plays as it should.
    r = Play("wait 1\nstate\ndrag 0 37\nwait 1.2\nstate\nscreenshot " + shot.string() + "\nquit\n",
             AsPlayer());
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    const auto first = nlohmann::json::parse(lines[0]), played = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(first["saveError"], "Permission denied");
    EXPECT_EQ(played["saveError"], "Permission denied");
    EXPECT_EQ(played["stage"], "PLAY");
    EXPECT_EQ(played["tutorialStep"].get<int>(), first["tutorialStep"].get<int>() + 1);  // it plays
    EXPECT_NE(r.err.find("prefs: cannot read " + store.string() + ": Permission denied"),
              std::string::npos)
        << r.err;
    if (!kRoot) fs::permissions(store, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(FileText(store), before);
    for (auto& e : fs::directory_iterator(dir_ / "data"))
        EXPECT_EQ(e.path().filename().string().find("unreadable"), std::string::npos) << e.path();

    // The notice is on the screen: the strip along the top is its red, not the background.
    SDL_Surface* s = IMG_Load(shot.c_str());
    ASSERT_NE(s, nullptr) << IMG_GetError();
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    ASSERT_NE(rgba, nullptr);
    const auto* px = static_cast<const Uint8*>(rgba->pixels) + 30 * rgba->pitch + 4 * 40;
    EXPECT_GT(px[0], 110);
    EXPECT_LT(px[1], 60);
    EXPECT_LT(px[2], 70);
    SDL_FreeSurface(rgba);
}

// A stop signal after a drop saves as quitting does (the drop, and what only a quit writes),
// then ends the game as that signal would.
TEST_F(FailureCli, StopSignalsSaveTheGameThenEndIt) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        fs::remove_all(dir_ / "data");
        const Piped game = StartPiped();
        ASSERT_GE(game.pid, 0);
        // A drop, and the sound switched off: only a quit's save keeps the switch.
        ASSERT_TRUE(game.Write("wait 1\noffer 0:0 0:0 0:0\ndrag 0 44\nclick ButtonPause\nwait 0.5\n"
                               "click ButtonSound\nclick ButtonResume\nwait 0.5\nstate\n"));
        // The state line says the script ran; the game then waits for more on its input.
        const std::string seen = game.ReadLine();
        ASSERT_NE(seen.find("\"score\":1"), std::string::npos) << seen;
        ASSERT_EQ(kill(game.pid, signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(game.pid, &status, 0), game.pid);
        game.Close();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;

        const Result r = Play("wait 1.2\nstate\n");
        ASSERT_EQ(r.code, 0) << r.err;
        const auto s = nlohmann::json::parse(r.out);
        EXPECT_EQ(s["score"], 1);
        EXPECT_TRUE(s["board"][44].get<bool>());
        EXPECT_FALSE(s["sound"].get<bool>());
    }
}

// A headless run that waits for a collector which never answers (each result is handed over at
// a fixed frame, so the run waits for it up to the request's 15 s) still acts on a stop signal at
// once: it saves as quitting does and ends by that signal.
TEST_F(FailureCli, AStopSignalEndsARunWaitingOnASilentCollector) {
    using namespace std::chrono;
    std::atomic<bool> silent{false};
    std::atomic<int> unanswered{0};
    // The first batches are taken; from the drop's on, the collector reads and stays silent.
    testing_http::LoopbackHttpServer collector([&](const testing_http::Request&) {
        testing_http::Reply reply;
        reply.silent = silent.load();
        if (reply.silent) ++unanswered;
        return reply;
    });
    const Piped game = StartPiped({{"PLENOR_ANALYTICS_URL", collector.Url("/collect")}});
    ASSERT_GE(game.pid, 0);
    const pid_t pid = game.pid;
    // A drop; then the background sends its lines at once, to the collector now silent, and the
    // run waits on it for its answer in the frames of "wait 60".
    ASSERT_TRUE(game.Write("wait 1\noffer 0:0 0:0 0:0\ndrag 0 44\nstate\n"));
    const std::string seen = game.ReadLine();
    ASSERT_NE(seen.find("\"score\":1"), std::string::npos) << seen;
    silent = true;
    ASSERT_TRUE(game.Write("pause\nwait 60\n"));
    for (int i = 0; i < 2000 && unanswered.load() == 0; ++i) usleep(10 * 1000);
    ASSERT_GT(unanswered.load(), 0) << "no request reached the silent collector";
    // The answer is due six frames after the request: by now the run waits for it.
    usleep(500 * 1000);
    const auto asked = steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    pid_t ended = 0;
    // Generous, for a loaded machine, and still well short of the 15 s the request may wait.
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && steady_clock::now() - asked < 8s)
        usleep(10 * 1000);
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    game.Close();
    ASSERT_EQ(ended, pid) << "the run did not end within 8 s of SIGTERM: it waited on the collector";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const Result r = Play("wait 1.2\nstate\n");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto s = nlohmann::json::parse(r.out);
    EXPECT_EQ(s["score"], 1);
    EXPECT_TRUE(s["board"][44].get<bool>());
}

// Numbers of every command are plain decimals: the same refusal for each other spelling.
TEST_F(FailureCli, EveryCommandTakesPlainDecimalNumbersOnly) {
    struct Case {
        const char* line;
        const char* error;
    };
    for (const Case& c : {Case{"wait 0x10", "not a number: 0x10"},
                          Case{"move 0x10 5", "not a number: 0x10"},
                          Case{"tap 5 1e2", "not a number: 1e2"},
                          Case{"wait inf", "not a number: inf"},
                          Case{"frames 0x10", "not a whole number: 0x10"},
                          Case{"drag 0 0x10", "not a whole number: 0x10"},
                          Case{"frames 1.5", "not a whole number: 1.5"},
                          Case{"fill +0x3", "not a whole number: +0x3"}}) {
        SCOPED_TRACE(c.line);
        const Result r = Play(std::string("wait 1\n") + c.line + "\n");
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, std::string("error: line 2: ") + c.error + "\n");
    }
    const Result ok = Play("wait 0.5\nwait .25\nmove 10.5 -3\nframes 007\nstate\n");
    EXPECT_EQ(ok.code, 0) << ok.err;
}

}  // namespace
