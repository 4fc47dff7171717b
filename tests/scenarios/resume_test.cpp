// A game in progress survives the end of the process and resumes where it stopped.
#include "game_fixture.h"

namespace {
// Builds the saved document of a returning player in mid-game. The best score of 500 lies above
// what these tests reach. Cells index BoardStatus directly, so they must lie inside its default
// length.
DataGame RunningGame(std::vector<int> filled, int score, std::vector<BlockInfo> pieces) {
    DataGame d;
    d.FirstOpen = false;
    d.HighScore = 500;
    d.PlayData.IsPlay = true;
    d.PlayData.CurrentScore = score;
    for (int c : filled) d.PlayData.BoardStatus[c] = true;
    d.PlayData.ListAvailBlock = std::move(pieces);
    return d;
}
}  // namespace

TEST_F(GameFixture, QuitAndRestartResumesBoardScoreAndPieces) {
    DataGame d = ReturningPlayer();
    Launch(&d);
    // Each offer entry is id:degree. The single-cell piece in slot 0 lands on cell 55 for one
    // point; the two left in the tray carry rotations of a full turn or more.
    Run("wait 1\noffer 0:0 2:360 1:450\ndrag 0 55\nwait 0.5\n");
    auto before = State();
    ASSERT_EQ(before["score"], 1);
    Run("quit\n");

    Launch();  // same data folder
    Run("wait 1\n");
    auto after = State();
    EXPECT_EQ(after["score"], 1);
    EXPECT_EQ(after["board"], before["board"]);
    ASSERT_EQ(after["pieces"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(after["pieces"][i]["id"], before["pieces"][i]["id"]);
        EXPECT_EQ(after["pieces"][i]["degree"], before["pieces"][i]["degree"]);
        EXPECT_EQ(after["pieces"][i]["visible"], before["pieces"][i]["visible"]);
        EXPECT_EQ(after["pieces"][i]["shape"], before["pieces"][i]["shape"]);
    }
    // Literal values, because comparing with `before` would also pass if both sides had been
    // reduced to 0 and 90.
    EXPECT_EQ(after["pieces"][1]["degree"], 360);
    EXPECT_EQ(after["pieces"][2]["degree"], 450);
    // A placed piece keeps its slot and is only hidden, so the tray still lists three.
    EXPECT_FALSE(after["pieces"][0]["visible"].get<bool>());
    EXPECT_EQ(after["status"], "PLAY");
    EXPECT_EQ(Play()->TextScore->text, "1");
}

// A new game replaces the old one on the disk at once, not at its first drop: a process killed
// before that drop starts afresh next time, never with the game the player left.
TEST_F(GameFixture, ANewGameKilledBeforeItsFirstDropNeverBringsBackTheOneItReplaced) {
    struct Way {
        const char* name;
        std::string play;  // from a game with a score to a new one
    };
    const Way ways[] = {
        {"Replay in the pause dialog",
         "offer 0:0 2:0 1:0\ndrag 1 55\nwait 0.5\nclick ButtonPause\nwait 0.5\n"
         "click ButtonReplay\nwait 0.5\n"},
        {"Play in the game-over dialog", EndTheGame() + "wait 2.6\nclick ButtonPlay\nwait 0.5\n"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Stop();
        std::filesystem::remove_all(dir_ / "data");
        DataGame d = ReturningPlayer();
        Launch(&d);
        Run("ads fill off\nwait 1\n" + way.play);
        const auto fresh = State();
        ASSERT_EQ(fresh["status"], "PLAY");
        ASSERT_EQ(fresh["score"], 0);
        ASSERT_TRUE(Filled(fresh).empty());
        Stop();  // killed: nothing is told

        Launch();  // the same data folder
        Run("wait 1\n");
        const auto s = State();
        EXPECT_EQ(s["status"], "PLAY");
        EXPECT_EQ(s["score"], 0);
        EXPECT_TRUE(Filled(s).empty()) << s["board"];
        EXPECT_EQ(s["pieces"].size(), 3u);
        EXPECT_TRUE(Heard(s, "Audios/Effect/daily_bonus")) << "a new game, not a resumed one";
    }
}

// A full row in the saved board is cleared after the stage opens. Cells 0 to 9 vanish and 33
// stays, and the row adds 10 to the saved 5, giving 15, with nothing added for a drop.
TEST_F(GameFixture, ResumedBoardWithFullLinesIsClearedAndScored) {
    DataGame d = RunningGame({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 33}, 5,
                             {{2, 0, true}, {3, 90, true}, {8, 0, false}});
    Launch(&d);
    Run("wait 0.6\n");  // the stage opens; the pieces are still popping up
    EXPECT_EQ(Filled(State()).size(), 11u);
    Run("wait 0.6\n");
    auto s = State();
    EXPECT_EQ(Filled(s), std::vector<int>{33});
    EXPECT_EQ(s["score"], 15);
    EXPECT_EQ(s["highScore"], 500);
}

// A saved score of 0 is not resumed even with IsPlay set, cells filled and a piece waiting: the
// board comes up empty and three pieces are dealt.
TEST_F(GameFixture, SavedGameWithScoreZeroStartsANewGame) {
    DataGame d = RunningGame({10, 11, 12}, 0, {{2, 0, true}});
    Launch(&d);
    Run("wait 1\n");
    auto s = State();
    EXPECT_TRUE(Filled(s).empty());
    EXPECT_EQ(s["pieces"].size(), 3u);
    EXPECT_TRUE(Heard(s, "Audios/Effect/daily_bonus"));
}

TEST_F(GameFixture, SavedPiecesOutsideTheRulesAreReplaced) {
    // Ids without a template get a fresh draw; a rotation the game never gives keeps the
    // fresh one; a tray with no piece left to place is dealt anew.
    DataGame d = RunningGame({50}, 9, {{-1, 90, true}, {42, 180, true}, {3, 45, true}});
    Launch(&d);
    Run("wait 1.2\n");
    auto s = State();
    ASSERT_EQ(s["pieces"].size(), 3u);
    for (auto& p : s["pieces"]) {
        EXPECT_GE(p["id"].get<int>(), 0);
        EXPECT_LT(p["id"].get<int>(), 10);
        EXPECT_EQ(p["degree"].get<int>() % 90, 0);
    }
    // Id and rotation are judged apart: ids -1 and 42 are replaced, yet their valid 90 and 180
    // survive.
    EXPECT_EQ(s["pieces"][0]["degree"], 90);
    EXPECT_EQ(s["pieces"][1]["degree"], 180);

    DataGame none = RunningGame({50}, 9, {{1, 0, false}});
    Launch(&none);
    Run("wait 1.2\n");
    s = State();
    EXPECT_EQ(s["pieces"].size(), 3u);
    for (auto& p : s["pieces"]) EXPECT_TRUE(p["visible"].get<bool>());
    EXPECT_EQ(s["score"], 9);
}

TEST_F(GameFixture, SavingDuringGameOverDoesNotStoreTheFinishedBoard) {
    DataGame d = ReturningPlayer();
    Launch(&d);
    std::string fill = "fill";
    for (int cell = 0; cell < 100; ++cell) {
        int r = cell / 10, c = cell % 10;
        // Leaves two gaps per row, shifted by two columns each row: 0 and 5 in row 0, 2 and 7 in
        // row 1, 6 and 1 in row 3. No row or column is full and no two gaps touch side by side, so
        // a single cell still fits but the id 1 pieces do not.
        if (c != (2 * r) % 10 && c != (2 * r + 5) % 10) fill += " " + std::to_string(cell);
    }
    Run("wait 1\n" + fill + "\noffer 0:0 1:0 1:0\ndrag 0 0\npause\n");
    ASSERT_EQ(State()["status"], "GAMEOVER");
    DataGame stored;
    ASSERT_TRUE(ReadDocument(rt_->prefs().GetString("PlenorHexaTorvel"), stored));
    EXPECT_FALSE(stored.PlayData.IsPlay);
    EXPECT_EQ(stored.PlayData.CurrentScore, 0);
    EXPECT_TRUE(stored.PlayData.ListAvailBlock.empty());
    EXPECT_EQ(std::count(stored.PlayData.BoardStatus.begin(), stored.PlayData.BoardStatus.end(), true), 0);
}

TEST_F(GameFixture, EverySaveCapturesTheGameAfresh) {
    DataGame d = ReturningPlayer();
    Launch(&d);
    auto stored = [&] {
        DataGame read;
        EXPECT_TRUE(ReadDocument(rt_->prefs().GetString("PlenorHexaTorvel"), read));
        return read.PlayData;
    };
    // An interstitial at resume would cover the board the drags below need.
    Run("ads fill off\nwait 1\noffer 0:0 1:0 2:0\ndrag 0 55\nwait 0.5\npause\nresume\n");
    PlayData running = stored();
    EXPECT_TRUE(running.IsPlay);
    EXPECT_EQ(running.CurrentScore, 1);
    // Pause and resume have both saved, so 3 rather than 6 shows that a save replaces the list.
    EXPECT_EQ(running.ListAvailBlock.size(), 3u);
    EXPECT_EQ(std::count(running.BoardStatus.begin(), running.BoardStatus.end(), true), 1);

    // Once the game is over, saving empties the game in memory, so the next save stores none.
    std::string fill = "fill";
    for (int cell = 0; cell < 100; ++cell) {
        int r = cell / 10, c = cell % 10;
        if (c != (2 * r) % 10 && c != (2 * r + 5) % 10) fill += " " + std::to_string(cell);
    }
    // Cell 55 is a gap of the pattern in row 5 but holds the earlier drop, so it is cleared to
    // leave the same dead end.
    Run(fill + "\nclear 55\noffer 0:0 1:0 1:0\ndrag 0 0\npause\n");
    ASSERT_EQ(State()["status"], "GAMEOVER");
    EXPECT_TRUE(Data().PlayData.ListAvailBlock.empty());
    Run("resume\n");
    PlayData over = stored();
    EXPECT_FALSE(over.IsPlay);
    EXPECT_EQ(over.CurrentScore, 0);
    EXPECT_TRUE(over.ListAvailBlock.empty());
    EXPECT_EQ(std::count(over.BoardStatus.begin(), over.BoardStatus.end(), true), 0);
}

TEST_F(GameFixture, BoardsOfTheWrongLengthStillResume) {
    for (std::size_t n : {99u, 101u}) {
        DataGame d = RunningGame({}, 3, {{0, 0, true}});
        d.PlayData.BoardStatus.assign(n, false);
        // 98 is the last index of the 99-cell list, so it is valid for both lengths.
        d.PlayData.BoardStatus[98] = true;
        Launch(&d);
        Run("wait 1.2\n");
        auto s = State();
        EXPECT_EQ(s["board"].size(), 100u) << n;
        EXPECT_EQ(Filled(s), std::vector<int>{98}) << n;
        EXPECT_EQ(s["score"], 3);
    }
}
