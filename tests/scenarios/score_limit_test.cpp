// Scores at the top of the int range stay there: no wrap to a negative score, saved or shown.
#include <string>

#include "game_fixture.h"

namespace {
// Saves a running game whose best score equals its score, with an empty board and three
// single-cell pieces in the tray.
DataGame RunningGameScored(int score) {
    DataGame d;
    d.FirstOpen = false;
    d.HighScore = score;
    d.PlayData.IsPlay = true;
    d.PlayData.CurrentScore = score;
    d.PlayData.ListAvailBlock = {{0, 0, true}, {0, 0, true}, {0, 0, true}};
    return d;
}
}  // namespace

TEST_F(GameFixture, ScoreAtTheLargestIntStaysThereAndIsSavedSo) {
    DataGame d = RunningGameScored(MaxScore);
    Launch(&d);
    Run("wait 1.2\noffer 0:0 0:0 0:0\ndrag 0 0\nwait 0.6\n");
    auto s = State();
    // The piece must have landed, or an unchanged score would prove nothing.
    ASSERT_EQ(Filled(s), std::vector<int>{0});
    EXPECT_EQ(s["score"], MaxScore);
    EXPECT_EQ(s["highScore"], MaxScore);
    EXPECT_EQ(Play()->TextScore->text, "2147483647");
    EXPECT_EQ(Play()->TextBestScore->text, "2147483647");

    Run("pause\n");
    DataGame stored;
    ASSERT_TRUE(ReadDocument(rt_->prefs().GetString("PlenorHexaTorvel"), stored));
    EXPECT_EQ(stored.PlayData.CurrentScore, MaxScore);
    EXPECT_EQ(stored.HighScore, MaxScore);
    EXPECT_TRUE(stored.PlayData.NeedLoad());
}

TEST_F(GameFixture, ScoreCountsUpToTheTopWithoutPassingIt) {
    // One cell and a full row: 1 + 10 points past a score 5 below the top.
    DataGame d = RunningGameScored(MaxScore - 5);
    // Far below the score, so the best score has to climb and stop at the same limit; the 11
    // points would otherwise end 6 past it.
    d.HighScore = 100;
    Launch(&d);
    Run("wait 1.2\nfill 1 2 3 4 5 6 7 8 9\noffer 0:0 0:0 0:0\ndrag 0 0\n");
    for (int frame = 0; frame < 40; ++frame) {
        // Parsed as long long so that a shown value past the int range is compared below;
        // std::stoi would throw on it.
        const long long shown = std::stoll(Play()->TextScore->text);
        EXPECT_GE(shown, MaxScore - 5LL) << "frame " << frame;
        EXPECT_LE(shown, MaxScore) << "frame " << frame;
        Run("frames 1\n");
    }
    auto s = State();
    EXPECT_EQ(s["score"], MaxScore);
    EXPECT_EQ(s["highScore"], MaxScore);
    EXPECT_EQ(Play()->TextScore->text, "2147483647");
}

TEST_F(GameFixture, SavedScoresResumeAsTheyStandWithinTheIntRange) {
    // Written as text because 99999999999 does not fit an int. The temporary stream closes at the
    // end of the statement, so the file is complete before the launch reads it.
    std::ofstream(dir_ / "doc.xml")
        << "<DataGame><FirstOpen>false</FirstOpen><PlayData><IsPlay>true</IsPlay>"
           "<CurrentScore>99999999999</CurrentScore><ListAvailBlock><BlockInfo><Id>0</Id>"
           "<Visible>true</Visible></BlockInfo></ListAvailBlock></PlayData>"
           "<HighScore>-40</HighScore></DataGame>";
    app::Options o;
    o.headless = true;
    o.dataDir = dir_ / "data";
    o.seed = 7;
    o.screenW = 720;
    o.screenH = 1280;
    o.setPrefs.emplace_back("PlenorHexaTorvel", dir_ / "doc.xml");
    LaunchWith(o);
    Run("wait 1.2\n");
    auto s = State();
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_EQ(s["score"], MaxScore);
    // -40 is inside the int range and is kept as read; resuming does not raise the best score to
    // the current one.
    EXPECT_EQ(Data().HighScore, -40);
    EXPECT_EQ(Play()->TextScore->text, "2147483647");
}

// Unlike a score of 0, a negative one is resumed: -7 is shown as it stands, and a single-cell drop
// brings it to -6, still under the best score of 30.
TEST_F(GameFixture, AGameSavedWithANegativeScoreResumesAndScoresOn) {
    DataGame d = RunningGameScored(-7);
    d.HighScore = 30;
    d.PlayData.BoardStatus[12] = true;
    Launch(&d);
    Run("wait 1.2\n");
    auto s = State();
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_EQ(s["score"], -7);
    EXPECT_EQ(Filled(s), std::vector<int>{12});
    EXPECT_EQ(Play()->TextScore->text, "-7");
    Run("drag 0 44\nwait 1\n");
    EXPECT_EQ(State()["score"], -6);
    EXPECT_EQ(Data().HighScore, 30);
}
