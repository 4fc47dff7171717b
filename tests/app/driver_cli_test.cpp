// The headless driver as tools use it: the real binary, a script, stdout and the exit code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/shell_run.h"

namespace {

using testsupport::Result;

// Play writes a script and runs it on the folder "data" inside dir_, which stays for the whole
// test, so a second Play goes on from what the first one saved. Run is the plain form below it,
// for tests that choose their own arguments, input or current folder.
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
        // Binary mode and the string's own length carry NUL and other control bytes into the file
        // unchanged. The stream closes at the semicolon, before the game opens the script.
        std::ofstream(dir_ / "script.txt", std::ios::binary) << script;
        return Run("--headless --seed 3 --data-dir '" + (dir_ / "data").string() + "' --script '" +
                   (dir_ / "script.txt").string() + "' " + extra);
    }

    // The binary with these arguments (shell syntax) and standard input, the default data folder
    // inside the test's folder, stopped if it waits too long (exit 124); in `folder`, if given.
    Result Run(const std::string& args, const std::filesystem::path& input = "/dev/null",
               const std::filesystem::path& folder = {}) {
        const std::string cd = folder.empty() ? "" : "cd '" + folder.string() + "' && ";
        // The paths are put between single quotes for the shell, while args goes in as it is, so
        // callers quote their own. HOME points into dir_, which lets a test see whether the
        // default folder was touched.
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
    // parse throws on anything but white space after the first value, so a second line of output
    // would fail the test too.
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["stage"], "PLAY");
    EXPECT_EQ(j["board"].size(), 100u);
    for (const char* key : {"status", "tutorial", "tutorialStep", "score", "highScore", "disabled",
                            "preview", "pieces", "dialogs", "sound", "sounds", "banner",
                            "interstitial", "events", "time"})
        EXPECT_TRUE(j.contains(key)) << key;
    // Only the script's wait moves this clock: one second asked for is one second shown, however
    // long the process really took.
    EXPECT_NEAR(j["time"].get<double>(), 1.0, 1e-9);
}

TEST_F(DriverCli, BadScriptsStopWithTheLineAndExitTwo) {
    struct Case {
        const char* script;
        const char* message;
    };
    // Lines are counted from 1, and the earlier "wait 1" lines show that the number is that of the
    // failing line. For fill, 100 is the first value past the board's 100 cells, which go from 0
    // to 99.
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

    // Called without Play, which would add a readable script of its own. The exit code has to be
    // taken out of the wait status that system returns.
    std::string cmd = std::string(PLENOR_BINARY) + " --headless --data-dir '" +
                      (dir_ / "d").string() + "' --script /nonexistent/script 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);

    // Here the script itself is fine and the failure comes while it runs; it must still name its
    // line and end with 2.
    r = Play("wait 1\nscreenshot /nonexistent/dir/shot.png\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("error: line 2: cannot write screenshot"), std::string::npos) << r.err;
}

TEST_F(DriverCli, EndOfScriptIsLikeAKillThatKeepsTheLastDropButQuitSavesTheRest) {
    std::ofstream(dir_ / "doc.xml")
        << "<?xml version=\"1.0\"?><DataGame><FirstOpen>false</FirstOpen></DataGame>";
    // Only the first run is given this document. The later ones read what the run before them left
    // in the data folder, which is what the test is about.
    std::string pref = "--set-pref PlenorHexaTorvel=" + (dir_ / "doc.xml").string();
    // Every drop is saved as it ends; the sound switch waits for the next save.
    Result r = Play(
        "wait 1\noffer 0:0\ndrag 0 0\nclick ButtonPause\nwait 0.5\n"
        "click ButtonSound\n",
        pref);
    ASSERT_EQ(r.code, 0) << r.err;
    r = Play("pref PlenorHexaTorvel\n");
    // The drop scored 1 and was saved as it ended. The click on the sound switch came after that
    // save, so the stored value is still true.
    EXPECT_NE(r.out.find("<CurrentScore>1</CurrentScore>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<IsSound>true</IsSound>"), std::string::npos) << r.out;

    // The same click again, now followed by quit: the switch is stored as false, and the score of
    // 1 from the first run is still there.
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
    // A PNG file begins with eight fixed bytes, of which the second to fourth are the letters PNG.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
}

TEST_F(DriverCli, AScreenshotToABareFileNameIsWrittenInTheCurrentFolder) {
    const std::filesystem::path here = dir_ / "here";
    std::filesystem::create_directories(here);
    std::ofstream(dir_ / "script.txt", std::ios::binary) << "wait 1\nscreenshot shot.png\n";
    // The script and data paths are absolute, so changing the folder affects nothing but the bare
    // name in the script. Such a name has no parent folder to create or check.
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
    // The search covers the whole test folder, which holds the data and home folders as well, so a
    // stray second copy would show up in the list.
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
        // The error must be the very first text on stderr, with the usage somewhere after it.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << " -> " << r.err;
        EXPECT_NE(r.err.find("usage: plenor"), std::string::npos) << c.args;
    }
    // None of the cases names a data folder, so a run that went too far would have put its files
    // under this home.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "home")) << "nothing may be written";
}

TEST_F(DriverCli, ANulInsideANumberIsAnErrorNotAShorterNumber) {
    struct Case {
        std::string script;
        const char* message;
    };
    using namespace std::string_literals;
    // The s suffix keeps the bytes after a NUL, where a plain C string would end. An octal escape
    // takes at most three digits, so "1\0002" is the character 1, a NUL and the character 2. A
    // parser that stopped at the NUL would accept it as 1; the message must show all three, as
    // 1\x002.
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

// Every error that quotes the script shows its control bytes the same way: as \xNN, never raw
// on the terminal, and a NUL does not end the quote early.
TEST_F(DriverCli, EveryErrorShowsTheScriptsControlBytesEscaped) {
    struct Case {
        std::string script;
        const char* message;
    };
    using namespace std::string_literals;
    // A hex escape takes as many hex digits as follow, so the literal with \x05 is split in two:
    // joined, the b would become part of the escape. \033 is the octal form of the byte shown as
    // \x1b.
    for (const Case& c : {
             Case{"fl\033[2Jy\n"s, "error: line 1: unknown command: fl\\x1b[2Jy"},
             Case{"fo\0o\n"s, "error: line 1: unknown command: fo\\x00o"},
             Case{"wait 1\nclick No\0where\n"s, "error: line 2: no active object named No\\x00where"},
             Case{"wait 1\nclick Button\x7f\n"s, "error: line 2: no active object named Button\\x7f"},
             Case{"wait 1\noffer 3\x01\n"s, "error: line 2: expects ID:DEG, got 3\\x01"},
             Case{"wait 1\noffer 3:4\0\n"s, "error: line 2: not a whole number: 4\\x00"},
             Case{"key Ret\x02urn\n"s, "error: line 1: not a key the game uses: Ret\\x02urn"},
             Case{"remote a\x05" "b\n"s, "error: line 1: expects KEY=VALUE, got a\\x05b"},
         }) {
        Result r = Play(c.script);
        EXPECT_EQ(r.code, 2) << c.message;
        // The whole of stderr is compared, so a script error prints its one line and no usage
        // text, unlike an error on the command line.
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
        // control bytes.
        for (char ch : r.err)
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n') << c.message;
    }
}

namespace {
// The shell examples of the README and docs/ that drive the game: each ```sh block holding a
// script (<<'SCRIPT'), in the order the files and the blocks come.
struct Example {
    std::string file;
    std::string block;
};
// Collects the examples from the README and the .md files directly in docs/. The two tests below
// share it, one running the blocks whole and the other taking the script out of the first.
std::vector<Example> DriverExamples() {
    const std::filesystem::path source = PLENOR_SOURCE_DIR;
    std::vector<std::filesystem::path> files = {source / "README.md"};
    std::vector<std::filesystem::path> docs;
    for (const auto& e : std::filesystem::directory_iterator(source / "docs"))
        if (e.path().extension() == ".md") docs.push_back(e.path());
    // A directory is listed in no fixed order; sorting makes the first example and the numbers in
    // the failure messages the same on every machine.
    std::sort(docs.begin(), docs.end());
    files.insert(files.end(), docs.begin(), docs.end());
    std::vector<Example> found;
    for (const auto& file : files) {
        const std::string text = testsupport::FileText(file);
        for (std::size_t at = text.find("```sh\n"); at != std::string::npos;
             at = text.find("```sh\n", at)) {
            // The opening fence is 6 characters long. The block keeps its last newline and the
            // search goes on behind the closing fence: in a text of "```sh", "ls" and "```" on
            // three lines, from is 6, to is 8, the block is "ls" with its newline, and at becomes
            // 12.
            const std::size_t from = at + 6, to = text.find("\n```", from);
            // A block that is never closed ends the search in this file.
            if (to == std::string::npos) break;
            const std::string block = text.substr(from, to + 1 - from);
            if (block.find("<<'SCRIPT'") != std::string::npos)
                found.push_back({file.filename().string(), block});
            at = to + 4;
        }
    }
    return found;
}
}  // namespace

// As a reader runs them: the block through the shell, in a folder of its own, with this build's
// game for build/release/plenor and mktemp's folders inside the test's.
TEST_F(DriverCli, EveryDriverExampleOfTheDocumentsRunsAsWrittenOnAFreshDataDir) {
    const std::vector<Example> examples = DriverExamples();
    // Without a lower bound, a change in how the documents mark their blocks would leave the loop
    // empty and the test passing.
    ASSERT_GE(examples.size(), 2u);
    for (std::size_t i = 0; i < examples.size(); ++i) {
        SCOPED_TRACE(examples[i].file + ", example " + std::to_string(i));
        std::string block = examples[i].block;
        block = std::regex_replace(block, std::regex("build/(release|debug)/plenor\\b"),
                                   PLENOR_BINARY);
        const std::filesystem::path folder = dir_ / ("example" + std::to_string(i));
        std::filesystem::create_directories(folder / "tmp");
        std::ofstream(folder / "example.sh") << block;
        // With -e the shell stops at the first command that fails, so a failure in the middle of
        // an example reaches the exit code. TMPDIR is where mktemp makes its folders.
        const std::string cmd = "cd '" + folder.string() + "' && TMPDIR='" +
                                (folder / "tmp").string() + "' HOME='" + (dir_ / "home").string() +
                                "' XDG_DATA_HOME= timeout 120 sh -e example.sh 2>'" +
                                (dir_ / "err.txt").string() + "' </dev/null";
        const Result r = testsupport::RunShell(cmd, dir_ / "err.txt");
        ASSERT_EQ(r.code, 0) << block << r.err;
        // Each screenshot it names is there, and every line it printed is a state.
        std::istringstream lines(block);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("screenshot ", 0) == 0) {
                // "screenshot " is 11 characters, so the rest of the line is the file name. A
                // relative one is looked up in the example's folder; an absolute one replaces the
                // folder when joined.
                EXPECT_TRUE(std::filesystem::is_regular_file(folder / line.substr(11))) << line;
            }
        std::istringstream printed(r.out);
        int states = 0;
        // With exceptions turned off, a line that is not JSON parses to a discarded value, which
        // is not an object, so the failure shows the line instead of ending the test with a throw.
        for (std::string line; std::getline(printed, line); ++states)
            EXPECT_TRUE(nlohmann::json::parse(line, nullptr, false).is_object()) << line;
        EXPECT_GT(states, 0);
    }
}

TEST_F(DriverCli, TheReadmeExampleRunsOnAFreshDataDir) {
    // The first of the documents' examples: the driver's own, in docs/driver.md.
    const std::vector<Example> examples = DriverExamples();
    ASSERT_FALSE(examples.empty());
    std::string doc = examples.front().block;
    auto begin = doc.find("<<'SCRIPT'\n");
    ASSERT_NE(begin, std::string::npos);
    // Past the 11 characters of the opening mark and its newline, so the script starts with its
    // first command.
    begin += 11;
    auto end = doc.find("\nSCRIPT\n", begin);
    ASSERT_NE(end, std::string::npos);
    // Ends after the newline of the last command and leaves out the closing SCRIPT line.
    std::string script = doc.substr(begin, end + 1 - begin);
    // Into the test's own folder.
    auto shot = script.find("screenshot pause.png");
    ASSERT_NE(shot, std::string::npos);
    // Skips the 11 characters of "screenshot " and replaces the 9 of "pause.png".
    script.replace(shot + 11, 9, (dir_ / "pbp.png").string());

    Result r = Play(script, "--seed 1");
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string first, last;
    // The script has to print a state both before and after its drop. With a single line the
    // second string stays empty and its parse throws, which fails the test.
    std::getline(lines, first);
    std::getline(lines, last);
    auto before = nlohmann::json::parse(first), after = nlohmann::json::parse(last);
    // The data folder is new, so the game opens in its tutorial.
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

    // The dash takes the script from standard input, which is the test's folder here. The shell
    // can open a folder for reading, so the error comes only when the game reads from it.
    r = Run("--headless --data-dir '" + (dir_ / "data").string() + "' --script -", dir_);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("error: cannot read the script", 0), 0u) << r.err;
}
