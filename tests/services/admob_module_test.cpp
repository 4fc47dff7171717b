// The adapter and the facade over a network the test drives: which ad objects exist, what the
// handlers do, and when the callback of a closed interstitial runs.
#include "services/admob_module.h"

#include <gtest/gtest.h>

#include "../support/frames.h"
#include "engine/runtime.h"
#include "engine/views.h"
#include "fake_ads.h"
#include "services/ad_button.h"
#include "services/ads_controller.h"
#include "sdk/services.h"
#include "shell/game_controller.h"

namespace {

using testsupport::Frames;
using testsupport::kFrame;

// Each test starts with the facade, AdsController, and its adapter, AdmobModule, already awake and
// one frame old, over a fake network that records calls and keeps every ad object it created.
// Tests act through ads or module and check what reached net.
class AdmobModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        net = std::make_shared<fake::Network>();
        sdk::Services s;
        // The lookup finds nothing for any name, so the three ids come from the overrides below.
        // They are set and installed before a component exists, because the module initialises
        // with them during SetUp.
        s.settings =
            std::make_shared<sdk::Settings>([](const char*) -> const char* { return nullptr; });
        s.settings->Override(sdk::setting::ADS_APP_ID, "app-under-test");
        s.settings->Override(sdk::setting::ADS_INTERSTITIAL_ID, "inter-under-test");
        s.settings->Override(sdk::setting::ADS_BANNER_ID, "banner-under-test");
        s.ads = net;
        sdk::Install(rt, s);
        engine::GameObject* obj = rt.CreateObject("AdsController");
        ads = obj->AddComponent<AdsController>();
        module = obj->AddChild("AdmobModule")->AddComponent<AdmobModule>();
        ads->AdmobModule = module;
        rt.Frame(kFrame);
    }
    // The newest interstitial, so the result changes whenever a replacement is created. Tests that
    // need the same object later keep the shared pointer from net->interstitials.back() instead.
    fake::Interstitial& Current() { return *net->interstitials.back(); }
    // Plays the network's part. For "loaded" the flag is set before the event, so a handler that
    // asks the object finds it ready. Any other word than these two does nothing, without an
    // error.
    static void Raise(fake::Interstitial& i, const char* what) {
        if (std::string(what) == "loaded") {
            i.loaded = true;
            i.OnAdLoaded.Raise(i, {});
        } else if (std::string(what) == "closed") {
            i.OnAdClosed.Raise(i, {});
        }
    }

    // Owns the objects behind the raw pointers ads and module, which are valid only as long as it
    // lives.
    engine::Runtime rt;
    std::shared_ptr<fake::Network> net;
    AdsController* ads = nullptr;
    AdmobModule* module = nullptr;
};

}  // namespace

TEST_F(AdmobModuleTest, CreationInitialisesWithTheConfiguredIdsAndLoadsAnInterstitial) {
    // Comparing the whole list fixes the order and also proves that nothing else was asked for, a
    // banner for instance.
    ASSERT_EQ(net->calls, (std::vector<std::string>{"init app-under-test", "ios pause on",
                                                    "interstitial inter-under-test"}));
    fake::Interstitial& i = Current();
    EXPECT_EQ(i.loads, 1);
    // Exactly one handler for each event: with a second subscription, one close would be handled
    // twice.
    for (std::size_t n : {i.OnAdLoaded.size(), i.OnAdFailedToLoad.size(), i.OnAdOpening.size(),
                          i.OnAdClosed.size(), i.OnAdLeavingApplication.size()})
        EXPECT_EQ(n, 1u);
    EXPECT_FALSE(ads->IsInterReady());
    EXPECT_FALSE(ads->IsShowInter);
}

TEST_F(AdmobModuleTest, AdMomentsWhileLoadingReplaceTheInterstitialAndShowNothing) {
    auto first = net->interstitials.back();
    ads->ShowInterstitial();
    ads->ShowInterstitial();
    // One interstitial from SetUp and one for each of the two calls.
    ASSERT_EQ(net->interstitials.size(), 3u);
    for (auto& i : net->interstitials) {
        EXPECT_EQ(i->loads, 1);
        EXPECT_EQ(i->shows, 0);
    }
    EXPECT_FALSE(ads->IsShowInter);
    // The dropped object's late load changes nothing: the current one is still not ready.
    Raise(*first, "loaded");
    EXPECT_FALSE(ads->IsInterReady());
    // Readiness is read from the newest object alone, so this call again shows nothing and creates
    // the fourth, although the first is loaded by now.
    ads->ShowInterstitial();
    EXPECT_EQ(first->shows, 0);
    EXPECT_EQ(net->interstitials.size(), 4u);
}

TEST_F(AdmobModuleTest, ALoadedInterstitialIsShownOnceAndItsCloseRequestsTheNext) {
    Raise(Current(), "loaded");
    // Kept because the close below appends a new interstitial, after which back() is another
    // object.
    auto shown = net->interstitials.back();
    ads->ShowInterstitial();
    EXPECT_EQ(shown->shows, 1);
    EXPECT_TRUE(ads->IsShowInter);
    // Showing creates nothing; the replacement comes with the close, which takes the count from 1
    // to 2.
    EXPECT_EQ(net->interstitials.size(), 1u);
    Raise(*shown, "closed");
    ASSERT_EQ(net->interstitials.size(), 2u);
    EXPECT_EQ(Current().loads, 1);
    EXPECT_EQ(Current().unit, "inter-under-test");
}

TEST_F(AdmobModuleTest, TheCallbackRunsExactlyOneFrameAfterTheClose) {
    Raise(Current(), "loaded");
    auto shown = net->interstitials.back();
    std::vector<std::uint64_t> ranAt;
    module->ShowInterstitial([&] { ranAt.push_back(rt.frameCount()); });
    // Frames passing while the ad is open must not run the callback; it waits for the close.
    rt.Frame(kFrame);
    rt.Frame(kFrame);
    EXPECT_TRUE(ranAt.empty());
    // The SDK raises its events between frames, through the runtime's queue.
    rt.Post([shown] { Raise(*shown, "closed"); });
    // The posted close runs inside the next frame. With a count of 3 here, the close falls in
    // frame 4 and the callback in frame 5.
    std::uint64_t closedIn = rt.frameCount() + 1;
    rt.Frame(kFrame);
    EXPECT_TRUE(ranAt.empty());
    Frames(rt, 3);
    // The frames run beyond the expected one would reveal a second run, as an extra entry in the
    // list.
    EXPECT_EQ(ranAt, (std::vector<std::uint64_t>{closedIn + 1}));
}

TEST_F(AdmobModuleTest, AnAdMomentWithoutALoadedAdDropsTheCallback) {
    int ran = 0;
    module->ShowInterstitial([&] { ++ran; });
    Raise(Current(), "loaded");
    auto shown = net->interstitials.back();
    // Had the first callback been kept, it would run when this ad closes. A null callback is
    // accepted and simply leaves nothing to run.
    module->ShowInterstitial(nullptr);
    Raise(*shown, "closed");
    Frames(rt, 3);
    EXPECT_EQ(ran, 0);
}

TEST_F(AdmobModuleTest, LoadBannerDestroysTheOldViewBeforeCreatingTheNew) {
    ads->RequestBanner();
    ASSERT_EQ(net->banners.size(), 1u);
    EXPECT_EQ(net->banners[0]->unit, "banner-under-test");
    EXPECT_EQ(net->banners[0]->size.width, sdk::AdSize::kFullWidth);
    EXPECT_EQ(net->banners[0]->loads, 1);
    // Clears the first request's calls, so the comparison below sees the second request alone.
    net->calls.clear();
    ads->RequestBanner();
    EXPECT_EQ(net->calls, (std::vector<std::string>{"destroy banner 0", "create banner 1"}));
    EXPECT_EQ(net->liveBanners(), 1);
    ads->RequestBanner();
    EXPECT_EQ(net->liveBanners(), 1);
    // The fake keeps destroyed views in its list: three were created, one is live.
    EXPECT_EQ(net->banners.size(), 3u);
}

TEST_F(AdmobModuleTest, IsLoadBannerStaysTrueAfterALaterFailedLoad) {
    EXPECT_FALSE(ads->IsLoadBanner());
    ads->RequestBanner();
    auto& b0 = *net->banners[0];
    b0.OnAdFailedToLoad.Raise(b0, {"no fill"});
    // A failure before any successful load leaves the flag false.
    EXPECT_FALSE(ads->IsLoadBanner());
    b0.OnAdLoaded.Raise(b0, {});
    EXPECT_TRUE(ads->IsLoadBanner());
    ads->RequestBanner();
    auto& b1 = *net->banners[1];
    b1.OnAdFailedToLoad.Raise(b1, {"no fill"});
    // The flag tells that some banner has loaded once, not that the current view has one: the
    // second view only ever failed.
    EXPECT_TRUE(ads->IsLoadBanner());
}

TEST_F(AdmobModuleTest, SetBannerShowActsOnTheViewOnly) {
    ads->SetBannerShow(false);  // no view yet: nothing
    EXPECT_TRUE(net->banners.empty());
    ads->RequestBanner();
    ads->SetBannerShow(false);
    EXPECT_FALSE(net->banners[0]->shown);
    ads->SetBannerShow(true);
    EXPECT_TRUE(net->banners[0]->shown);
    // The module's own pair has the same effect as the facade's SetBannerShow, on the same view.
    module->HideBanner();
    EXPECT_FALSE(net->banners[0]->shown);
    module->ShowBanner();
    EXPECT_TRUE(net->banners[0]->shown);
}

TEST_F(AdmobModuleTest, NoRewardedVideoIsEverReady) {
    EXPECT_FALSE(ads->IsRewardReady());
    EXPECT_FALSE(module->IsRewardReady());
    int ran = 0;
    module->ShowReward([&] { ++ran; });
    module->LoadReward();
    // Asking for a reward leaves the module waiting for good, and the callback is never run. The
    // frame that follows gives a deferred call the chance to show itself.
    EXPECT_TRUE(module->IsWaiting());
    rt.Frame(kFrame);
    EXPECT_EQ(ran, 0);
}

TEST_F(AdmobModuleTest, AdButtonSpinsAndStaysDisabledWithoutARewardedVideo) {
    engine::GameObject* obj = rt.CreateObject("WatchAds");
    auto* button = obj->AddComponent<engine::Button>();
    auto* load = obj->AddChild("Load")->AddComponent<engine::Image>();
    auto* icon = obj->AddChild("Icon")->AddComponent<engine::Image>();
    {
        // The three references are assigned while the guard is alive, before the first frame in
        // which the button uses them.
        engine::Runtime::AwakeGuard guard(rt);
        auto* ab = obj->AddComponent<AdButton>();
        ab->Button = button;
        ab->Load = load;
        ab->Icon = icon;
    }
    // The registry is the one way to the facade: it registered itself as it woke.
    ASSERT_EQ(rt.Find<AdsController>(), ads);
    float previous = load->transform().localRotation();
    // Thirty frames are a quarter turn, from 0 to about -90 degrees. The angle never wraps on the
    // way, so a strict decrease can be checked in every frame.
    for (int i = 0; i < 30; ++i) {
        rt.Frame(kFrame);
        EXPECT_TRUE(load->gameObject()->activeSelf());
        EXPECT_FALSE(icon->gameObject()->activeSelf());
        EXPECT_FALSE(button->interactable);
        float now = load->transform().localRotation();
        EXPECT_LT(now, previous);  // clockwise, steadily
        previous = now;
    }
    // A quarter of the 2 s turn.
    EXPECT_NEAR(load->transform().localRotation(), -90, 1);
}
