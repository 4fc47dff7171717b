// The main menu: what it shows, its buttons, its card list and its snowfall.
#include <algorithm>

#include "feedback/ketra_pool.h"
#include "feedback/snow_background.h"
#include "game_fixture.h"
#include "services/ads_controller.h"
#include "shell/audio_controller.h"
#include "shell/dialog_manager.h"
#include "shell/main_controller.h"
#include "shell/page_dots.h"
#include "shell/snap_scroll_rect.h"

namespace {

// Each test launches its own game from a save, reaches the menu the way a player does, drives it
// with script lines and then checks live components and the State() snapshot. Reading State() also
// empties the lists of sounds and opened pages, so a test that cares about one action reads it
// once beforehand to drop what came earlier. Data() is the live save, so a test can both read it
// and write to it.
class MenuTest : public GameFixture {
protected:
    // The way a player gets there: pause, then home.
    void OpenMenu() { Run("click ButtonPause\nwait 0.5\nclick ButtonHome\nwait 0.5\n"); }
    // Takes the save by value because Launch wants a pointer: a test can then pass
    // ReturningPlayer() directly. The second of waiting lets the play stage come up before the
    // pause button is clicked.
    void LaunchToMenu(DataGame d) {
        Launch(&d);
        Run("wait 1\n");
        OpenMenu();
    }
    MainController* Menu() { return rt_->Find<MainController>(); }
    // An image without a sprite gives an empty string, so a test fails on the comparison instead
    // of dereferencing null.
    std::string VolumePicture() {
        auto pic = Menu()->ImageVolume->sprite();
        return pic ? pic->path : "";
    }
    // Counts only active direct children that carry a PoolMember, so flakes resting inactive in
    // the pool and unrelated children are left out.
    int ActiveFlakes() {
        engine::GameObject* snow = rt_->Find("FreezeBackground");
        int n = 0;
        for (auto& c : snow->children())
            if (c->activeSelf() && c->GetComponent<KetraPool::PoolMember>()) ++n;
        return n;
    }
};

TEST_F(MenuTest, OpensWithTheBestScoreAndTheSoundIcon) {
    DataGame d = ReturningPlayer();
    d.HighScore = 1234;
    LaunchToMenu(d);
    auto s = State();
    EXPECT_EQ(s["stage"], "MAIN");
    EXPECT_NE(s["banner"], "shown");
    ASSERT_NE(Menu(), nullptr);
    EXPECT_EQ(Menu()->TextHighScore->text, "1234");
    EXPECT_EQ(VolumePicture(), "Images/UI/volume_on");
    EXPECT_TRUE(Menu()->ImageCup->gameObject()->activeInHierarchy());
}

TEST_F(MenuTest, StartsWithTheSoundOffIconWhenTheSoundIsOff) {
    DataGame d = ReturningPlayer();
    d.IsSound = false;
    LaunchToMenu(d);
    EXPECT_EQ(VolumePicture(), "Images/UI/volume_off");
}

TEST_F(MenuTest, TheSoundButtonSwitchesTheIconAndSilencesTheNextSound) {
    LaunchToMenu(ReturningPlayer());
    // Drops the sounds of the launch and of the way to the menu, which would otherwise still be in
    // the list that must be empty below.
    State();
    Run("click ButtonSound\n");
    EXPECT_EQ(VolumePicture(), "Images/UI/volume_off");
    EXPECT_FALSE(Data().IsSound);
    // Asks the controller directly, so the silence is shown to hold for a sound requested outside
    // the menu's buttons. The empty list also covers the click on ButtonSound itself.
    rt_->Find<AudioController>()->PlayOneShot("Audios/Effect/correct");
    Run("frames 1\n");
    auto s = State();
    EXPECT_FALSE(s["sound"].get<bool>());
    EXPECT_TRUE(s["sounds"].empty());

    Run("click ButtonSound\n");
    EXPECT_EQ(VolumePicture(), "Images/UI/volume_on");
    rt_->Find<AudioController>()->PlayOneShot("Audios/Effect/correct");
    Run("frames 1\n");
    EXPECT_TRUE(Heard(State(), "Audios/Effect/correct"));
}

TEST_F(MenuTest, RateAndMoreGamesOpenTheStorePages) {
    LaunchToMenu(ReturningPlayer());
    auto* root = rt_->Find<GameController>();
    EXPECT_TRUE(State()["opened"].empty());
    Run("click ButtonRate\n");
    auto s = State();
    ASSERT_EQ(s["opened"].size(), 1u);
    EXPECT_EQ(s["opened"][0], root->LinkGame());
    EXPECT_NE(root->LinkGame().find("/store/apps/details?id="), std::string::npos);
    // Both clicks run before the next read, so the list must hold two entries in click order,
    // without the page from the first read.
    Run("click ButtonMoregame\nclick ButtonRate\n");
    s = State();
    ASSERT_EQ(s["opened"].size(), 2u);
    EXPECT_EQ(s["opened"][0], root->LinkStore());
    EXPECT_EQ(s["opened"][1], root->LinkGame());
    // The read above took the two entries; a second read finding any would mean pages are reported
    // twice.
    EXPECT_TRUE(State()["opened"].empty());
}

TEST_F(MenuTest, ControlsWithoutBehaviourAreThereButHidden) {
    LaunchToMenu(ReturningPlayer());
    MainController* m = Menu();
    for (engine::Component* c :
         std::initializer_list<engine::Component*>{m->ButtonTheme.get(), m->ButtonWatchAds.get(),
                                                   m->ButtonGem.get(), m->ImageGem.get(),
                                                   m->IamgeMyGem.get(), m->TextGem.get()}) {
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->gameObject()->activeInHierarchy()) << c->gameObject()->name;
    }
    ASSERT_TRUE(m->LayoutRect);
    ASSERT_TRUE(m->Background);
    // Goes to the driver directly to get its return code: a click on a hidden button has to be
    // refused with 2, not quietly accepted.
    std::istringstream in("click ButtonTheme\n");
    std::ostringstream err;
    EXPECT_EQ(driver_->Run(in, err), 2);
}

TEST_F(MenuTest, TheCoinTextFollowsTheCoinsWithinAFrame) {
    DataGame d = ReturningPlayer();
    d.Coin = 12;
    LaunchToMenu(d);
    EXPECT_EQ(Menu()->TextGem->text, "12");
    // Written straight into the live save with no event raised, so the text has to pick the value
    // up by itself on the next frame. The text is hidden on this menu and must be kept current all
    // the same.
    Data().Coin = 77;
    Run("frames 1\n");
    EXPECT_EQ(Menu()->TextGem->text, "77");
}

TEST_F(MenuTest, ResumingTheAppClearsTheInterstitialFlag) {
    LaunchToMenu(ReturningPlayer());
    auto* ads = rt_->Find<AdsController>();
    // Set by hand in place of showing an interstitial. Pausing must leave the flag alone, since
    // only the return to the app clears it.
    ads->IsShowInter = true;
    Run("pause\n");
    EXPECT_TRUE(ads->IsShowInter);
    Run("resume\n");
    EXPECT_FALSE(ads->IsShowInter);
    Run("resume\n");  // even with no interstitial shown
    EXPECT_FALSE(ads->IsShowInter);
}

TEST_F(MenuTest, SnowFallsThroughTheMenuWithAFixedNumberOfFlakes) {
    LaunchToMenu(ReturningPlayer());
    EXPECT_EQ(ActiveFlakes(), 30 + 3 * 2);
    // Long enough for flakes to be recycled: still 36 afterwards means the snow neither piles up
    // nor thins out.
    Run("wait 30\n");
    EXPECT_EQ(ActiveFlakes(), 30 + 3 * 2);
    // Flakes never catch the finger meant for the buttons and the cards.
    for (auto* img : rt_->Find("FreezeBackground")->GetComponentsInChildren<engine::Image>(true))
        EXPECT_FALSE(img->raycastTarget);
}

// With reduced motion the flakes stand where they were scattered, spinners unturned, and the
// menu has nothing due; they fall on from there once the player allows motion again.
TEST_F(MenuTest, WithReducedMotionTheSnowStandsWhereItWasPut) {
    DataGame d = ReturningPlayer();
    Launch(&d);
    // Must come between the launch and the opening of the menu, so that the flakes are scattered
    // with motion already reduced. LaunchToMenu leaves no room for this, hence the separate steps.
    rt_->SetReducedMotion(true);
    Run("wait 1\n");
    OpenMenu();
    engine::GameObject* snow = rt_->Find("FreezeBackground");
    // Packs x, y and the rotation into one Vec3, with the rotation in z, so comparing two vectors
    // covers place and spin together. Entries follow child order, which lets the later loop pair
    // flakes by index.
    auto flakes = [&] {
        std::vector<engine::Vec3> at;
        for (auto& c : snow->children())
            if (c->activeSelf() && c->GetComponent<KetraPool::PoolMember>())
                at.push_back({c->transform().localPosition().x, c->transform().localPosition().y,
                              c->transform().localRotation()});
        return at;
    };
    const auto still = flakes();
    // Has to stop the test on failure: the extremes taken next are dereferenced, which needs a
    // list that is not empty.
    ASSERT_EQ(still.size(), 30u + 3u * 2u);
    auto [low, high] =
        std::minmax_element(still.begin(), still.end(), [](auto& a, auto& b) { return a.y < b.y; });
    EXPECT_GT(high->y - low->y, 300.f);  // over the whole area, not gathered at an edge
    // A positive value means no frame is due yet, so a sleeping loop may stay asleep; 0 means
    // there is work now.
    EXPECT_GT(rt_->SecondsUntilWork(), 0);
    // Covers the whole drawn menu and not just the flakes, so any other movement during the five
    // seconds would show as well.
    const auto look = rt_->BuildDrawList().Fingerprint();
    Run("wait 5\n");
    EXPECT_EQ(flakes(), still);
    EXPECT_EQ(rt_->BuildDrawList().Fingerprint(), look);

    rt_->SetReducedMotion(false);
    // Checked before another frame runs: allowing motion must make work due at once, or a sleeping
    // loop would never start the snow again.
    EXPECT_EQ(rt_->SecondsUntilWork(), 0);
    Run("wait 1\n");
    const auto moving = flakes();
    ASSERT_EQ(moving.size(), still.size());
    int moved = 0;
    // Adds 1 for each flake that is now lower. Asking for more than 30 of the 36 leaves room for
    // up to five that do not end lower, such as one put back at the top within the second.
    for (std::size_t i = 0; i < still.size(); ++i) moved += moving[i].y < still[i].y;
    EXPECT_GT(moved, 30);
}

TEST_F(MenuTest, SwipingTheCardsTurnsPagesAndLightsTheirDot) {
    LaunchToMenu(ReturningPlayer());
    auto* list = rt_->FindObjectOfType<SnapScrollRect>();
    auto* dots = rt_->FindObjectOfType<PageDots>();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(list->Index, 0);
    // Gives the index of the one lit dot, or -1 when none or several are lit. If dot 0 stayed on
    // after dot 1 lit up, count would be 2 and the result -1, so a stale dot fails the test.
    auto lit = [&] {
        int on = -1, count = 0;
        for (std::size_t i = 0; i < dots->Dots.size(); ++i)
            if (dots->Dots[i]->color() == dots->ColorOn) {
                on = static_cast<int>(i);
                ++count;
            }
        return count == 1 ? on : -1;
    };
    EXPECT_EQ(lit(), 0);
    // The list's middle, in screen pixels.
    engine::Vec2 mid = list->transform().position().xy();
    // Presses at the middle of the list, moves in six equal steps, releases at the full distance
    // and waits for the page to settle. With dx = -200 the steps end about 33, 67, 100, 133, 167
    // and 200 pixels to the left.
    auto swipe = [&](float dx) {
        std::ostringstream script;
        script << "down " << mid.x << " " << mid.y << "\n";
        for (int i = 1; i <= 6; ++i) script << "move " << mid.x + dx * i / 6 << " " << mid.y << "\n";
        script << "up " << mid.x + dx << " " << mid.y << "\nwait 0.5\n";
        Run(script.str());
    };
    swipe(-200);
    // Index counts down from 0 as the pages advance, so page 1 is Index -1, its dot is number 1
    // and the content sits one page width of 720 to the left.
    EXPECT_EQ(list->Index, -1);
    EXPECT_EQ(lit(), 1);
    EXPECT_EQ(list->content->transform().anchoredPosition().x, -720);
    // Four more swipes from -1 would reach -5, yet -4 is expected: the last one must stop at the
    // final page instead of running past it.
    swipe(-200);
    swipe(-200);
    swipe(-200);
    swipe(-200);
    EXPECT_EQ(list->Index, -4);
    EXPECT_EQ(lit(), 4);
    // A longer swipe the other way still turns a single page, from -4 to -3.
    swipe(300);
    EXPECT_EQ(list->Index, -3);
    EXPECT_EQ(lit(), 3);
}

TEST_F(MenuTest, HomeFromThePauseDialogAndPlayAgainResumeTheGameAsItWas) {
    DataGame d = ReturningPlayer();
    d.HighScore = 90;
    Launch(&d);
    // Three known pieces are dealt and the first is dropped on cell 55, which scores 1. That
    // leaves a board, a score and a partly used tray to compare after the trip through the menu.
    Run("wait 1\noffer 0:0 2:360 1:450\ndrag 0 55\nwait 0.5\n");
    auto before = State();
    ASSERT_EQ(before["score"], 1);

    Run("click ButtonPause\nwait 0.5\n");
    EXPECT_EQ(State()["dialogs"], nlohmann::json::array({"DialogPause"}));
    Run("click ButtonHome\nwait 0.5\n");
    auto menu = State();
    EXPECT_EQ(menu["stage"], "MAIN");
    EXPECT_TRUE(menu["dialogs"].empty());
    EXPECT_NE(menu["banner"], "shown");
    EXPECT_EQ(Menu()->TextHighScore->text, "90");
    // The game was saved as the play stage closed.
    EXPECT_TRUE(Data().PlayData.IsPlay);
    EXPECT_EQ(Data().PlayData.CurrentScore, 1);

    Run("click ButtonSound\nwait 0.1\n");
    // Discards the sounds made up to here, so the next read speaks only for the click on
    // ButtonPlay.
    State();
    Run("click ButtonPlay\nwait 0.1\n");
    EXPECT_TRUE(State()["sounds"].empty());  // the button's click is silent now
    Run("wait 0.9\n");
    auto after = State();
    EXPECT_EQ(after["stage"], "PLAY");
    EXPECT_EQ(after["status"], "PLAY");
    EXPECT_EQ(after["score"], 1);
    EXPECT_EQ(after["board"], before["board"]);
    ASSERT_EQ(after["pieces"].size(), 3u);
    // Compares all three slots, including the one whose piece was already dropped, so a return
    // that dealt a fresh tray would be caught.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(after["pieces"][i]["id"], before["pieces"][i]["id"]);
        EXPECT_EQ(after["pieces"][i]["degree"], before["pieces"][i]["degree"]);
        EXPECT_EQ(after["pieces"][i]["visible"], before["pieces"][i]["visible"]);
    }
    EXPECT_FALSE(after["sound"].get<bool>());
    // Shows that the restored piece can still be played: it adds its three cells without clearing
    // a line, taking the score from 1 to 4.
    Run("drag 1 0\nwait 0.5\n");
    auto played = State();
    EXPECT_EQ(played["score"], 4);
    EXPECT_TRUE(played["sounds"].empty());
}

TEST_F(MenuTest, WithTheSoundOnTheMenuButtonsClick) {
    LaunchToMenu(ReturningPlayer());
    // Opening the menu clicked two buttons already. Without this read their sounds could satisfy
    // the check below even if ButtonRate were silent.
    State();
    Run("click ButtonRate\nwait 0.1\n");
    EXPECT_TRUE(Heard(State(), "Audios/Effect/click_button"));
}

TEST_F(MenuTest, TheButtonsAnswerTapsOnScreen) {
    // Nothing drawn over them catches the finger first: not the flakes, not the card list.
    LaunchToMenu(ReturningPlayer());
    // Works out the centre of the button in its own space, converts it to screen pixels and taps
    // there, so whatever lies on top at that point receives the tap.
    auto tap = [&](engine::Button* b) {
        auto& t = b->transform();
        engine::Vec2 c = t.LocalToWorld().Apply(t.RectMin() + t.Size() * 0.5f);
        std::ostringstream script;
        script << "tap " << c.x << " " << c.y << "\n";
        Run(script.str());
    };
    tap(Menu()->ButtonSound.get());
    EXPECT_FALSE(Data().IsSound);
    tap(Menu()->ButtonRate.get());
    tap(Menu()->ButtonMoregame.get());
    EXPECT_EQ(State()["opened"].size(), 2u);
    tap(Menu()->ButtonPlay.get());
    Run("wait 1\n");
    EXPECT_EQ(State()["stage"], "PLAY");
}

TEST_F(MenuTest, TwoPressesOfPlayOpenThePlayStageOnce) {
    LaunchToMenu(ReturningPlayer());
    // The two presses come with no frame between them, so the second arrives before the stage has
    // had time to change.
    Menu()->ButtonPlay->Press();
    Menu()->ButtonPlay->Press();
    Run("wait 1\n");
    auto s = State();
    EXPECT_EQ(s["stage"], "PLAY");
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_EQ(s["pieces"].size(), 3u);
    // The loading flag must be down again, or the ignored second press would have left the manager
    // stuck in a load.
    EXPECT_FALSE(rt_->Find<ScreenManager>()->isLoadScreen);
}

TEST_F(MenuTest, EscQuitsFromTheMenuAndStillPausesTheGame) {
    LaunchToMenu(ReturningPlayer());
    Run("click ButtonPlay\nwait 1\n");
    Run("key Escape\n");
    Run("wait 0.5\n");
    EXPECT_EQ(State()["dialogs"], nlohmann::json::array({"DialogPause"}));
    EXPECT_FALSE(rt_->quitRequested());
    Run("click ButtonHome\nwait 0.5\n");
    Run("key Escape\n");
    EXPECT_TRUE(rt_->quitRequested());
    // The quit is only requested by the key; the driver reports itself finished after one more
    // frame.
    Run("frames 1\n");
    EXPECT_TRUE(driver_->finished());
}

TEST_F(MenuTest, SnowFallsBehindTheGameOverPanel) {
    LaunchToMenu(ReturningPlayer());
    Run("click ButtonPlay\nwait 1\n" + EndTheGame() + "wait 2.6\n");
    ASSERT_EQ(State()["dialogs"], nlohmann::json::array({"DialogGameOver"}));
    DialogGameOver* dialog = rt_->Find<DialogManager>()->_gameOver.get();
    // Searched from the dialog down, because the menu has snow of its own that must not be picked
    // up here.
    auto* snow = dialog->gameObject()->GetComponentInChildren<SnowBackground>();
    ASSERT_NE(snow, nullptr);
    // Over the backdrop, under the panel.
    EXPECT_GT(snow->gameObject()->GetSiblingIndex(), dialog->BackgroundBlur->gameObject()->GetSiblingIndex());
    EXPECT_LT(snow->gameObject()->GetSiblingIndex(), dialog->Group->GetSiblingIndex());
    auto flakes = [&] {
        int n = 0;
        for (auto& c : snow->gameObject()->children())
            if (c->activeSelf() && c->GetComponent<KetraPool::PoolMember>()) ++n;
        return n;
    };
    // This snow has its own fixed count, 50 against the menu's 36, and it must hold over time too.
    EXPECT_EQ(flakes(), 50);
    Run("wait 20\n");
    EXPECT_EQ(flakes(), 50);
}

TEST_F(MenuTest, FitsATallPhone) {
    DataGame d = ReturningPlayer();
    Launch(&d, 7, 1080, 2340);
    Run("wait 1\n");
    OpenMenu();
    // Top and bottom strips keep to their edges; the card list stays between them.
    auto bottomOf = [&](const char* name) {
        auto& t = rt_->Find(name)->transform();
        return t.LocalToWorld().Apply(t.RectMin()).y;
    };
    // Y grows upwards, so the top edge is RectMin plus the size, while RectMin alone gives the
    // bottom edge.
    auto topOf = [&](const char* name) {
        auto& t = rt_->Find(name)->transform();
        return t.LocalToWorld().Apply(t.RectMin() + t.Size()).y;
    };
    // The lower element's top must stay below the upper element's bottom: the play button under
    // the dots here, then HowToPlay under the best score.
    EXPECT_LT(topOf("ButtonPlay"), bottomOf("Dots"));
    EXPECT_LT(topOf("HowToPlay"), bottomOf("Best"));
    EXPECT_GT(bottomOf("ButtonRate"), 0);
    EXPECT_LT(topOf("ButtonSound"), 2340);
}

}  // namespace
namespace {

// A flake passes under the page dots: they are drawn after it and hide it, lit or not.
TEST_F(MenuTest, TheSnowFallsBehindThePageDots) {
    LaunchToMenu(ReturningPlayer());
    Run("wait 3\n");
    auto* dots = rt_->FindObjectOfType<PageDots>();
    engine::GameObject* snow = rt_->Find("FreezeBackground");
    ASSERT_NE(dots, nullptr);
    ASSERT_NE(snow, nullptr);
    // Climbs from the graphic's object through its parents and is true when it meets the ancestor,
    // or is the ancestor itself. A draw item without a source counts as not under it.
    auto under = [](const engine::Graphic* g, const engine::GameObject* ancestor) {
        for (const engine::GameObject* o = g ? g->gameObject() : nullptr; o; o = o->parent())
            if (o == ancestor) return true;
        return false;
    };
    for (int page = 0; page < SnapScrollRect::PAGES; ++page) {
        SCOPED_TRACE(page);
        const engine::DrawList list = rt_->BuildDrawList();
        // Items are listed in drawing order, so a higher index lies on top. The starting values
        // alone would pass the order check with nothing found, which is why both counts are
        // asserted before it.
        std::size_t lastFlake = 0, firstDot = list.items.size(), flakes = 0, shown = 0;
        for (std::size_t i = 0; i < list.items.size(); ++i) {
            const engine::DrawItem& item = list.items[i];
            if (under(item.source, snow)) lastFlake = i, ++flakes;
            if (under(item.source, dots->gameObject())) {
                firstDot = std::min(firstDot, i);
                ++shown;
                EXPECT_EQ(item.color.a, 1.f) << "a flake would show through the dot";
            }
        }
        ASSERT_EQ(flakes, 30u + 3u * 2u);
        ASSERT_EQ(shown, static_cast<std::size_t>(SnapScrollRect::PAGES));
        EXPECT_LT(lastFlake, firstDot);
        // Turns to the next page for the next pass, so each dot gets its turn as the lit one;
        // Index is negative, hence page 0 leads to -1.
        rt_->FindObjectOfType<SnapScrollRect>()->SetIndex(-(page + 1));
        Run("frames 1\n");
    }
}

}  // namespace
