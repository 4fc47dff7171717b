// A whole game through the driver, as a player would play it: drop after drop until nothing
// fits, the game-over dialog, and a new game from its play button.
#include <string>

#include "game_fixture.h"

namespace {

// The first free place for a piece, visiting the cells in a scattered order so that the board
// fragments and the game ends soon; -1 if it fits nowhere.
int FindPlace(const nlohmann::json& board, const nlohmann::json& shape) {
    for (int i = 0; i < 100; ++i) {
        int cell = (i * 37) % 100;
        int r = cell / 10, c = cell % 10;
        bool fits = true;
        for (auto& d : shape) {
            int rr = r + d[1].get<int>(), cc = c + d[0].get<int>();
            if (rr < 0 || rr > 9 || cc < 0 || cc > 9 || board[rr * 10 + cc].get<bool>()) {
                fits = false;
                break;
            }
        }
        if (fits) return cell;
    }
    return -1;
}

}  // namespace

TEST_F(GameFixture, AWholeGameEndsInTheGameOverDialogAndPlayStartsTheNextOne) {
    LaunchReturning();
    int drops = 0;
    for (; drops < 400; ++drops) {
        auto s = State();
        if (s["status"] != "PLAY") break;
        int piece = -1, cell = -1;
        for (std::size_t p = 0; p < s["pieces"].size() && piece < 0; ++p) {
            auto& info = s["pieces"][p];
            if (!info["visible"].get<bool>() || info["greyed"].get<bool>()) continue;
            cell = FindPlace(s["board"], info["shape"]);
            if (cell >= 0) piece = static_cast<int>(p);
        }
        ASSERT_GE(piece, 0) << "playing, yet no piece fits, after " << drops << " drops";
        int filledBefore = static_cast<int>(Filled(s).size());
        Run("drag " + std::to_string(piece) + " " + std::to_string(cell) + "\nwait 0.3\n");
        auto after = State();
        EXPECT_GT(after["score"].get<int>(), s["score"].get<int>());  // every drop scores
        EXPECT_NE(Filled(after).size(), static_cast<std::size_t>(filledBefore));
    }
    auto s = State();
    ASSERT_EQ(s["status"], "GAMEOVER") << "the game did not end in " << drops << " drops";
    EXPECT_GT(drops, 3);
    int score = s["score"].get<int>();
    EXPECT_EQ(s["dialogs"], nlohmann::json::array());
    Run("wait 2.6\n");
    s = State();
    EXPECT_EQ(s["dialogs"], nlohmann::json({"DialogGameOver"}));
    EXPECT_TRUE(Heard(s, "Audios/Effect/tada"));
    EXPECT_EQ(Data().NumPlay, 1);
    EXPECT_EQ(Data().HighScore, score);

    // Once the dialog has faded in, an interstitial covers it until its close button is pressed.
    Run("wait 0.5\n");
    EXPECT_TRUE(State()["interstitial"].get<bool>());
    Run("wait 2\nclick AdClose\nclick ButtonPlay\nwait 0.5\n");
    s = State();
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_EQ(s["score"], 0);
    EXPECT_TRUE(Filled(s).empty());
    ASSERT_EQ(s["pieces"].size(), 3u);
    for (auto& p : s["pieces"]) {
        EXPECT_TRUE(p["visible"].get<bool>());
        EXPECT_FALSE(p["greyed"].get<bool>());
    }
    EXPECT_EQ(s["dialogs"], nlohmann::json::array());
    EXPECT_EQ(s["highScore"], score);
}
