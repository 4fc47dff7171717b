// The house-ad network: when loads fill, what an interstitial does to the screen and the pointer,
// and how big the banner is.
#include "sdk/house_ad_network.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../support/frames.h"
#include "engine/events.h"
#include "engine/runtime.h"
#include "engine/views.h"
#include "layouts/build_helpers.h"
#include "layouts/layouts.h"
#include "sdk/house_ad_views.h"

namespace {

using testsupport::Frames;
using testsupport::kFrame;

class HouseAds : public ::testing::Test {
  protected:
    void Start(int w = 720, int h = 1280) {
        rt = std::make_unique<engine::Runtime>(w, h);
        rt->resources().AddSearchRoot(PLENOR_ASSET_DIR);
        layouts::RegisterHouseAdTemplates(*rt);
        settings =
            std::make_shared<sdk::Settings>([](const char*) -> const char* { return nullptr; });
        net = std::make_shared<sdk::HouseAdNetwork>(*rt, settings);
        sdk::Services s;
        s.settings = settings;
        s.ads = net;
        s.listeners = {net};
        sdk::Install(*rt, s);
        net->Initialize("app");
    }
    void SetUp() override { Start(); }

    struct Watch {
        std::vector<std::string> events;
        std::vector<std::uint64_t> frames;
    };
    std::shared_ptr<sdk::InterstitialAd> Interstitial(Watch& w) {
        auto ad = net->CreateInterstitial("unit");
        auto note = [this, &w](const char* what) {
            return [this, &w, what](sdk::InterstitialAd&, const auto&) {
                w.events.push_back(what);
                w.frames.push_back(rt->frameCount());
            };
        };
        ad->OnAdLoaded += note("loaded");
        ad->OnAdFailedToLoad += note("failed");
        ad->OnAdOpening += note("opening");
        ad->OnAdClosed += note("closed");
        ad->LoadAd({});
        return ad;
    }
    void Tap(engine::Vec2 p) {
        rt->PointerDown(p);
        Frames(*rt, 1);
        rt->PointerUp(p);
        Frames(*rt, 1);
    }
    sdk::HouseInterstitialView* View() {
        for (auto* v : rt->FindObjectsOfType<sdk::HouseInterstitialView>())
            if (!v->gameObject()->destroyed()) return v;
        return nullptr;
    }

    std::unique_ptr<engine::Runtime> rt;
    std::shared_ptr<sdk::Settings> settings;
    std::shared_ptr<sdk::HouseAdNetwork> net;
};

}  // namespace

TEST_F(HouseAds, ALoadEndsAfterTheLatencyWithTheFill) {
    struct Case {
        double latency, fill;
        bool enabled;
        const char* outcome;
    };
    for (const Case& c : {Case{0, 100, true, "loaded"}, Case{0.5, 100, true, "loaded"},
                          Case{1, 100, true, "loaded"}, Case{2.5, 0, true, "failed"},
                          Case{1, 100, false, "failed"}}) {
        Start();
        settings->Override(sdk::setting::ADS_LATENCY, c.latency);
        settings->Override(sdk::setting::ADS_FILL, c.fill);
        settings->Override(sdk::setting::ADS_ENABLED, c.enabled);
        Watch w;
        auto ad = Interstitial(w);
        Frames(*rt, 200);
        ASSERT_EQ(w.events, std::vector<std::string>{c.outcome}) << c.latency;
        // Settled in the first frame at the latency; raised between that frame and the next.
        auto due = static_cast<std::uint64_t>(std::max(1.0, std::ceil(c.latency * 60 - 1e-6)));
        EXPECT_EQ(w.frames[0], due + 1) << c.latency;
        EXPECT_EQ(ad->IsLoaded(), std::string(c.outcome) == "loaded");
    }
}

TEST_F(HouseAds, SettingsChangedBeforeTheFirstFrameGovernTheLoad) {
    Watch early, late;
    auto a = Interstitial(early);
    settings->Override(sdk::setting::ADS_LATENCY, 3);  // before any frame: applies to `a`
    Frames(*rt, 1);
    auto b = Interstitial(late);
    Frames(*rt, 1);
    settings->Override(sdk::setting::ADS_LATENCY, 0);  // `b` was settled with 3 s already
    Frames(*rt, 185);
    ASSERT_EQ(early.frames.size(), 1u);
    ASSERT_EQ(late.frames.size(), 1u);
    EXPECT_EQ(early.frames[0], 181u);
    EXPECT_EQ(late.frames[0], 182u);
}

TEST_F(HouseAds, PartialFillFillsAboutThatShare) {
    settings->Override(sdk::setting::ADS_LATENCY, 0);
    settings->Override(sdk::setting::ADS_FILL, 25);
    std::vector<std::shared_ptr<sdk::InterstitialAd>> ads;
    std::vector<Watch> watches(400);
    for (auto& w : watches) ads.push_back(Interstitial(w));
    Frames(*rt, 3);
    int filled = 0;
    for (auto& a : ads) filled += a->IsLoaded();
    EXPECT_GT(filled, 60);
    EXPECT_LT(filled, 140);
}

TEST_F(HouseAds, ADroppedAdRaisesNothing) {
    Watch w;
    auto ad = Interstitial(w);
    ad.reset();
    Frames(*rt, 120);
    EXPECT_TRUE(w.events.empty());
    auto kept = Interstitial(w);
    kept->Destroy();
    Frames(*rt, 120);
    EXPECT_TRUE(w.events.empty());
}

TEST_F(HouseAds, AnInterstitialCoversEverythingAndTakesEveryTapUntilClosed) {
    // The game below: a full-screen button on the root's canvas, above the stages.
    engine::GameObject* game = layouts::TopCanvas(*rt, "GameController", 10);
    engine::GameObject* under = layouts::Fill(game, "Under");
    layouts::AddImage(under, "Images/UI/white", engine::Color::White(), true);
    int taps = 0;
    under->AddComponent<engine::Button>()->AddListener([&] { ++taps; });

    Watch w;
    auto ad = Interstitial(w);
    Frames(*rt, 62);
    ASSERT_TRUE(ad->IsLoaded());
    ad->Show();
    EXPECT_FALSE(ad->IsLoaded());
    ad->Show();  // shown once only
    Frames(*rt, 1);
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(rt->FindObjectsOfType<sdk::HouseInterstitialView>().size(), 1u);

    engine::Vec2 centre{360, 640};
    Tap(centre);
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(View()->closeShown());
    engine::GameObject* close = View()->CloseButton->gameObject();
    engine::Vec2 closeAt = close->transform().position().xy();
    Tap(closeAt);  // not there yet: the backdrop takes it
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(w.events, (std::vector<std::string>{"loaded", "opening"}));

    Frames(*rt, 120);
    ASSERT_TRUE(View()->closeShown());
    EXPECT_EQ(rt->events().Raycast(closeAt), close);
    Tap(closeAt);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(w.events, (std::vector<std::string>{"loaded", "opening", "closed"}));
    EXPECT_EQ(View(), nullptr);
    Tap(centre);
    EXPECT_EQ(taps, 1);
}

TEST_F(HouseAds, TheCloseButtonAppearsAfterTwoSeconds) {
    settings->Override(sdk::setting::ADS_LATENCY, 0);
    Watch w;
    auto ad = Interstitial(w);
    Frames(*rt, 2);
    ad->Show();
    double shownAt = rt->time();
    // Far past the delay, so a close button that never comes fails instead of hanging.
    for (int i = 0; i < 600 && View() && !View()->closeShown(); ++i) Frames(*rt, 1);
    ASSERT_NE(View(), nullptr) << "the ad went before its close button showed";
    ASSERT_TRUE(View()->closeShown()) << "no close button after 600 frames";
    EXPECT_NEAR(rt->time() - shownAt, sdk::HouseInterstitialView::CLOSE_DELAY, 1.5 * kFrame);
}

TEST_F(HouseAds, BannerHeightComesFromTheScreenWidth) {
    struct Case {
        int w, h, pixels;
        float units;
    };
    for (const Case& c :
         {Case{720, 1280, 100, 100}, Case{1080, 2340, 150, 100}, Case{1440, 2560, 200, 100},
          Case{450, 800, 50, 80}, Case{1900, 3000, 240, 90.9f}, Case{1280, 720, 144, 81}}) {
        Start(c.w, c.h);
        sdk::AdSize size =
            net->CurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(sdk::AdSize::kFullWidth);
        EXPECT_EQ(size.width, c.w);
        EXPECT_EQ(size.height, c.pixels) << c.w << "x" << c.h;
        auto banner = net->CreateBanner("b", size, sdk::AdPosition::Bottom);
        auto* view = rt->FindObjectOfType<sdk::HouseBannerView>(true);
        ASSERT_NE(view, nullptr);
        EXPECT_NEAR(view->Strip->transform().Size().y, c.units, 0.1f) << c.w;
        banner->Destroy();
    }
}

TEST_F(HouseAds, ABannerShowsWhenItLoadsUnlessHidden) {
    auto size =
        net->CurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(sdk::AdSize::kFullWidth);
    auto banner = net->CreateBanner("b", size, sdk::AdPosition::Bottom);
    int loaded = 0;
    banner->OnAdLoaded += [&](sdk::BannerView&, const sdk::AdEventArgs&) { ++loaded; };
    auto* view = rt->FindObjectOfType<sdk::HouseBannerView>(true);
    banner->LoadAd({});
    Frames(*rt, 30);
    EXPECT_FALSE(view->gameObject()->activeSelf());  // nothing on screen while it loads
    Frames(*rt, 40);
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(view->gameObject()->activeSelf());
    // The strip sits on the bottom edge, across the whole width.
    auto& strip = view->Strip->transform();
    engine::Vec3 bottomLeft = strip.LocalToWorld().Apply(strip.RectMin());
    EXPECT_NEAR(bottomLeft.x, 0, 0.5f);
    EXPECT_NEAR(bottomLeft.y, 0, 0.5f);
    banner->Hide();
    EXPECT_FALSE(view->gameObject()->activeSelf());
    banner->Show();
    EXPECT_TRUE(view->gameObject()->activeSelf());

    auto hidden = net->CreateBanner("b", size, sdk::AdPosition::Bottom);
    hidden->Hide();
    hidden->LoadAd({});
    Frames(*rt, 70);
    int onScreen = 0;
    for (auto* v : rt->FindObjectsOfType<sdk::HouseBannerView>())
        onScreen += !v->gameObject()->destroyed();
    EXPECT_EQ(onScreen, 1);

    banner->Destroy();
    hidden->Destroy();
    Frames(*rt, 1);
    EXPECT_EQ(rt->FindObjectOfType<sdk::HouseBannerView>(true), nullptr);
}
