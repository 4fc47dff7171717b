// The pause and game-over dialogs through the real layouts: creation, animation, buttons.
#include <algorithm>
#include <string>

#include "engine/draw.h"
#include "feedback/effect_controller.h"
#include "feedback/flash_efffect.h"
#include "feedback/snow_background.h"
#include "game_fixture.h"
#include "shell/dialog_manager.h"

namespace {

// The end-of-game routine opens its dialog 2.5 s after the last drop.
constexpr const char* kWaitForGameOver = "wait 2.6\n";

// Counts exact repeats of one sound, so a sound played twice by mistake is noticed, which a
// yes-or-no lookup would miss. The list covers what was heard since the previous `state`, so a
// test that cares about one step puts a `state` just before it.
int CountHeard(const nlohmann::json& s, const std::string& path) {
    return static_cast<int>(std::count(s["sounds"].begin(), s["sounds"].end(), path));
}

}  // namespace

// Starts each test in a running game past the loading stage, with no dialog created yet. Pause()
// and GameOverDialog() just read the manager's pointers and give null until the dialog has first
// been opened, so open it before using them. Dialogs().DialogPause() is different: it creates the
// dialog, hidden, when there is none.
class DialogScenario : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        // Without ads: an interstitial would cover the dialogs these tests press.
        DataGame d = ReturningPlayer();
        Launch(&d);
        Run("ads fill off\nwait 1\n");
        ASSERT_EQ(State()["status"], "PLAY");
    }

    DialogManager& Dialogs() { return *rt_->Find<DialogManager>(); }
    DialogPause* Pause() { return Dialogs()._dialogPause.get(); }
    DialogGameOver* GameOverDialog() { return Dialogs()._gameOver.get(); }
    // 0 is the resting place in the middle. A panel comes in from the negative side and leaves
    // towards the positive one, so the sign tells opening from hiding.
    static float PanelX(Popup* p) { return p->Group->transform().anchoredPosition().x; }
    static float BackdropAlpha(Popup* p) { return p->BackgroundBlur->color().a; }
    // A dialog's panel out of sight: its centre beyond the edge by half of both widths.
    static float OffScreen(Popup* p) {
        // For example, a panel 600 wide in a dialog 720 wide is just out of sight at 360 + 300 =
        // 660.
        return p->transform().Size().x / 2 + p->Group->transform().Size().x / 2;
    }
    nlohmann::json OpenDialogs() { return State()["dialogs"]; }
};

TEST_F(DialogScenario, TheFirstPauseCreatesTheDialogAndLaterOnesReuseIt) {
    EXPECT_TRUE(Dialogs().ListDialogs.empty());
    Run("click ButtonPause\nwait 0.5\n");
    ASSERT_EQ(Dialogs().ListDialogs.size(), 1u);
    DialogPause* first = Pause();
    EXPECT_EQ(first->gameObject()->parent(), Dialogs().gameObject());
    EXPECT_EQ(OpenDialogs(), nlohmann::json({"DialogPause"}));
    Run("click ButtonResume\nwait 0.5\nclick ButtonPause\nwait 0.5\n");
    EXPECT_EQ(Dialogs().ListDialogs.size(), 1u);
    // The size of the list alone would not notice a dialog that was replaced by another; the same
    // pointer shows that it was reused.
    EXPECT_EQ(Pause(), first);
    Run("click ButtonResume\nwait 0.5\n" + EndTheGame() + kWaitForGameOver);
    EXPECT_EQ(Dialogs().ListDialogs.size(), 2u);
    EXPECT_EQ(OpenDialogs(), nlohmann::json({"DialogGameOver"}));
}

TEST_F(DialogScenario, AnOpenDialogCountsUntilTheEndOfItsHideSlide) {
    EXPECT_EQ(Dialogs().GetNumberActiveDialog(), 0);
    Run("click ButtonPause\nwait 0.5\n");
    EXPECT_EQ(Dialogs().GetNumberActiveDialog(), 1);
    EXPECT_FLOAT_EQ(PanelX(Pause()), 0.f);
    Run("click ButtonResume\nwait 0.2\n");
    EXPECT_EQ(Dialogs().GetNumberActiveDialog(), 1);
    EXPECT_TRUE(Pause()->IsHiding());
    EXPECT_GT(PanelX(Pause()), 0.f);
    Run("wait 0.15\n");
    EXPECT_EQ(Dialogs().GetNumberActiveDialog(), 0);
    EXPECT_FALSE(Pause()->IsHiding());
    // The panel is left where the slide ended, beyond the right edge; it is not put back in the
    // middle on hiding.
    EXPECT_FLOAT_EQ(PanelX(Pause()), OffScreen(Pause()));
    EXPECT_EQ(OpenDialogs(), nlohmann::json::array());
}

TEST_F(DialogScenario, TheBackdropFadesInOverTheOpeningAndStaysUntilTheDialogGoes) {
    // Opened through the manager and not by a click, so that the state before the first frame of
    // the animation can be checked.
    DialogPause* pause = Dialogs().DialogPause();
    ASSERT_NE(pause, nullptr);
    const engine::Color authored = pause->_blurColor;
    EXPECT_EQ(authored, engine::Color(0, 0, 0, 0.8f));
    EXPECT_FALSE(pause->gameObject()->activeSelf());  // created hidden

    pause->Show();
    // The fade changes the alpha alone: the colour starts as the authored one made fully
    // transparent.
    EXPECT_EQ(pause->BackgroundBlur->color(), authored.WithAlpha(0));
    EXPECT_FLOAT_EQ(PanelX(pause), -OffScreen(pause));  // beyond the left edge
    Run("frames 9\n");
    float half = BackdropAlpha(pause);
    // At half the time OutQuad has covered 1 - 0.5 * 0.5 = 0.75 of the way, an alpha of about 0.6.
    // A linear fade would be at 0.4 and fail here.
    EXPECT_GT(half, 0.4f);  // OutQuad: well past half way at half the time
    EXPECT_LT(half, 0.8f);
    EXPECT_LT(PanelX(pause), 0.f);
    Run("frames 9\n");  // 0.3 s
    EXPECT_EQ(pause->BackgroundBlur->color(), authored);
    EXPECT_FLOAT_EQ(PanelX(pause), 0.f);

    pause->Hide();
    // Hiding takes 18 frames, 0.3 s at 60 frames a second. Through the first 17 the backdrop must
    // keep its full alpha, as it does not fade out with the panel; the 18th switches the whole
    // dialog off.
    for (int i = 0; i < 17; ++i) {
        Run("frames 1\n");
        ASSERT_TRUE(pause->gameObject()->activeSelf()) << i;
        EXPECT_NEAR(BackdropAlpha(pause), 0.8f, 1e-6) << i;
    }
    Run("frames 1\n");
    EXPECT_FALSE(pause->gameObject()->activeSelf());
}

TEST_F(DialogScenario, TheGameOverDialogShowsTheScoresAndCountsEveryGame) {
    Data().HighScore = 900;
    Run("offer 0:0\ndrag 0 99\n");  // one point
    // Stops 0.1 s short of the 2.5 s delay, to show that the game is counted when the dialog opens
    // and not at the last drop. The 0.2 s that follow carry it to 2.6 s.
    Run(EndTheGame() + "wait 2.4\n");
    EXPECT_EQ(OpenDialogs(), nlohmann::json::array());
    EXPECT_EQ(Data().NumPlay, 0);
    Run("wait 0.2\n");
    auto s = State();
    EXPECT_EQ(s["dialogs"], nlohmann::json({"DialogGameOver"}));
    EXPECT_EQ(Data().NumPlay, 1);
    // One point from the drop on cell 99 and one from EndTheGame; the second game below has no
    // extra drop and ends with 1. Both stay under 900, so the high score is unchanged.
    EXPECT_EQ(GameOverDialog()->TextScore->text, "2");
    EXPECT_EQ(GameOverDialog()->TextHighScore->text, "900");
    EXPECT_EQ(CountHeard(s, "Audios/Effect/tada"), 1);

    Run("wait 0.5\nclick ButtonPlay\nwait 0.5\n");
    s = State();
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_EQ(s["score"], 0);
    EXPECT_TRUE(Filled(s).empty());
    EXPECT_EQ(s["dialogs"], nlohmann::json::array());
    Run(EndTheGame() + kWaitForGameOver);
    EXPECT_EQ(Data().NumPlay, 2);
    EXPECT_EQ(GameOverDialog()->TextScore->text, "1");
}

// The game-over dialog stays, hidden, for the next game over; its shine and snow must not keep a
// loop that sleeps while nothing is due awake meanwhile, and go on when it shows again.
TEST_F(DialogScenario, TheHiddenGameOverDialogsShineAndSnowWaitForItsNextShow) {
    Run(EndTheGame() + kWaitForGameOver + "wait 0.5\nclick ButtonPlay\nwait 1\n");
    ASSERT_EQ(OpenDialogs(), nlohmann::json::array());
    engine::GameObject* dialog = GameOverDialog()->gameObject();
    ASSERT_FALSE(dialog->activeSelf());
    // The dialog is inactive at this point, so both lookups pass true to reach components inside
    // it.
    engine::Image* band = dialog->GetComponentInChildren<FlashEfffect>(true)->Flash.get();
    auto* snow = dialog->GetComponentInChildren<SnowBackground>(true)->gameObject();
    // Entry 0 is the shine's x, the rest are the heights of the active flakes. activeSelf ignores
    // the hidden parent, so the flakes are still listed while the dialog is away.
    auto look = [&] {
        std::vector<float> at{band->transform().localPosition().x};
        for (auto& c : snow->children())
            if (c->activeSelf()) at.push_back(c->transform().localPosition().y);
        return at;
    };
    // A positive time means that nothing is due now and a loop may sleep. With the dialog shown
    // again, further down, the answer is 0: there is work at once.
    EXPECT_GT(rt_->SecondsUntilWork(), 0);
    const auto hidden = look();
    EXPECT_EQ(hidden.size(), 1u + 50u);
    Run("wait 5\n");
    EXPECT_EQ(look(), hidden);

    Run(EndTheGame() + kWaitForGameOver + "wait 2\n");
    ASSERT_EQ(OpenDialogs(), nlohmann::json({"DialogGameOver"}));
    EXPECT_EQ(rt_->SecondsUntilWork(), 0);
    const auto shown = look();
    Run("wait 2\n");  // the shine waits 1.5 s, then sweeps; the flakes fall
    const auto later = look();
    ASSERT_EQ(later.size(), shown.size());
    EXPECT_NE(later[0], shown[0]);
    int fell = 0;
    // Adds 1 for a flake whose height changed and 0 for one that stayed, so at least 41 must have
    // moved.
    for (std::size_t i = 1; i < later.size(); ++i) fell += later[i] != shown[i];
    EXPECT_GT(fell, 40);
}

TEST_F(DialogScenario, TheSoundSwitchActsAtOnceAndIsSavedWithTheNextSave) {
    Run("click ButtonPause\nwait 0.5\n");
    DialogPause* pause = Pause();
    EXPECT_TRUE(pause->ImageSoundOn->gameObject()->activeSelf());
    EXPECT_FALSE(pause->ImageSoundOff->gameObject()->activeSelf());
    Run("click ButtonSound\n");
    EXPECT_FALSE(Data().IsSound);
    EXPECT_FALSE(pause->ImageSoundOn->gameObject()->activeSelf());
    EXPECT_TRUE(pause->ImageSoundOff->gameObject()->activeSelf());
    EXPECT_EQ(OpenDialogs(), nlohmann::json({"DialogPause"}));  // the dialog stays open

    // The `state` after the resume drops the sounds heard so far, which leaves just those of the
    // piece being placed.
    Run("click ButtonResume\nwait 0.5\nstate\noffer 0:0\ndrag 0 0\n");
    auto s = State();
    EXPECT_TRUE(s["sounds"].empty()) << s["sounds"];
    EXPECT_FALSE(s["sound"].get<bool>());

    // This is the application going to the background, not the pause dialog, and it is what
    // triggers the save. The setting is then read back from the stored document, since Data()
    // would show the change even if nothing had been saved.
    Run("pause\n");
    DataGame saved;
    ASSERT_TRUE(ReadDocument(rt_->prefs().GetString("PlenorHexaTorvel"), saved));
    EXPECT_FALSE(saved.IsSound);

    Run("resume\nclick ButtonPause\nwait 0.5\n");  // the icons follow the switch
    EXPECT_TRUE(pause->ImageSoundOff->gameObject()->activeSelf());
    // The piece goes to cell 1 because the earlier drop still fills cell 0.
    Run("click ButtonSound\nclick ButtonResume\nwait 0.5\noffer 0:0\nstate\ndrag 0 1\n");
    EXPECT_TRUE(Heard(State(), "Audios/Effect/correct"));
}

TEST_F(DialogScenario, ReplayFromThePauseDialogStartsANewGameInPlace) {
    Run("offer 0:0\ndrag 0 55\nfill 3 4\n");
    ASSERT_EQ(State()["score"], 1);
    // No wait follows the click, so the checks below see the new game already in place while the
    // dialog is still sliding out.
    Run("click ButtonPause\nwait 0.5\nstate\nclick ButtonReplay\n");
    auto s = State();
    EXPECT_TRUE(Heard(s, "Audios/Effect/daily_bonus"));
    EXPECT_EQ(s["score"], 0);
    EXPECT_TRUE(Filled(s).empty());
    EXPECT_EQ(s["pieces"].size(), 3u);
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_TRUE(Pause()->IsHiding());
    Run("wait 0.4\n");
    EXPECT_EQ(OpenDialogs(), nlohmann::json::array());
}

TEST_F(DialogScenario, ResumeChangesNothingOfTheGame) {
    Run("offer 0:0 1:0\ndrag 0 55\n");
    auto before = State();
    Run("click ButtonPause\nwait 2\nclick ButtonResume\nwait 0.5\n");
    auto after = State();
    // Just the fields that describe the game are compared; others, such as the sounds, may differ
    // between the two answers.
    for (const char* key : {"board", "score", "status", "pieces"}) EXPECT_EQ(before[key], after[key]) << key;
}

TEST_F(DialogScenario, ExitFromThePauseDialogHidesItAndQuitsAfterSaving) {
    Run("offer 0:0\ndrag 0 0\nclick ButtonPause\nwait 0.5\nclick ButtonExit\n");
    EXPECT_TRUE(driver_->finished());
    // The run ends at once, before the slide is over, so the dialog is still found hiding.
    EXPECT_TRUE(Pause()->IsHiding());
    DataGame saved;
    ASSERT_TRUE(ReadDocument(rt_->prefs().GetString("PlenorHexaTorvel"), saved));
    EXPECT_EQ(saved.PlayData.CurrentScore, 1);  // the quit notification saved the game
    Run("state\n");  // the run has ended: nothing more runs
    EXPECT_TRUE(out_.str().empty());
}

// Unlike the pause dialog, this one does not start to hide when Exit is pressed.
TEST_F(DialogScenario, ExitFromTheGameOverDialogQuitsWithTheDialogStillShown) {
    Run(EndTheGame() + kWaitForGameOver + "wait 0.5\nclick ButtonExit\n");
    EXPECT_TRUE(driver_->finished());
    EXPECT_FALSE(GameOverDialog()->IsHiding());
    EXPECT_TRUE(GameOverDialog()->gameObject()->activeSelf());
}

TEST_F(DialogScenario, AShowSoonAfterAHideKeepsTheDialogOpen) {
    Run("click ButtonPause\nwait 0.5\nclick ButtonResume\nwait 0.1\n");
    ASSERT_TRUE(Pause()->IsHiding());
    // Comes 0.1 s into a slide of 0.3 s. The wait of 0.5 s passes the moment at which the
    // interrupted hide would have switched the dialog off, so a hide that was not cancelled would
    // show up below.
    Pause()->Show();
    Run("wait 0.5\n");
    EXPECT_TRUE(Pause()->gameObject()->activeSelf());
    EXPECT_FLOAT_EQ(PanelX(Pause()), 0.f);
    EXPECT_NEAR(BackdropAlpha(Pause()), 0.8f, 1e-6);
    // And the buttons answer again.
    Run("click ButtonResume\nwait 0.4\n");
    EXPECT_FALSE(Pause()->gameObject()->activeSelf());
}

TEST_F(DialogScenario, ASecondTapWhileTheDialogSlidesOutDoesNothing) {
    // Two taps fall on the same moment and a third 3 frames, 0.05 s, later, all well inside the
    // slide out. A single sound means that a single new game was started.
    Run("click ButtonPause\nwait 0.5\nstate\nclick ButtonReplay\nclick ButtonReplay\nframes 3\n"
        "click ButtonReplay\n");
    EXPECT_EQ(CountHeard(State(), "Audios/Effect/daily_bonus"), 1);

    // The `state` before the taps starts the count again, so the expected number is 1 and not 2.
    Run("wait 0.5\n" + EndTheGame() + kWaitForGameOver + "wait 0.4\nstate\nclick ButtonPlay\n"
        "click ButtonPlay\nclick ButtonExit\n");
    EXPECT_EQ(CountHeard(State(), "Audios/Effect/daily_bonus"), 1);
    EXPECT_FALSE(driver_->finished());  // Exit of a dialog on its way out is ignored too
    EXPECT_EQ(Data().NumPlay, 1);
}

TEST_F(DialogScenario, ANewGameCancelsTheEndOfThePreviousOne) {
    Run(EndTheGame());
    ASSERT_EQ(State()["status"], "GAMEOVER");
    // Within the 2.5 s before the game-over dialog: pause, replay.
    Run("wait 1\nclick ButtonPause\nwait 0.4\nclick ButtonReplay\nwait 3\n");
    auto s = State();
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_EQ(s["dialogs"], nlohmann::json::array());
    // The replay comes 1.4 s after the last drop and the dialog would have been due at 2.5 s, well
    // within the last wait. A null pointer shows that it was never even created.
    EXPECT_EQ(GameOverDialog(), nullptr);
    EXPECT_EQ(Data().NumPlay, 0);
}

TEST_F(DialogScenario, HideAllDialogClosesEveryOpenDialog) {
    Run("click ButtonPause\nwait 0.5\n");
    EXPECT_EQ(Dialogs().GetNumberActiveDialog(), 1);
    Dialogs().HideAllDialog();
    EXPECT_TRUE(Pause()->IsHiding());
    Run("wait 0.35\n");
    EXPECT_EQ(Dialogs().GetNumberActiveDialog(), 0);
}

TEST_F(DialogScenario, APauseInTheLastMomentsOfAGameGivesWayToTheGameOverDialog) {
    // Pause pressed between the last drop and the game-over dialog, by button or by Esc.
    for (const char* pause : {"click ButtonPause\n", "key Escape\n"}) {
        // The second round starts from the game the first one left, with cell 44 filled.
        Run(EndTheGame() + pause + kWaitForGameOver);
        EXPECT_EQ(OpenDialogs(), nlohmann::json({"DialogGameOver"}));
        EXPECT_EQ(Dialogs().GetNumberActiveDialog(), 1);
        EXPECT_FALSE(Pause()->gameObject()->activeSelf());
        Run("wait 0.4\nclick ButtonPlay\n");
        // The new game takes a drag at once, while the panel slides away.
        Run("offer 0:0\ndrag 0 44\n");
        auto s = State();
        // Exactly one filled cell proves two things: the old board was cleared, and the drop
        // landed although the panel was still moving.
        EXPECT_EQ(Filled(s), std::vector<int>{44}) << pause;
        EXPECT_EQ(s["status"], "PLAY");
        Run("wait 0.4\n");
        EXPECT_EQ(OpenDialogs(), nlohmann::json::array()) << pause;
        EXPECT_FALSE(driver_->finished());
    }
}

TEST_F(DialogScenario, APauseDuringTheGameOverShowerDrawsTheDialogOverTheFallingCells) {
    auto* effects = rt_->FindObjectOfType<EffectController>();
    ASSERT_NE(effects, nullptr);
    // Walks up the parents, counting the object itself. A draw item without a source graphic gives
    // false.
    auto under = [](const engine::Graphic* g, const engine::GameObject* ancestor) {
        for (const engine::GameObject* o = g ? g->gameObject() : nullptr; o; o = o->parent())
            if (o == ancestor) return true;
        return false;
    };
    // The shower starts 0.5 s after the last drop and falls for up to 1.5 s.
    Run(EndTheGame() + "wait 0.7\nclick ButtonPause\nwait 0.4\n");
    ASSERT_EQ(OpenDialogs(), nlohmann::json({"DialogPause"}));
    const engine::DrawList list = rt_->BuildDrawList();
    // firstDialog starts one past the last index, so finding no dialog item fails the check below
    // instead of passing by accident. In the same way, the count of cells guards against a
    // lastCell that was never set.
    std::size_t lastCell = 0, firstDialog = list.items.size(), cells = 0;
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        const engine::Graphic* g = list.items[i].source;
        if (under(g, effects->gameObject())) lastCell = i, ++cells;
        if (under(g, Pause()->gameObject())) firstDialog = std::min(firstDialog, i);
    }
    ASSERT_GT(cells, 10u) << "the shower is falling";
    ASSERT_LT(firstDialog, list.items.size());
    // Items later in the list are drawn over earlier ones, so the last falling cell must come
    // before the first part of the dialog.
    EXPECT_LT(lastCell, firstDialog) << "a falling cell is drawn over the dialog";
}

TEST_F(DialogScenario, ClickPressesWhateverCoversTheNamedObject) {
    Run("click ButtonPause\nwait 0.5\n");
    engine::GameObject* pauseButton = rt_->Find("ButtonPause");
    ASSERT_NE(pauseButton, nullptr);
    // The backdrop takes the press: the covered button neither shrinks nor clicks.
    rt_->PointerDown(pauseButton->transform().position().xy());
    Run("frames 3\n");
    EXPECT_EQ(pauseButton->transform().localScale(), engine::Vec3(1, 1, 1));
    rt_->PointerUp(pauseButton->transform().position().xy());
    // 0.2 s is shorter than the slide out, so a press that wrongly reached a button of the dialog
    // would still be seen as hiding.
    Run("state\nclick ButtonPause\nwait 0.2\n");
    auto s = State();
    EXPECT_FALSE(Heard(s, "Audios/Effect/click_button"));
    EXPECT_FALSE(Pause()->IsHiding());
    EXPECT_EQ(s["dialogs"], nlohmann::json({"DialogPause"}));
    // Pieces under the backdrop cannot be picked up either.
    TempBlock* piece = Play()->TempBlocks[0].get();
    rt_->PointerDown(piece->Group->transform().position().xy());
    Run("frames 5\n");
    EXPECT_FALSE(piece->isDrag);
}

TEST_F(DialogScenario, ClickOfANameWithNoActiveObjectIsAnError) {
    std::istringstream in("wait 0.1\nclick ButtonResume\n");  // the pause dialog is not open
    std::ostringstream err;
    // Calls the driver directly to get its exit code and error text. The first line of the script
    // runs without complaint, and the message counts lines from 1.
    EXPECT_EQ(driver_->Run(in, err), 2);
    EXPECT_EQ(err.str(), "error: line 2: no active object named ButtonResume\n");
}

TEST_F(DialogScenario, EscapeOpensThePauseDialogAndResumesFromIt) {
    Run("key Escape\n");
    Run("wait 0.5\n");
    EXPECT_EQ(OpenDialogs(), nlohmann::json({"DialogPause"}));
    Run("key Escape\n");
    EXPECT_TRUE(Pause()->IsHiding());
    Run("key Escape\n");  // while it slides out: nothing new
    Run("wait 0.4\n");
    // Had the third Esc opened the dialog again, it would be listed here.
    EXPECT_EQ(OpenDialogs(), nlohmann::json::array());

    Run(EndTheGame() + kWaitForGameOver);
    Run("key Escape\n");  // the game-over dialog is on top: Esc leaves it alone
    Run("wait 0.5\n");
    EXPECT_EQ(OpenDialogs(), nlohmann::json({"DialogGameOver"}));
}

// Built on GameFixture because the set-up of DialogScenario already waits until the loading stage
// is over. The second after the key shows that the press is not kept and acted on once play
// begins.
TEST_F(GameFixture, EscapeDuringTheLoadingStageDoesNothing) {
    DataGame d = ReturningPlayer();
    Launch(&d);
    Run("key Escape\n");
    Run("wait 1\n");
    auto s = State();
    EXPECT_EQ(s["stage"], "PLAY");
    EXPECT_EQ(s["dialogs"], nlohmann::json::array());
}
