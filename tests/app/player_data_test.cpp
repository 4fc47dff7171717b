// The player's folders as the real binary keeps them: one game at a time on a data folder (two
// windows, a window and a headless run, a lock left by a killed game), where the folders are
// without HOME, and the modes of the folders the game makes.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "../support/fake_systemd.h"
#include "../support/shell_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FileText;
using testsupport::Quote;
using testsupport::Result;

const bool kRoot = ::geteuid() == 0;

// A returning player's game in progress, with a best score above anything a new game reaches.
const char* const kGameInProgress =
    "<?xml version=\"1.0\"?><DataGame><FirstOpen>false</FirstOpen><PlayData>"
    "<IsPlay>true</IsPlay><CurrentScore>200</CurrentScore><ListAvailBlock>"
    "<BlockInfo><Id>0</Id><Degree>0</Degree><Visible>true</Visible></BlockInfo>"
    "<BlockInfo><Id>1</Id><Degree>0</Degree><Visible>true</Visible></BlockInfo>"
    "<BlockInfo><Id>2</Id><Degree>0</Degree><Visible>true</Visible></BlockInfo>"
    "</ListAvailBlock></PlayData><HighScore>903</HighScore></DataGame>";

// What a folder holds: every entry under it with its kind, size, mode and time of change.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(folder, ec)) {
        struct stat s {};
        if (::lstat(e.path().c_str(), &s) != 0) continue;
        out[fs::relative(e.path(), folder).string()] =
            std::to_string(s.st_mode) + " " + std::to_string(s.st_size) + " " +
            std::to_string(s.st_mtim.tv_sec) + "." + std::to_string(s.st_mtim.tv_nsec);
    }
    return out;
}

// Whether some process holds the lock of the data folder.
bool Locked(const fs::path& data) {
    const int fd = ::open((data / "game.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

class PlayerData : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plenor-player-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Reachable by the unprivileged users some cases run the game as.
        fs::permissions(dir_, fs::perms::all);
        std::ofstream(dir_ / "doc.xml") << kGameInProgress;
        fs::permissions(dir_ / "doc.xml", fs::perms::all);
    }
    void TearDown() override {
        for (pid_t pid : running_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The game started in the background on `data`, its stderr to `err`; headless ones read
    // their script from a pipe that stays open, so they wait for more until stopped.
    pid_t Start(bool desktop, const fs::path& data, const fs::path& err, int* script = nullptr) {
        int in[2];
        if (::pipe(in) != 0) return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::close(in[1]);
            if (std::FILE* e = std::fopen(err.c_str(), "w")) ::dup2(fileno(e), 2);
            ::setenv("SDL_VIDEODRIVER", "dummy", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::setenv("PLENOR_DESKTOP_TRACE", "1", 1);
            ::setenv("HOME", (dir_ / "home").c_str(), 1);
            ::setenv("PATH", "/nonexistent", 1);  // no session manager: nothing leaves the test
            const std::string pref = "PlenorHexaTorvel=" + (dir_ / "doc.xml").string();
            if (desktop)
                ::execl(PLENOR_BINARY, PLENOR_BINARY, "--data-dir", data.c_str(), "--set-pref",
                        pref.c_str(), static_cast<char*>(nullptr));
            else
                ::execl(PLENOR_BINARY, PLENOR_BINARY, "--headless", "--data-dir", data.c_str(),
                        "--set-pref", pref.c_str(), "--script", "-", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        if (script)
            *script = in[1];
        else
            ::close(in[1]);
        running_.push_back(pid);
        return pid;
    }
    // Waits for `pid` to end, within a generous bound; its status, or -1 when it did not end.
    int Wait(pid_t pid, std::chrono::seconds bound = 60s) {
        const auto giveUp = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (std::chrono::steady_clock::now() < giveUp) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(running_, pid);
                return status;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    // A window's game, up to its first frame on screen.
    pid_t OpenWindow(const fs::path& data, const fs::path& err) {
        const pid_t pid = Start(true, data, err);
        for (int i = 0; i < 1200; ++i) {
            if (FileText(err).find("plenor-trace first-frame") != std::string::npos) return pid;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the window showed no first frame: " << FileText(err);
        return pid;
    }
    // The headless game with this script to its end: what it printed and how it ended.
    Result Headless(const fs::path& data, const std::string& script, const std::string& env = "") {
        std::ofstream(dir_ / "script.txt") << script;
        return testsupport::RunShell(
            "HOME=" + Quote(dir_ / "home") + " " + env + " timeout 60 " + PLENOR_BINARY +
                " --headless --data-dir " + Quote(data) + " --script " +
                Quote(dir_ / "script.txt") + " 2>" + Quote(dir_ / "err.txt") + " </dev/null",
            dir_ / "err.txt");
    }

    fs::path dir_;
    std::vector<pid_t> running_;
};

TEST_F(PlayerData, ASecondGameOnTheFolderIsRefusedAndTheFirstKeepsItsGameAndBest) {
    const fs::path data = dir_ / "data";
    const pid_t first = OpenWindow(data, dir_ / "first.txt");
    ASSERT_TRUE(Locked(data));
    // What the window writes after its first frame (its first analytics lines, the reminders'
    // file) lands first: then it sits still, and the folder with it.
    auto before = Snapshot(data);
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(200ms);
        const auto now = Snapshot(data);
        if (now == before) break;
        before = now;
    }

    // A headless run: one line, exit 2, nothing of the folder touched.
    std::ofstream(dir_ / "lower.xml")
        << "<?xml version=\"1.0\"?><DataGame><FirstOpen>false</FirstOpen>"
           "<HighScore>500</HighScore></DataGame>";
    Result r = Headless(data, "wait 1\nstate\nquit\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "error: the data folder " + data.string() +
                         " is in use by another game (pid " + std::to_string(first) + ")\n");
    EXPECT_TRUE(r.out.empty()) << r.out;

    // A second window says so in a box (here, with no display, on stderr too) and ends well.
    const pid_t second = Start(true, data, dir_ / "second.txt");
    const int status = Wait(second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(FileText(dir_ / "second.txt").find("The game is already open in another window"),
              std::string::npos)
        << FileText(dir_ / "second.txt");
    EXPECT_EQ(FileText(dir_ / "second.txt").find("plenor-trace first-frame"), std::string::npos);
    EXPECT_EQ(Snapshot(data), before) << "the refused games touched the folder";

    // The first quits and saves its own game, whose best no other game lowered.
    ASSERT_EQ(::kill(first, SIGTERM), 0);
    const int ended = Wait(first);
    EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM) << ended;
    EXPECT_FALSE(Locked(data));
    r = Headless(data, "wait 1.5\nstate\n");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto state = nlohmann::json::parse(r.out);
    EXPECT_EQ(state["highScore"], 903);
    EXPECT_EQ(state["score"], 200);
}

TEST_F(PlayerData, ALockLeftByAKilledGameDoesNotBlockTheNext) {
    const fs::path data = dir_ / "data";
    int script = -1;
    const pid_t killed = Start(false, data, dir_ / "killed.txt", &script);
    for (int i = 0; i < 1200 && !Locked(data); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(Locked(data));
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    Wait(killed);
    ::close(script);
    EXPECT_TRUE(fs::exists(data / "game.lock"));  // the file stays; its lock went with the game
    const Result r = Headless(data, "wait 1.5\nstate\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["stage"], "PLAY");
    EXPECT_EQ(r.err.find("in use"), std::string::npos) << r.err;
}

// Everything the game keeps, taken out whole, then removed after a question: the next start is
// a first run under a new install id, and the timers left with the session are stopped.
TEST_F(PlayerData, ExportHoldsEveryFileAndDeleteLeavesAFirstRun) {
    const fs::path home = dir_ / "home";
    testsupport::FakeSystemd fake(dir_ / "bin");
    const std::string env = "env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME=" +
                            Quote(home) + " PATH=" + Quote(fake.bin()) + ":/usr/bin:/bin ";
    auto plenor = [&](const std::string& args, const std::string& input = "") {
        std::ofstream(dir_ / "input.txt") << input;
        return testsupport::RunShell(env + "timeout 60 " + PLENOR_BINARY + " " + args + " 2>" +
                                         Quote(dir_ / "err.txt") + " <" +
                                         Quote(dir_ / "input.txt"),
                                     dir_ / "err.txt");
    };
    const fs::path data = home / ".local/share/plenor-block-puzzle";
    const fs::path config = home / ".config/plenor-block-puzzle";
    const fs::path state = home / ".local/state/plenor-block-puzzle";
    fs::create_directories(config);
    std::ofstream(config / "settings.json") << R"({"ads": {"fill": 50}})";
    std::ofstream(dir_ / "game.txt") << "wait 1\noffer 0:0 0:0 0:0\ndrag 0 44\npause\nquit\n";
    Result r = plenor("--headless --set-pref PlenorHexaTorvel=" + Quote(dir_ / "doc.xml") +
                      " --script " + Quote(dir_ / "game.txt"));
    ASSERT_EQ(r.code, 0) << r.err;

    // Every file of the three folders, byte for byte; the lock file is no data of the player's.
    r = plenor("--export-data " + Quote(dir_ / "export.json"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Exported "), std::string::npos) << r.out;
    const auto exported = nlohmann::json::parse(FileText(dir_ / "export.json"));
    std::map<std::string, std::string> inExport, onDisk;
    for (const auto& f : exported["files"])
        inExport[f["folder"].get<std::string>() + "/" + f["name"].get<std::string>()] =
            f.value("text", std::string("(not text)"));
    for (const auto& [role, folder] :
         {std::pair{"data", data}, std::pair{"config", config}, std::pair{"state", state}})
        for (auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file() && e.path().filename() != "game.lock")
                onDisk[std::string(role) + "/" + fs::relative(e.path(), folder).string()] =
                    FileText(e.path());
    EXPECT_EQ(inExport, onDisk);
    for (const char* kept : {"data/prefs.json", "data/install-id", "data/notifications.json",
                             "config/settings.json", "state/analytics/events.jsonl"})
        EXPECT_TRUE(inExport.count(kept)) << kept;
    EXPECT_EQ(exported["folders"]["data"], data.string());
    struct stat mode {};
    ASSERT_EQ(::stat((dir_ / "export.json").c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0600u) << "it holds the install id";
    const std::string install = inExport["data/install-id"];

    // Asked, and told no: all stays (the lock file takes the pid of whoever holds it).
    auto withoutLock = [&] {
        auto all = Snapshot(home);
        all.erase(".local/share/plenor-block-puzzle/game.lock");
        return all;
    };
    const auto before = withoutLock();
    r = plenor("--delete-data", "n\n");
    EXPECT_EQ(r.code, 1);
    for (const fs::path& folder : {data, config, state})
        EXPECT_NE(r.out.find(folder.string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("plenor-reminder-*.timer"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Nothing was removed."), std::string::npos) << r.out;
    EXPECT_EQ(withoutLock(), before);
    EXPECT_TRUE(fake.Calls().empty());

    r = plenor("--delete-data --yes");
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    for (const fs::path& folder : {data, config, state}) EXPECT_FALSE(fs::exists(folder)) << folder;
    ASSERT_EQ(fake.Calls().size(), 1u);
    EXPECT_EQ(fake.Calls()[0].program, "systemctl");
    EXPECT_EQ(fake.Calls()[0].args,
              (std::vector<std::string>{"--user", "stop", "plenor-reminder-*.timer"}));

    std::ofstream(dir_ / "look.txt") << "wait 1\nstate\nquit\n";
    r = plenor("--headless --script " + Quote(dir_ / "look.txt"));
    ASSERT_EQ(r.code, 0) << r.err;
    const auto first = nlohmann::json::parse(r.out);
    EXPECT_TRUE(first["tutorial"].get<bool>()) << "a first run";
    EXPECT_EQ(first["highScore"], 0);
    EXPECT_NE(FileText(data / "install-id"), install);
    EXPECT_FALSE(FileText(data / "install-id").empty());
}

// Neither runs beside a game on the same folder.
TEST_F(PlayerData, ExportAndDeleteRefuseAFolderAGameHolds) {
    const fs::path data = dir_ / "data";
    int script = -1;
    const pid_t game = Start(false, data, dir_ / "game.txt", &script);
    for (int i = 0; i < 1200 && !(Locked(data) && fs::exists(data / "prefs.json")); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(Locked(data));
    for (const std::string& args :
         {std::string("--delete-data --yes"), "--export-data " + Quote(dir_ / "x.json")}) {
        const Result r = testsupport::RunShell(
            "PATH=/nonexistent " + std::string(PLENOR_BINARY) + " --data-dir " + Quote(data) + " " +
                args + " 2>" + Quote(dir_ / "err.txt") + " </dev/null",
            dir_ / "err.txt");
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_EQ(r.err, "error: the data folder " + data.string() +
                             " is in use by another game (pid " + std::to_string(game) + ")\n");
    }
    EXPECT_TRUE(fs::exists(data / "prefs.json"));
    EXPECT_FALSE(fs::exists(dir_ / "x.json"));
    ::close(script);
}

// Every folder the game makes for the player is theirs alone; one that was there stays as it was.
TEST_F(PlayerData, TheFoldersTheGameMakesAreThePlayersAlone) {
    const fs::path home = dir_ / "home";
    fs::create_directories(home / ".config");
    fs::permissions(home / ".config", fs::perms(0755));
    const Result r = testsupport::RunShell(
        "env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME=" + Quote(home) +
            " timeout 60 " + PLENOR_BINARY + " --headless --script - 2>" +
            Quote(dir_ / "err.txt") + " <<'EOF'\nwait 1\nquit\nEOF\n",
        dir_ / "err.txt");
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* made : {".local", ".local/share", ".local/share/plenor-block-puzzle",
                             ".local/state", ".local/state/plenor-block-puzzle",
                             ".local/state/plenor-block-puzzle/analytics"}) {
        SCOPED_TRACE(made);
        struct stat s {};
        ASSERT_EQ(::stat((home / made).c_str(), &s), 0);
        EXPECT_EQ(s.st_mode & 07777, 0700u);
    }
    struct stat config {};
    ASSERT_EQ(::stat((home / ".config").c_str(), &config), 0);
    EXPECT_EQ(config.st_mode & 07777, 0755u) << "a folder that was there keeps its mode";
    EXPECT_TRUE(fs::exists(home / ".local/share/plenor-block-puzzle/prefs.json"));
}

// Without HOME and XDG variables the folders come from the user database, never from the folder
// the game was started in; with no home there either, the game does not start.
TEST_F(PlayerData, WithoutHomeTheUserDatabaseSaysWhereAndWithNeitherTheGameStopsAtOnce) {
    if (!kRoot) GTEST_SKIP() << "needs users of the machine's own to run the game as";
    uid_t stranger = 54321;
    while (::getpwuid(stranger)) ++stranger;
    const fs::path start = dir_ / "start";
    fs::create_directories(start);
    fs::permissions(start, fs::perms::all);
    auto runAs = [&](const std::string& user) {
        return testsupport::RunShell(
            "cd " + Quote(start) +
                " && env -u HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME setpriv "
                "--reuid=" + user + " --regid=" + user + " --clear-groups timeout 60 " +
                PLENOR_BINARY + " --headless --script - 2>" + Quote(dir_ / "err.txt") +
                " <<'EOF'\nwait 1\nstate\nquit\nEOF\n",
            dir_ / "err.txt");
    };
    // No entry for the user: one line, exit 2.
    Result r = runAs(std::to_string(stranger));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("error: no home folder: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(fs::is_empty(start)) << "nothing in the folder the game was started in";

    // nobody's home is /nonexistent, which nobody may make: the game says so of that place,
    // plays on, and still leaves the start folder alone.
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || !nobody->pw_dir) GTEST_SKIP() << "no user nobody here";
    r = runAs(std::to_string(nobody->pw_uid));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(std::string(nobody->pw_dir) + "/.local/share/plenor-block-puzzle"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(start)) << "nothing in the folder the game was started in";
}

}  // namespace
