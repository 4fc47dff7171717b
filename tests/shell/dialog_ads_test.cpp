// When the dialogs offer an interstitial, seen through a counting stand-in for the ad facade.
#include <limits>

#include "../scenarios/game_fixture.h"
#include "services/ads_controller.h"
#include "shell/dialog_manager.h"

namespace {
class CountingAds : public AdsController {
    ENGINE_COMPONENT(CountingAds)
public:
    int interstitials = 0;
    void ShowInterstitial() override { ++interstitials; }
};
}  // namespace

class DialogAds : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        LaunchReturning();
        ads_ = rt_->Find("AdsController")->AddComponent<CountingAds>();
        ASSERT_EQ(rt_->Find<AdsController>(), ads_);
    }
    CountingAds* ads_ = nullptr;
};

TEST_F(DialogAds, PauseOffersTheInterstitialOnOpeningOrOnReplayDependingOnTheSwitch) {
    struct Case {
        bool showAdClickPause;
        int perOpening, onReplay;
    };
    for (Case c : {Case{true, 1, 0}, Case{false, 0, 1}}) {
        SCOPED_TRACE(c.showAdClickPause);
        LaunchReturning();
        ads_ = rt_->Find("AdsController")->AddComponent<CountingAds>();
        ASSERT_EQ(rt_->Find<AdsController>(), ads_);
        Data().GameConfig.ShowAdClickPause = c.showAdClickPause;
        Run("click ButtonPause\nwait 0.5\n");
        EXPECT_EQ(ads_->interstitials, c.perOpening);
        Run("click ButtonResume\nwait 0.5\nclick ButtonPause\nwait 0.5\n");
        EXPECT_EQ(ads_->interstitials, 2 * c.perOpening);  // resuming offers none
        Run("click ButtonReplay\nwait 0.5\n");
        EXPECT_EQ(ads_->interstitials, 2 * c.perOpening + c.onReplay);
    }
}

TEST_F(DialogAds, GameOverOffersTheInterstitialOnceTheBackdropHasFadedIn) {
    Run(EndTheGame());
    auto& dialogs = *rt_->Find<DialogManager>();
    for (int i = 0; i < 200 && dialogs.GetNumberActiveDialog() == 0; ++i) Run("frames 1\n");
    ASSERT_EQ(dialogs.GetNumberActiveDialog(), 1);
    // The fade takes its first step in the frame that shows the dialog: 18 steps make 0.3 s.
    Run("frames 16\n");
    EXPECT_EQ(ads_->interstitials, 0);
    Run("frames 1\n");
    EXPECT_EQ(ads_->interstitials, 1);
    Run("click ButtonPlay\nwait 3\n");
    EXPECT_EQ(ads_->interstitials, 1);  // a new game offers none
}

TEST_F(DialogAds, AGameOverDialogLeftWithinItsOpeningOffersNothing) {
    Run(EndTheGame());
    Run("wait 2.5\nclick ButtonPlay\nwait 1\n");
    EXPECT_EQ(ads_->interstitials, 0);
    EXPECT_EQ(State()["status"], "PLAY");
}

TEST_F(DialogAds, ASecondShowWithinTheOpeningReplacesTheFirstFade) {
    DialogGameOver* dialog = rt_->Find<DialogManager>()->DialogGameOver();
    dialog->Show(5, 9);
    Run("frames 10\n");
    dialog->Show(5, 9);
    Run("wait 1\n");
    EXPECT_EQ(ads_->interstitials, 1);  // only the fade that ran to its end offers one
    EXPECT_EQ(Data().NumPlay, 2);       // every Show counts a game
}

TEST_F(DialogAds, TheGameCountSaturatesInsteadOfOverflowing) {
    Data().NumPlay = std::numeric_limits<int>::max();
    rt_->Find<DialogManager>()->DialogGameOver()->Show(1, 1);
    EXPECT_EQ(Data().NumPlay, std::numeric_limits<int>::max());
}
