// The headless driver as tools use it: the real binary, a script, stdout and the exit code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "../support/shell_run.h"

namespace {

using testsupport::Result;

class DriverCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("plenor-cli-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    Result Play(const std::string& script, const std::string& extra = "") {
        std::ofstream(dir_ / "script.txt", std::ios::binary) << script;
        return Run("--headless --seed 3 --data-dir '" + (dir_ / "data").string() + "' --script '" +
                   (dir_ / "script.txt").string() + "' " + extra);
    }

    // The binary with these arguments (shell syntax) and standard input, the default data folder
    // inside the test's folder, stopped if it waits too long (exit 124); in `folder`, if given.
    Result Run(const std::string& args, const std::filesystem::path& input = "/dev/null",
               const std::filesystem::path& folder = {}) {
        const std::string cd = folder.empty() ? "" : "cd '" + folder.string() + "' && ";
        const std::string cmd = cd + "HOME='" + (dir_ / "home").string() +
                                "' XDG_DATA_HOME= timeout 60 " + PLENOR_BINARY + " " + args +
                                " 2>'" + (dir_ / "err.txt").string() + "' <'" + input.string() +
                                "'";
        return testsupport::RunShell(cmd, dir_ / "err.txt");
    }

    std::filesystem::path dir_;
};

}  // namespace

TEST_F(DriverCli, StateAfterLaunchIsOneJsonLine) {
    Result r = Play("# comment line\nwait 1 # trailing comment\nstate\n");
    ASSERT_EQ(r.code, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["stage"], "PLAY");
    EXPECT_EQ(j["board"].size(), 100u);
    for (const char* key : {"status", "tutorial", "tutorialStep", "score", "highScore", "disabled",
                            "preview", "pieces", "dialogs", "sound", "sounds", "banner",
                            "interstitial", "events", "time"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_NEAR(j["time"].get<double>(), 1.0, 1e-9);
}

TEST_F(DriverCli, BadScriptsStopWithTheLineAndExitTwo) {
    struct Case {
        const char* script;
        const char* message;
    };
    for (Case c : {Case{"wait 1\nfly 3\n", "error: line 2: unknown command: fly"},
                   Case{"frames ten\n", "error: line 1: not a whole number: ten"},
                   Case{"frames -1\n", "error: line 1: out of range"},
                   Case{"wait 1\nwait nan\n", "error: line 2: not a number: nan"},
                   Case{"tap 10\n", "error: line 1: expects 2 argument(s)"},
                   Case{"wait 1\nfill 100\n", "error: line 2: out of range"},
                   Case{"wait 1\noffer 3:45\n", "error: line 2: degree must be a multiple of 90"},
                   Case{"wait 1\ndrag 7 0\n", "error: line 2: no offered piece 7"},
                   Case{"click Nowhere\n", "error: line 1: no active object named Nowhere"}}) {
        Result r = Play(c.script);
        EXPECT_EQ(r.code, 2) << c.script;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.script << " -> " << r.err;
    }
}

TEST_F(DriverCli, UnreadableFilesAreCleanErrors) {
    Result r = Play("state\n", "--set-pref PlenorHexaTorvel=/nonexistent/doc.xml");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot read /nonexistent/doc.xml"), std::string::npos) << r.err;

    std::string cmd = std::string(PLENOR_BINARY) + " --headless --data-dir '" +
                      (dir_ / "d").string() + "' --script /nonexistent/script 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);

    r = Play("wait 1\nscreenshot /nonexistent/dir/shot.png\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("error: line 2: cannot write screenshot"), std::string::npos) << r.err;
}

TEST_F(DriverCli, EndOfScriptIsLikeAKillThatKeepsTheLastDropButQuitSavesTheRest) {
    std::ofstream(dir_ / "doc.xml")
        << "<?xml version=\"1.0\"?><DataGame><FirstOpen>false</FirstOpen></DataGame>";
    std::string pref = "--set-pref PlenorHexaTorvel=" + (dir_ / "doc.xml").string();
    // Every drop is saved as it ends; the sound switch waits for the next save.
    Result r = Play(
        "wait 1\noffer 0:0\ndrag 0 0\nclick ButtonPause\nwait 0.5\n"
        "click ButtonSound\n",
        pref);
    ASSERT_EQ(r.code, 0) << r.err;
    r = Play("pref PlenorHexaTorvel\n");
    EXPECT_NE(r.out.find("<CurrentScore>1</CurrentScore>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<IsSound>true</IsSound>"), std::string::npos) << r.out;

    r = Play("wait 1\nclick ButtonPause\nwait 0.5\nclick ButtonSound\nquit\nstate\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.empty());  // the run ended at quit
    r = Play("pref PlenorHexaTorvel\n");
    EXPECT_NE(r.out.find("<IsSound>false</IsSound>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<CurrentScore>1</CurrentScore>"), std::string::npos) << r.out;
}

TEST_F(DriverCli, ScreenshotWritesAPng) {
    Result r = Play("wait 1\nscreenshot " + (dir_ / "shot.png").string() + "\n", "--screen 450x800");
    ASSERT_EQ(r.code, 0) << r.err;
    std::ifstream png(dir_ / "shot.png", std::ios::binary);
    char sig[8] = {};
    png.read(sig, 8);
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
}

TEST_F(DriverCli, AScreenshotToABareFileNameIsWrittenInTheCurrentFolder) {
    const std::filesystem::path here = dir_ / "here";
    std::filesystem::create_directories(here);
    std::ofstream(dir_ / "script.txt", std::ios::binary) << "wait 1\nscreenshot shot.png\n";
    const Result inHere =
        Run("--headless --seed 3 --screen 450x800 --data-dir '" + (dir_ / "data").string() +
                "' --script '" + (dir_ / "script.txt").string() + "'",
            "/dev/null", here);
    ASSERT_EQ(inHere.code, 0) << inHere.err;
    std::ifstream png(here / "shot.png", std::ios::binary);
    char sig[8] = {};
    png.read(sig, 8);
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    // Only there: not beside the data, the home folder or the script.
    std::vector<std::string> shots;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir_))
        if (e.path().filename() == "shot.png") shots.push_back(e.path().string());
    EXPECT_EQ(shots, std::vector<std::string>{(here / "shot.png").string()});
}

TEST_F(DriverCli, BadCommandLineArgumentsSayErrorAndExitTwo) {
    struct Case {
        const char* args;
        const char* message;
    };
    for (Case c : {Case{"--screen 12", "error: --screen needs WxH"},
                   Case{"--seed abc", "error: --seed needs a whole number"},
                   Case{"--bogus", "error: unknown argument: --bogus"},
                   Case{"--set-pref nokey", "error: --set-pref needs KEY=FILE"},
                   Case{"--script", "error: --script needs a value"},
                   // An empty folder name would quietly mean the default folder.
                   Case{"--data-dir ''", "error: --data-dir needs a folder"}}) {
        Result r = Run(std::string("--headless ") + c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << " -> " << r.err;
        EXPECT_NE(r.err.find("usage: plenor"), std::string::npos) << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "home")) << "nothing may be written";
}

TEST_F(DriverCli, ANulInsideANumberIsAnErrorNotAShorterNumber) {
    struct Case {
        std::string script;
        const char* message;
    };
    using namespace std::string_literals;
    for (const Case& c :
         {Case{"frames 1\0002\n"s, "error: line 1: not a whole number: 1\\x002"},
          Case{"wait 1\nwait 0\0.5\n"s, "error: line 2: not a number: 0\\x00.5"},
          Case{"wait 1\nfill 5\0\n"s, "error: line 2: not a whole number: 5\\x00"}}) {
        Result r = Play(c.script);
        EXPECT_EQ(r.code, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << " -> " << r.err;
        EXPECT_EQ(r.err.find('\0'), std::string::npos) << "the message shows the NUL escaped";
    }
}

TEST_F(DriverCli, TheReadmeExampleRunsOnAFreshDataDir) {
    std::ifstream readme(std::string(PLENOR_ASSET_DIR) + "/../README.md");
    std::stringstream text;
    text << readme.rdbuf();
    std::string doc = text.str();
    auto begin = doc.find("<<'SCRIPT'\n");
    ASSERT_NE(begin, std::string::npos);
    begin += 11;
    auto end = doc.find("\nSCRIPT\n", begin);
    ASSERT_NE(end, std::string::npos);
    std::string script = doc.substr(begin, end + 1 - begin);
    // Keep the screenshot out of /tmp's shared names.
    auto shot = script.find("/tmp/pbp.png");
    ASSERT_NE(shot, std::string::npos);
    script.replace(shot, 12, (dir_ / "pbp.png").string());

    Result r = Play(script, "--seed 1");
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string first, last;
    std::getline(lines, first);
    std::getline(lines, last);
    auto before = nlohmann::json::parse(first), after = nlohmann::json::parse(last);
    EXPECT_TRUE(before["tutorial"].get<bool>());
    EXPECT_NE(after["board"], before["board"]);  // the drop was taken
    EXPECT_EQ(after["dialogs"], nlohmann::json::array());
    EXPECT_TRUE(std::filesystem::exists(dir_ / "pbp.png"));
}

TEST_F(DriverCli, ASetPrefFifoOrFolderIsAnErrorWithoutWaiting) {
    const auto fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nobody ever opens the other end: a blocking open would wait for ever (timeout says 124).
    for (const auto& file : {fifo, dir_}) {
        Result r = Play("state\n", "--set-pref PlenorHexaTorvel=" + file.string());
        EXPECT_EQ(r.code, 2) << file;
        EXPECT_NE(r.err.find("error: cannot read " + file.string() + ": not a regular file"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(r.out.empty()) << "the run must not start";
    }
}

TEST_F(DriverCli, AScriptThatCannotBeReadIsAnError) {
    // A folder opens like a file but reads as an error, not as an empty script.
    Result r = Run("--headless --data-dir '" + (dir_ / "data").string() + "' --script '" +
                   dir_.string() + "'");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("error: cannot read script " + dir_.string(), 0), 0u) << r.err;

    r = Run("--headless --data-dir '" + (dir_ / "data").string() + "' --script -", dir_);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("error: cannot read the script", 0), 0u) << r.err;
}
