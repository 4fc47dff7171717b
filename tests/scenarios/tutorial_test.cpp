// The first game after installation: two scripted steps, then a normal game.
#include "engine/events.h"
#include "feedback/perfect_effect.h"
#include "feedback/text_fly.h"
#include "game/tutorial_controller.h"
#include "game_fixture.h"

class TutorialScenario : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        Launch();  // fresh data folder
        Run("wait 1\n");
    }
};

TEST_F(TutorialScenario, FirstStepAcceptsTheLOnlyOnItsThreeCells) {
    auto s = State();
    EXPECT_TRUE(s["tutorial"].get<bool>());
    EXPECT_EQ(s["tutorialStep"], 1);
    EXPECT_EQ(Filled(s), (std::vector<int>{40, 41, 42, 43, 44, 45, 46, 48, 49, 56}));
    EXPECT_EQ(s["disabled"].size(), 97u);
    ASSERT_EQ(s["pieces"].size(), 1u);
    EXPECT_EQ(s["pieces"][0]["id"], 5);
    EXPECT_EQ(s["pieces"][0]["degree"], 270);

    // The piece's fit test at every anchor: only the scripted cells take it.
    PlayController* pc = Play();
    TempBlock* piece = pc->TempBlocks[0].get();
    std::vector<int> fits;
    for (int c = 0; c < 100; ++c) {
        auto& g = piece->Group->transform();
        g.SetLocalScale({1, 1, 1});
        engine::Vec3 offset = piece->Blocks[0]->transform().position() - g.position();
        g.SetPosition(pc->GameBoard->Blocks[c]->transform().position() - offset);
        if (auto cells = piece->GetBlockAvailable()) {
            fits.push_back(c);
            std::vector<int> ids;
            for (auto& b : *cells) ids.push_back(b->Id);
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, (std::vector<int>{36, 37, 47}));
        }
    }
    piece->ResetPos();
    EXPECT_EQ(fits, std::vector<int>{37});

    Run("drag 0 36\n");  // wrong place: back to the tray
    EXPECT_TRUE(State()["pieces"][0]["visible"].get<bool>());
    EXPECT_TRUE(State()["preview"].empty());
}

TEST_F(TutorialScenario, BothStepsThenANormalGame) {
    Run("drag 0 37\n");
    auto s = State();
    EXPECT_EQ(Filled(s), (std::vector<int>{36, 37, 56}));  // row 4 cleared
    EXPECT_EQ(s["score"], 0);
    EXPECT_EQ(s["highScore"], 0);
    EXPECT_TRUE(Heard(s, "Audios/Effect/correct"));
    EXPECT_FALSE(Play()->TutorialController->Hand->gameObject()->activeSelf());

    Run("wait 0.9\n");
    EXPECT_EQ(State()["tutorialStep"], 1);  // not yet: one second after the drop
    Run("wait 0.2\n");
    s = State();
    EXPECT_EQ(s["tutorialStep"], 2);
    EXPECT_EQ(Filled(s).size(), 32u);
    EXPECT_EQ(s["pieces"][0]["id"], 8);
    EXPECT_EQ(s["disabled"].size(), 96u);

    Run("drag 0 44\n");
    s = State();
    EXPECT_TRUE(Filled(s).empty());
    EXPECT_FALSE(s["tutorial"].get<bool>());
    EXPECT_TRUE(s["disabled"].empty());
    EXPECT_EQ(s["pieces"].size(), 3u);
    EXPECT_EQ(s["score"], 0);
    EXPECT_FALSE(Data().FirstOpen);
    EXPECT_TRUE(Data().PlayData.IsPlay);
    EXPECT_FALSE(Play()->TutorialController->Hand);  // destroyed at the end

    // The delayed step call after the last drop changes nothing.
    Run("wait 1.2\n");
    s = State();
    // The hand's loop went with the hand: a loop that sleeps while nothing is due may sleep.
    EXPECT_GT(rt_->SecondsUntilWork(), 0);
    EXPECT_EQ(s["tutorialStep"], 3);
    EXPECT_FALSE(s["tutorial"].get<bool>());
    EXPECT_EQ(s["pieces"].size(), 3u);
    EXPECT_TRUE(s["disabled"].empty());

    Run("pause\n");
    DataGame saved;
    ASSERT_TRUE(ReadDocument(rt_->prefs().GetString("PlenorHexaTorvel"), saved));
    EXPECT_FALSE(saved.FirstOpen);

    // The next start is a normal game: score 0, so a new one.
    Launch();
    Run("wait 1\n");
    s = State();
    EXPECT_FALSE(s["tutorial"].get<bool>());
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_EQ(s["pieces"].size(), 3u);
    EXPECT_TRUE(s["disabled"].empty());
}

TEST_F(TutorialScenario, ItsClearsShowNeitherPointsNorPraise) {
    PlayController* pc = Play();
    Run("drag 0 37\n");  // one row
    EXPECT_EQ(pc->TextFly->Text->text, "");
    EXPECT_FALSE(pc->PerfectEffect->gameObject()->activeSelf());
    Run("wait 1.1\n");
    ASSERT_EQ(State()["tutorialStep"], 2);
    Run("drag 0 44\n");  // two rows and two columns
    ASSERT_TRUE(Filled(State()).empty());
    EXPECT_EQ(pc->TextFly->Text->text, "");
    EXPECT_FALSE(pc->PerfectEffect->gameObject()->activeSelf());
    Run("wait 1\n");
    EXPECT_TRUE(Data().FirstMulti);
}

TEST_F(TutorialScenario, LeavingDuringTheTutorialStartsItAgain) {
    Run("drag 0 37\nwait 1.1\n");
    ASSERT_EQ(State()["tutorialStep"], 2);
    Run("pause\n");
    Launch();
    Run("wait 1\n");
    auto s = State();
    EXPECT_TRUE(s["tutorial"].get<bool>());
    EXPECT_EQ(s["tutorialStep"], 1);
    EXPECT_EQ(s["pieces"][0]["id"], 5);
}

TEST_F(TutorialScenario, TheHandNeverCatchesThePointer) {
    PlayController* pc = Play();
    TempBlock* piece = pc->TempBlocks[0].get();
    engine::Image* hand = pc->TutorialController->Hand.get();
    ASSERT_TRUE(hand && hand->gameObject()->activeSelf());
    EXPECT_FALSE(hand->raycastTarget);
    // At the start of its loop the hand sits on the piece: the piece still gets the press.
    engine::Vec2 at = piece->Group->transform().position().xy();
    engine::GameObject* hit = rt_->events().Raycast(at);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->GetComponentInParent<TempBlock>(), piece);
}

TEST_F(TutorialScenario, ReplayDuringTheTutorialEndsItAndStartsANormalGame) {
    Play()->RePlay();
    Run("frames 1\n");
    auto s = State();
    EXPECT_FALSE(s["tutorial"].get<bool>());
    EXPECT_TRUE(s["disabled"].empty());
    EXPECT_EQ(s["pieces"].size(), 3u);
    EXPECT_TRUE(Filled(s).empty());
    EXPECT_FALSE(Play()->TutorialController->Hand);
    Run("wait 1.5\n");
    EXPECT_FALSE(State()["tutorial"].get<bool>());
}
