// Playing by keys through the real layouts: pieces picked by number, moved by the arrows,
// dropped with Enter; dialogs and the menu walked with a focus ring; Esc under an interstitial.
#include <string>

#include "game/keyboard_play.h"
#include "game_fixture.h"
#include "shell/dialog_manager.h"
#include "shell/keyboard_controller.h"

class KeyboardScenario : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        DataGame d = ReturningPlayer();
        Launch(&d);
        Run("ads fill off\nwait 1\n");
        ASSERT_EQ(State()["status"], "PLAY");
    }

    KeyboardPlay& Keys() { return *Play()->GetComponent<KeyboardPlay>(); }
    KeyboardController& Focus() { return *rt_->Find<KeyboardController>(); }
    std::string FocusedName() {
        engine::Button* b = Focus().Focused();
        return b ? b->gameObject()->name : "";
    }
    static std::vector<int> Preview(const nlohmann::json& s) {
        return s["preview"].get<std::vector<int>>();
    }
};

TEST_F(KeyboardScenario, APieceMovedByArrowsDropsScoresAndSavesAsADraggedOneDoes) {
    Run("offer 0:0 0:0 0:0\nfill 30 31 32 33 34 36 37 38 39\nstate\n");
    Run("key 1\n");
    EXPECT_EQ(Preview(State()), std::vector<int>{44});  // it starts near the middle
    Run("key Right\nkey Up\n");
    EXPECT_EQ(Preview(State()), std::vector<int>{35});
    Run("key Return\nwait 0.2\n");
    auto byKey = State();
    EXPECT_TRUE(Heard(byKey, "Audios/Effect/correct"));
    EXPECT_EQ(byKey["score"], 11);  // its cell and the row it completed
    EXPECT_FALSE(byKey["pieces"][0]["visible"].get<bool>());
    DataGame stored;
    ASSERT_TRUE(ReadDocument(rt_->prefs().GetString("PlenorHexaTorvel"), stored));
    EXPECT_EQ(stored.PlayData.CurrentScore, 11);
    EXPECT_EQ(stored.HighScore, 11);

    // The same drop by finger gives the same game.
    Stop();
    DataGame d = ReturningPlayer();
    Launch(&d);
    Run("ads fill off\nwait 1\noffer 0:0 0:0 0:0\nfill 30 31 32 33 34 36 37 38 39\nstate\n"
        "drag 0 35\nwait 0.2\n");
    auto byFinger = State();
    for (const char* field : {"score", "board", "highScore", "pieces"})
        EXPECT_EQ(byKey[field], byFinger[field]) << field;
}

TEST_F(KeyboardScenario, ArrowsStopWhereACellWouldLeaveTheBoard) {
    Run("offer 4:0\nkey 1\n");  // a line of five across
    EXPECT_EQ(Preview(State()), (std::vector<int>{42, 43, 44, 45, 46}));
    Run("key Left\nkey Left\nkey Left\nkey Left\n");
    EXPECT_EQ(Preview(State()), (std::vector<int>{40, 41, 42, 43, 44}));
    for (int i = 0; i < 12; ++i) Run("key Up\n");
    EXPECT_EQ(Preview(State()), (std::vector<int>{0, 1, 2, 3, 4}));
    for (int i = 0; i < 12; ++i) Run("key Right\n");
    EXPECT_EQ(Preview(State()), (std::vector<int>{5, 6, 7, 8, 9}));
    Run("offer 4:90\nkey 1\n");  // upright: cell 0 is its lowest cell
    for (int i = 0; i < 12; ++i) Run("key Down\n");
    EXPECT_EQ(Preview(State()), (std::vector<int>{54, 64, 74, 84, 94}));
}

TEST_F(KeyboardScenario, WithoutAFitTheDropGoesBackWithIncorrect) {
    Run("fill 44\noffer 0:0\nstate\nkey 1\n");
    EXPECT_TRUE(Preview(State()).empty());  // over a filled cell: no preview
    Run("key Space\nwait 0.3\n");
    auto s = State();
    EXPECT_TRUE(Heard(s, "Audios/Effect/incorrect"));
    EXPECT_EQ(Filled(s), std::vector<int>{44});
    EXPECT_TRUE(s["pieces"][0]["visible"].get<bool>());
    TempBlock* piece = Play()->TempBlocks[0].get();
    EXPECT_FALSE(piece->isDrag);
    EXPECT_NEAR(piece->Group->transform().localScale().x, TempBlock::Scale, 1e-4);
    EXPECT_EQ(Keys().Picked(), nullptr);
}

TEST_F(KeyboardScenario, NumbersCountThePiecesLeftAndEscPutsBackBeforeItPauses) {
    Run("offer 0:0 1:0 2:0\ndrag 0 0\nstate\n");
    auto& tray = Play()->TempBlocks;
    Run("key 1\n");  // the first piece is used: 1 is the second one
    EXPECT_EQ(Keys().Picked(), tray[1].get());
    Run("key 2\n");
    EXPECT_EQ(Keys().Picked(), tray[2].get());
    EXPECT_FALSE(tray[1]->isDrag);  // put back for the other
    Run("key 3\n");                 // no third piece left: the picked one stays
    EXPECT_EQ(Keys().Picked(), tray[2].get());
    Run("key Escape\nwait 0.3\n");
    auto s = State();
    EXPECT_EQ(Keys().Picked(), nullptr);
    EXPECT_FALSE(tray[2]->isDrag);
    EXPECT_TRUE(Preview(s).empty());
    EXPECT_FALSE(Heard(s, "Audios/Effect/incorrect"));
    EXPECT_TRUE(s["dialogs"].empty());
    Run("key Escape\nwait 0.5\n");
    EXPECT_EQ(State()["dialogs"], nlohmann::json({"DialogPause"}));
    Run("key 1\n");  // the dialog takes the keys now
    EXPECT_EQ(Keys().Picked(), nullptr);
}

TEST_F(KeyboardScenario, AFingerTakesOverFromTheKeys) {
    Run("offer 0:0 0:0\nkey 1\n");
    ASSERT_EQ(Keys().Picked(), Play()->TempBlocks[0].get());
    Run("drag 1 55\n");
    auto s = State();
    EXPECT_EQ(Filled(s), std::vector<int>{55});
    EXPECT_EQ(Keys().Picked(), nullptr);
    EXPECT_FALSE(Play()->TempBlocks[0]->isDrag);
    EXPECT_TRUE(s["pieces"][0]["visible"].get<bool>());
}

TEST_F(KeyboardScenario, DialogButtonsTakeAFocusRingThatTabAndArrowsMove) {
    Run("click ButtonPause\nwait 0.5\n");
    EXPECT_EQ(FocusedName(), "");  // no ring until a key asks for one
    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i) {
        Run("key Tab\n");
        order.push_back(FocusedName());
    }
    // Every button of the dialog once, in reading order, then round again.
    Run("key Tab\n");
    EXPECT_EQ(FocusedName(), order[0]);
    std::vector<std::string> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"ButtonExit", "ButtonHome", "ButtonReplay",
                                                "ButtonResume", "ButtonSound"}));
    Run("key Shift+Tab\n");
    EXPECT_EQ(FocusedName(), order[4]);
    Run("key Down\nkey Right\nkey Up\n");
    EXPECT_EQ(FocusedName(), order[0]);

    // The ring is drawn on the focused button and goes with it.
    engine::Button* focused = Focus().Focused();
    engine::GameObject* ring = focused->gameObject()->children().back().get();
    EXPECT_TRUE(ring->activeInHierarchy());
    EXPECT_EQ(ring->name.rfind("FocusRing", 0), 0u) << ring->name;

    while (FocusedName() != "ButtonSound") Run("key Tab\n");
    Run("key Return\n");
    EXPECT_FALSE(State()["sound"].get<bool>());
    while (FocusedName() != "ButtonResume") Run("key Tab\n");
    Run("key Return\nwait 0.5\n");
    EXPECT_TRUE(State()["dialogs"].empty());
    EXPECT_FALSE(ring->activeInHierarchy());

    // Shown again, the dialog starts without a ring.
    Run("key Escape\nwait 0.5\n");
    EXPECT_EQ(FocusedName(), "");
    Run("key Return\n");  // the first Enter only shows where the focus is
    EXPECT_EQ(FocusedName(), order[0]);
    EXPECT_EQ(State()["dialogs"], nlohmann::json({"DialogPause"}));
}

TEST_F(KeyboardScenario, TheGameOverDialogsPlayIsReachedByKeys) {
    Run(EndTheGame() + "key 1\nwait 2.6\n");
    EXPECT_EQ(Keys().Picked(), nullptr);  // no piece is picked once the game is over
    ASSERT_EQ(State()["dialogs"], nlohmann::json({"DialogGameOver"}));
    Run("wait 0.4\nkey Escape\n");  // Esc leaves the game-over dialog alone
    EXPECT_EQ(State()["dialogs"], nlohmann::json({"DialogGameOver"}));
    while (FocusedName() != "ButtonPlay") Run("key Right\n");
    Run("key Space\nwait 0.5\n");
    auto s = State();
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_TRUE(s["dialogs"].empty());
}

TEST_F(KeyboardScenario, TheMenuIsWalkedByKeysAndEscQuitsIt) {
    Run("click ButtonPause\nwait 0.5\nclick ButtonHome\nwait 1\n");
    ASSERT_EQ(State()["stage"], "MAIN");
    while (FocusedName() != "ButtonPlay") Run("key Tab\n");
    Run("key Return\nwait 1.5\n");
    ASSERT_EQ(State()["stage"], "PLAY");
    Run("click ButtonPause\nwait 0.5\nclick ButtonHome\nwait 1\n");
    EXPECT_EQ(FocusedName(), "");  // a new stage starts without a ring
    Run("key Escape\n");
    EXPECT_TRUE(driver_->finished());
}

TEST_F(KeyboardScenario, UnderAnInterstitialEscClosesItOnceItsCloseButtonShows) {
    // The resume asks for an ad (the first one found none); the next resume shows it.
    Run("ads fill on\npause\nresume\nwait 1.5\npause\nresume\nframes 2\n");
    ASSERT_TRUE(State()["interstitial"].get<bool>());
    Run("key Escape\nkey 1\nkey Tab\nwait 0.5\n");
    auto s = State();
    EXPECT_TRUE(s["interstitial"].get<bool>());  // no close button yet: nothing happens
    EXPECT_TRUE(s["dialogs"].empty());
    EXPECT_EQ(Keys().Picked(), nullptr);
    Run("wait 2\nkey Escape\nwait 0.5\n");
    s = State();
    EXPECT_FALSE(s["interstitial"].get<bool>());
    EXPECT_TRUE(s["dialogs"].empty());  // what it covered heard nothing
    Run("key Escape\nwait 0.5\n");
    EXPECT_EQ(State()["dialogs"], nlohmann::json({"DialogPause"}));
}
