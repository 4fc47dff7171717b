// Each application notification writes the saved document once, whoever holds the game.
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

#include "game_fixture.h"

namespace {

// Counts the store's writes: each one creates a temporary file and renames it over prefs.json.
// The creations are watched too only so that two renames never queue back to back: the kernel
// merges identical adjacent events.
class WriteCounter {
public:
    explicit WriteCounter(const std::filesystem::path& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CREATE);
    }
    ~WriteCounter() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // Writes since the last call.
    int Take() {
        int n = 0;
        alignas(inotify_event) char buf[4096];
        for (ssize_t got; (got = read(fd_, buf, sizeof buf)) > 0;) {
            for (char* p = buf; p < buf + got;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if ((e->mask & IN_MOVED_TO) && e->len > 0 && std::string(e->name) == "prefs.json")
                    ++n;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return n;
    }

private:
    int fd_;
};

}  // namespace

class SaveOnce : public GameFixture {
protected:
    DataGame Stored() {
        DataGame d;
        EXPECT_TRUE(ReadDocument(rt_->prefs().GetString("PlenorHexaTorvel"), d));
        return d;
    }
    // The writes that one driver command makes.
    int WritesOf(WriteCounter& writes, const std::string& command) {
        // A drop's save does not wait for the disk: what earlier commands wrote is done first.
        rt_->prefs().Flush();
        writes.Take();
        Run(command + "\n");
        rt_->prefs().Flush();
        return writes.Take();
    }
};

TEST_F(SaveOnce, DuringAGameEachNotificationWritesTheCapturedGameOnce) {
    LaunchReturning();
    Run("offer 0:0 0:0 0:0\ndrag 0 44\nwait 0.6\n");
    WriteCounter writes(dir_ / "data");
    ASSERT_TRUE(writes.ok());

    for (const char* notification : {"pause", "resume", "pause", "resume", "quit"}) {
        Data().Coin += 1;  // a change of another Part reaches the store with the game
        EXPECT_EQ(WritesOf(writes, notification), 1) << notification;
        const DataGame stored = Stored();
        EXPECT_EQ(stored, Data()) << notification;
        EXPECT_TRUE(stored.PlayData.IsPlay);
        EXPECT_EQ(stored.PlayData.CurrentScore, 1);
        EXPECT_TRUE(stored.PlayData.BoardStatus[44]);
        EXPECT_EQ(stored.PlayData.ListAvailBlock.size(), 3u);
    }
}

TEST_F(SaveOnce, BeforeThePlayStageOpensTheRootWritesOnce) {
    DataGame d = ReturningPlayer();
    Launch(&d);
    WriteCounter writes(dir_ / "data");
    ASSERT_TRUE(writes.ok());
    ASSERT_EQ(State()["stage"], "LOAD");
    EXPECT_EQ(WritesOf(writes, "pause"), 1);
    EXPECT_EQ(WritesOf(writes, "resume"), 1);
    EXPECT_EQ(WritesOf(writes, "quit"), 1);
}

TEST_F(SaveOnce, InTheTutorialTheRootWritesOnce) {
    Launch();
    Run("wait 1\n");
    ASSERT_TRUE(State()["tutorial"].get<bool>());
    WriteCounter writes(dir_ / "data");
    ASSERT_TRUE(writes.ok());
    Data().NumPlay = 3;
    EXPECT_EQ(WritesOf(writes, "pause"), 1);
    EXPECT_EQ(Stored().NumPlay, 3);
    EXPECT_EQ(WritesOf(writes, "resume"), 1);
    EXPECT_EQ(WritesOf(writes, "quit"), 1);
}

TEST_F(SaveOnce, AfterGameOverTheRootWritesOnce) {
    LaunchReturning();
    std::string fill = "fill";
    for (int cell = 0; cell < 100; ++cell) {
        int r = cell / 10, c = cell % 10;
        if (c != (2 * r) % 10 && c != (2 * r + 5) % 10) fill += " " + std::to_string(cell);
    }
    Run(fill + "\noffer 0:0 1:0 1:0\ndrag 0 0\n");
    ASSERT_EQ(State()["status"], "GAMEOVER");
    WriteCounter writes(dir_ / "data");
    ASSERT_TRUE(writes.ok());
    Data().Coin = 9;
    EXPECT_EQ(WritesOf(writes, "pause"), 1);
    EXPECT_EQ(Stored().Coin, 9);
    EXPECT_FALSE(Stored().PlayData.IsPlay);
    EXPECT_EQ(WritesOf(writes, "resume"), 1);
    EXPECT_EQ(WritesOf(writes, "quit"), 1);
}

TEST_F(SaveOnce, EveryDropWritesOnceAndAKillAfterItKeepsIt) {
    LaunchReturning();
    WriteCounter writes(dir_ / "data");
    ASSERT_TRUE(writes.ok());
    // A plain drop, one that clears a row, and the one that ends the game: one write each, once
    // the drop and its line check have finished.
    Run("offer 0:0 0:0 0:0\nfill 1 2 3 4 5 6 7 8 9\n");
    EXPECT_EQ(WritesOf(writes, "drag 0 44"), 1);
    EXPECT_EQ(WritesOf(writes, "drag 1 0"), 1);
    EXPECT_EQ(Stored().PlayData.CurrentScore, 1 + 11);
    EXPECT_EQ(Stored().HighScore, 12);
    EXPECT_FALSE(Stored().PlayData.BoardStatus[0]);  // the row cleared before the write
    EXPECT_EQ(WritesOf(writes, "wait 1"), 0);

    // Killed right after the drop: the next start resumes with it and its score.
    Stop();
    Launch();
    Run("wait 1.2\n");
    auto s = State();
    EXPECT_EQ(s["score"], 12);
    EXPECT_EQ(Filled(s), std::vector<int>{44});
    ASSERT_EQ(s["pieces"].size(), 3u);
    EXPECT_FALSE(s["pieces"][0]["visible"].get<bool>());
    EXPECT_FALSE(s["pieces"][1]["visible"].get<bool>());
    EXPECT_TRUE(s["pieces"][2]["visible"].get<bool>());

    WriteCounter again(dir_ / "data");
    std::string fill = "fill";
    for (int cell = 0; cell < 100; ++cell) {
        int r = cell / 10, c = cell % 10;
        if (c != (2 * r) % 10 && c != (2 * r + 5) % 10) fill += " " + std::to_string(cell);
    }
    Run(fill + "\noffer 0:0 1:0 1:0\n");
    EXPECT_EQ(WritesOf(again, "drag 0 0"), 1);
    ASSERT_EQ(State()["status"], "GAMEOVER");
    // The finished game is not kept; its best score is.
    EXPECT_FALSE(Stored().PlayData.IsPlay);
    EXPECT_EQ(Stored().HighScore, 13);
}

// A quit or a pause that comes while the play stage is loaded but not yet open (its views hold
// no game yet) leaves the saved game in progress as it was, to resume at the next start.
TEST_F(SaveOnce, ANotificationBeforeThePlayStageOpensKeepsTheSavedGame) {
    for (const char* notification : {"pause", "quit"}) {
        SCOPED_TRACE(notification);
        DataGame d = ReturningPlayer();
        d.HighScore = 903;
        d.PlayData.IsPlay = true;
        d.PlayData.CurrentScore = 200;
        d.PlayData.BoardStatus[44] = true;
        for (int id : {0, 1, 2}) d.PlayData.ListAvailBlock.push_back({id, 0, true});
        Launch(&d);
        bool between = false;
        for (int i = 0; i < 600 && !between; ++i) {
            Run("frames 1\n");
            auto* pc = rt_->FindObjectOfType<PlayController>();
            between = pc && pc->awoken() && pc->isActiveAndEnabled() && pc->TempBlocks.empty();
        }
        ASSERT_TRUE(between) << "no frame between the play stage's load and its opening";
        Run(std::string(notification) + "\n");
        const DataGame stored = Stored();
        EXPECT_EQ(stored.PlayData.CurrentScore, 200);
        EXPECT_TRUE(stored.PlayData.BoardStatus[44]);
        EXPECT_EQ(stored.PlayData.ListAvailBlock.size(), 3u);
        EXPECT_EQ(stored.HighScore, 903);
    }
}
