// What outlives what: pending effects of a replaced stage, and a runtime after the game's ended.
#include "game_fixture.h"

#include "feedback/text_fly.h"
#include "shell/audio_controller.h"
#include "feedback/effect_controller.h"
#include "shell/base_controller.h"

TEST_F(GameFixture, ReplacingThePlayStageWhileTheScoreTextIsShowingResumesTheGame) {
    DataGame d = ReturningPlayer();
    Launch(&d);
    Run("wait 1\nfill 1 2 3 4 5 6 7 8 9\noffer 0:0 1:0 2:0\ndrag 0 0\n");
    ASSERT_EQ(State()["score"], 11);
    engine::ObjRef oldText = Play()->TextFly->gameObject();
    ASSERT_GT(rt_->tweens().ActiveCount(), 0) << "the score text is still on its way";

    rt_->Find<ScreenManager>()->OpenStage(StateGame::PLAY);
    Run("wait 2\n");
    EXPECT_FALSE(oldText);
    auto s = State();
    EXPECT_EQ(s["stage"], "PLAY");
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_EQ(s["score"], 11);
    EXPECT_EQ(s["pieces"].size(), 3u);
    EXPECT_FALSE(s["pieces"][0]["visible"].get<bool>());
    // The new stage's text works as the old one did.
    Run("fill 12 13 14 15 16 17 18 19\ndrag 1 10\nwait 0.5\n");
    EXPECT_EQ(State()["score"], 11 + 2 + 10);
    EXPECT_EQ(Play()->TextFly->Text->text, "+10");
}

TEST_F(GameFixture, ARuntimeAfterTheGameEndedStartsAfreshAndTheRegistryReadsEmpty) {
    DataGame d = ReturningPlayer();
    d.HighScore = 321;
    Launch(&d);
    Run("wait 1\n");
    ASSERT_EQ(Data().HighScore, 321);
    ASSERT_TRUE(rt_->Find<AudioController>());
    Stop();

    {
        // Nothing of the game that ended is found from another runtime: each has its own.
        engine::Runtime other;
        EXPECT_EQ(other.Find<AudioController>(), nullptr);
        EXPECT_EQ(other.Find<ScreenManager>(), nullptr);
        EXPECT_EQ(other.Find<EffectController>(), nullptr);
        EXPECT_EQ(other.Find<GameController>(), nullptr);
        Preference& pref = Preference::Instance(other);
        EXPECT_EQ(pref.DataGame, DataGame{});
        pref.DataGame.Coin = 3;
        pref.SaveData();
        DataGame stored;
        ASSERT_TRUE(ReadDocument(other.prefs().GetString("PlenorHexaTorvel"), stored));
        EXPECT_EQ(stored.Coin, 3);

        // The game started again meanwhile has its own document, from its own folder.
        Launch();
        Run("wait 1\n");
        EXPECT_NE(rt_->Find<AudioController>(), nullptr);
        EXPECT_EQ(other.Find<AudioController>(), nullptr);
        EXPECT_EQ(Data().HighScore, 321);
        EXPECT_EQ(Data().Coin, 0);
        Stop();
        EXPECT_EQ(&Preference::Instance(other), &pref);
    }
}
