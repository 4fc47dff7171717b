// Ads and analytics through the real layouts: the banner under the tray, interstitials at the
// ad moments, the network's latency and fill from the driver, and the events each moment logs.
#include <algorithm>

#include "game_fixture.h"
#include "services/ads_controller.h"
#include "sdk/house_ad_network.h"
#include "sdk/house_ad_views.h"
#include "sdk/local_analytics.h"
#include "shell/dialog_manager.h"

namespace {

// Copies the snapshot's event entries, each a string of the form "stream:name". An entry that
// isn't a JSON string makes the conversion throw and fails the test.
std::vector<std::string> Events(const nlohmann::json& s) {
    std::vector<std::string> out;
    for (auto& e : s["events"]) out.push_back(e);
    return out;
}

bool Has(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Lowest and highest screen y of a view's rectangle.
std::pair<float, float> Span(engine::GameObject* o) {
    auto& t = o->transform();
    engine::Vec2 min = t.RectMin(), size = t.Size();
    // The bounds start inverted, so the first corner replaces both.
    float lo = 1e9f, hi = -1e9f;
    // All four corners go through the transform, because under a rotation any of them can end up
    // lowest or highest.
    for (engine::Vec2 c : {min, min + size, engine::Vec2{min.x, min.y + size.y},
                           engine::Vec2{min.x + size.x, min.y}}) {
        float y = t.LocalToWorld().Apply(c).y;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    return {lo, hi};
}

}  // namespace

class AdsScenario : public GameFixture {
protected:
    // Parses a log file with one JSON document per line. A blank or cut-off line makes parse
    // throw, and no data gives an empty vector, so tests that index the result check its size
    // first.
    std::vector<nlohmann::json> FileLines(const std::string& name) {
        std::vector<nlohmann::json> out;
        auto r = rt_->files().Read(name, 4 << 20);
        std::istringstream in(r.data);
        for (std::string l; std::getline(in, l);) out.push_back(nlohmann::json::parse(l));
        return out;
    }
    // The single frame after the resume lets its effects run before the next State() looks for
    // them.
    void Resume() { Run("pause\nresume\nframes 1\n"); }
    // Looks the controller up on each call instead of keeping it, so a test that launches twice
    // asks the current runtime.
    AdsController& Ads() { return *rt_->Find<AdsController>(); }
};

TEST_F(AdsScenario, TheBannerLoadsUnderTheTrayWithoutTouchingIt) {
    // Three of the sizes are 9:16 at different resolutions (720/1280 = 1080/1920 = 450/800 =
    // 0.5625); 1080x2340 is narrower, about 0.46, so the layout is also checked on a tall screen.
    for (auto [w, h] : {std::pair{720, 1280}, std::pair{1080, 2340}, std::pair{1080, 1920},
                        std::pair{450, 800}}) {
        DataGame d = ReturningPlayer();
        Launch(&d, 7, w, h);
        Run("wait 0.6\n");
        EXPECT_EQ(State()["banner"], "hidden") << w << "x" << h;  // asked for, still loading
        // With the 0.6 s above this makes 1.6 s, past the default one-second load. The offer fixes
        // the three tray pieces, so the clearance below doesn't depend on random ones.
        Run("wait 1\noffer 4:90 6:0 4:90\n");
        ASSERT_EQ(State()["banner"], "shown") << w << "x" << h;
        auto* banner = rt_->FindObjectOfType<sdk::HouseBannerView>();
        ASSERT_NE(banner, nullptr);
        float bannerTop = Span(banner->Strip.get()).second;
        // World y grows upward from the bottom edge, so a lowest point near 0 means the strip sits
        // on the bottom of the screen.
        EXPECT_NEAR(Span(banner->Strip.get()).first, 0, 0.5f);
        EXPECT_LE(bannerTop, Span(Play()->TempBlockParent.get()).first) << w << "x" << h;
        // The tray's own rectangle may meet the banner's top edge, but each cell must lie strictly
        // above it, since a piece can reach outside its parent's rectangle.
        for (auto& piece : Play()->TempBlocks)
            for (auto& cell : piece->Blocks)
                EXPECT_LT(bannerTop, Span(cell->gameObject()).first) << w << "x" << h;
    }
}

TEST_F(AdsScenario, TheTutorialRequestsTheBannerWhenItEnds) {
    Launch();
    Run("wait 1\ndrag 0 37\nwait 1.2\n");
    auto s = State();
    EXPECT_EQ(s["banner"], "none");
    // Events are gathered from all three snapshots, so the count at the end covers the whole
    // stretch and would catch a second Finish_tutorial logged after the first.
    auto events = Events(s);
    Run("drag 0 44\n");
    s = State();
    EXPECT_FALSE(s["tutorial"].get<bool>());
    // The state went from "none" to "hidden": the banner has now been requested but is still
    // loading. The 1.1 s wait below outlasts the default second.
    EXPECT_EQ(s["banner"], "hidden");
    for (auto& e : Events(s)) events.push_back(e);
    Run("wait 1.1\n");
    s = State();
    EXPECT_EQ(s["banner"], "shown");
    for (auto& e : Events(s)) events.push_back(e);
    EXPECT_EQ(std::count(events.begin(), events.end(), "analytics:Finish_tutorial"), 1);
    EXPECT_TRUE(Has(events, "appevents:Finish_tutorial"));
}

TEST_F(AdsScenario, AResumeShowsAnInterstitialThatTakesEveryTapUntilClosed) {
    LaunchReturning();
    Run("wait 0.5\n");  // the first interstitial has loaded
    State();
    Resume();
    auto s = State();
    ASSERT_TRUE(s["interstitial"].get<bool>());
    EXPECT_TRUE(Ads().IsShowInter);
    auto events = Events(s);
    auto at = std::find(events.begin(), events.end(), "analytics:Watch_ads");
    ASSERT_NE(at, events.end());
    // Comparing the whole tail, not single entries, pins the order of the three events and shows
    // that nothing was logged after them.
    EXPECT_EQ(std::vector<std::string>(at, events.end()),
              (std::vector<std::string>{"analytics:Watch_ads", "appevents:Watch_ads_interstitial",
                                        "appevents:Watch_ads"}));

    // Under the ad the game hears nothing: a drag moves no piece, a tap on pause opens nothing.
    Run("offer 0:0\ndrag 0 44\ntap 650 1105\n");
    s = State();
    EXPECT_TRUE(Filled(s).empty());
    EXPECT_TRUE(s["pieces"][0]["visible"].get<bool>());
    EXPECT_TRUE(s["dialogs"].empty());
    EXPECT_TRUE(s["interstitial"].get<bool>());
    EXPECT_THROW(driver_->Execute("click AdClose"), platform::DriverError);  // not yet shown
    Run("wait 2\nclick AdClose\n");
    EXPECT_FALSE(State()["interstitial"].get<bool>());
    // The same drag that did nothing under the ad now fills cell 44, so it was the ad that blocked
    // it and not a bad move.
    Run("drag 0 44\n");
    EXPECT_EQ(Filled(State()), std::vector<int>{44});
}

TEST_F(AdsScenario, TheResumeAfterAnAdShowsNoneAndALaterOneShowsOne) {
    LaunchReturning();
    Run("wait 0.5\n");
    Resume();
    ASSERT_TRUE(State()["interstitial"].get<bool>());
    // The 1.5 s after closing exceeds the default load time, so the missing ad at the next resume
    // comes from the flag and not from an ad still loading.
    Run("wait 2\nclick AdClose\nwait 1.5\n");
    Resume();
    EXPECT_FALSE(State()["interstitial"].get<bool>());
    EXPECT_FALSE(Ads().IsShowInter);
    // No wait comes before this resume: the previous one only cleared the flag, and the loaded ad
    // was still there to show.
    Resume();
    EXPECT_TRUE(State()["interstitial"].get<bool>());
}

TEST_F(AdsScenario, LatencyGivenBeforeTheFirstFramesGovernsTheFirstInterstitial) {
    DataGame d = ReturningPlayer();
    Launch(&d);
    Run("ads latency 4\nwait 3\n");
    Resume();
    // Not loaded at the ad moment: it asks for a new one and shows nothing.
    EXPECT_FALSE(State()["interstitial"].get<bool>());
    // About six seconds have now passed, more than the first request's four. Still having no ad
    // shows that the request made at three seconds took the first one's place.
    Run("wait 3\n");
    Resume();
    EXPECT_FALSE(State()["interstitial"].get<bool>());  // the new one takes 4 s too
    // A full latency after the second resume, so an ad is ready even if that resume asked yet
    // again.
    Run("wait 4\n");
    Resume();
    EXPECT_TRUE(State()["interstitial"].get<bool>());

    // Given after the first frame, the first request keeps the default second.
    Launch(&d);
    // Two seconds lies between the default one and the new four, so an ad at this point can only
    // come from a request made with the old latency.
    Run("frames 1\nads latency 4\nwait 2\n");
    Resume();
    EXPECT_TRUE(State()["interstitial"].get<bool>());
}

TEST_F(AdsScenario, WithoutFillNothingShowsAndNoViewIsLogged) {
    DataGame d = ReturningPlayer();
    Launch(&d);
    Run("ads fill off\nwait 3\n");
    Resume();
    auto s = State();
    EXPECT_FALSE(s["interstitial"].get<bool>());
    EXPECT_EQ(s["banner"], "hidden");  // the banner view exists but never loaded
    EXPECT_FALSE(Has(Events(s), "analytics:Watch_ads"));
    EXPECT_FALSE(Ads().IsLoadBanner());
    // Turning fill on loads nothing by itself. The resume below makes the request, and the 1.1 s
    // after it covers the default second.
    Run("ads fill on\nwait 0.1\n");
    Resume();  // asks again, now with fill
    EXPECT_FALSE(State()["interstitial"].get<bool>());
    Run("wait 1.1\n");
    Resume();
    EXPECT_TRUE(State()["interstitial"].get<bool>());
}

TEST_F(AdsScenario, AdsSwitchedOffInTheSettingsNeverLoad) {
    ::setenv("PLENOR_ADS_ENABLED", "false", 1);
    LaunchReturning();
    ::unsetenv("PLENOR_ADS_ENABLED");
    Run("wait 2\n");
    Resume();
    auto s = State();
    EXPECT_FALSE(s["interstitial"].get<bool>());
    EXPECT_EQ(s["banner"], "hidden");
    // With fill on, one resume to ask, two seconds to load and another resume to show would be
    // enough if ads were enabled, so the setting alone keeps them away.
    Run("ads fill on\n");
    Resume();
    Run("wait 2\n");
    Resume();
    EXPECT_FALSE(State()["interstitial"].get<bool>());
}

TEST_F(AdsScenario, TheAdsCommandChecksItsArguments) {
    LaunchReturning();
    // The cases cover a wrong word, a negative number, a non-number, a missing subcommand, a
    // missing value and an unknown subcommand.
    for (const char* bad : {"ads fill maybe", "ads latency -1", "ads latency soon", "ads",
                            "ads fill", "ads volume 3"}) {
        std::istringstream in(std::string(bad) + "\n");
        std::ostringstream err;
        EXPECT_EQ(driver_->Run(in, err), 2) << bad;
        EXPECT_NE(err.str().find("error: line 1:"), std::string::npos) << bad;
    }
}

TEST_F(AdsScenario, EventsLandInBothFilesWithObjectParametersAndNumbers) {
    LaunchReturning();
    auto events = FileLines(sdk::LocalAnalytics::kFile);
    auto app = FileLines(sdk::LocalAppEvents::kFile);
    ASSERT_GE(events.size(), 2u);
    // The parameters travel as the JSON text of an object, which a column store takes.
    auto params = [](const nlohmann::json& l) {
        return nlohmann::json::parse(l["params"].get<std::string>());
    };
    EXPECT_EQ(events[0]["name"], "login");
    EXPECT_TRUE(params(events[0]).is_object());
    EXPECT_TRUE(params(events[0]).empty());
    EXPECT_EQ(events[1]["name"], "Start_game");
    EXPECT_EQ(params(events[1]), (nlohmann::json{{"Gem", Data().Coin}}));
    // The type is checked separately because the JSON comparison above treats 5 and 5.0 as equal.
    EXPECT_TRUE(params(events[1])["Gem"].is_number_integer());
    ASSERT_GE(app.size(), 2u);
    EXPECT_EQ(app[0]["name"], "activate_app");
    EXPECT_EQ(app[1]["name"], "Start_game");
    for (auto& l : app) EXPECT_TRUE(l["value"].is_number()) << l;
    for (auto& l : events) EXPECT_TRUE(l["value"].is_null()) << l;
    // In the app-events stream the parameter holds only its own name as text; in the analytics
    // stream it holds the number itself.
    EXPECT_EQ(params(app[1]), (nlohmann::json{{"Gem", "Gem"}}));
    for (auto& l : events) EXPECT_TRUE(l["ts"].is_number_unsigned());
}

TEST_F(AdsScenario, GameOverLogsTheScoreThenAnInterstitialFollowsTheDialogAndReplayLogsANewGame) {
    LaunchReturning();
    Run("wait 0.5\noffer 0:0\ndrag 0 99\n" + EndTheGame() + "wait 2.4\n");
    State();
    auto& dialogs = *rt_->Find<DialogManager>();
    int frames = 0;
    // Steps one frame at a time to stop right where the dialog opens, because the fade count below
    // starts there. The limit of 60 turns a dialog that never opens into a failed assertion
    // instead of an endless loop.
    for (; frames < 60 && dialogs.GetNumberActiveDialog() == 0; ++frames) Run("frames 1\n");
    ASSERT_EQ(dialogs.GetNumberActiveDialog(), 1);
    auto s = State();
    auto events = Events(s);
    EXPECT_TRUE(Has(events, "analytics:Game_over"));
    EXPECT_TRUE(Has(events, "appevents:Game_over"));
    // The last lines are read before the interstitial appears, since its Watch_ads events would
    // then follow Game_over in both files.
    auto last = FileLines(sdk::LocalAnalytics::kFile).back();
    EXPECT_EQ(last["name"], "Game_over");
    EXPECT_EQ(nlohmann::json::parse(last["params"].get<std::string>()),
              (nlohmann::json{{"Score", 2}}));
    auto lastApp = FileLines(sdk::LocalAppEvents::kFile).back();
    EXPECT_EQ(lastApp["name"], "Game_over");
    EXPECT_EQ(lastApp["value"], 2.0);
    EXPECT_EQ(nlohmann::json::parse(lastApp["params"].get<std::string>()),
              (nlohmann::json{{"Score", "Score"}}));

    // The interstitial comes when the dialog's backdrop has faded in, 0.3 s after it opened.
    int fade = 0;
    // The state is checked before each step, so fade counts the frames run after the dialog was
    // first seen open.
    for (; fade < 60 && !State()["interstitial"].get<bool>(); ++fade) Run("frames 1\n");
    EXPECT_EQ(fade, 17);
    s = State();
    EXPECT_EQ(s["dialogs"], nlohmann::json({"DialogGameOver"}));
    EXPECT_TRUE(Ads().IsShowInter);
    EXPECT_THROW(driver_->Execute("click AdClose"), platform::DriverError);
    Run("click ButtonPlay\n");  // covered: the dialog stays
    EXPECT_EQ(State()["dialogs"], nlohmann::json({"DialogGameOver"}));

    Run("wait 2\nclick AdClose\n");
    s = State();
    EXPECT_FALSE(s["interstitial"].get<bool>());
    // The click that was swallowed under the ad now reaches the dialog and starts a new game.
    Run("click ButtonPlay\nwait 0.5\n");
    s = State();
    EXPECT_EQ(s["status"], "PLAY");
    EXPECT_EQ(s["dialogs"], nlohmann::json::array());
    events = Events(s);
    EXPECT_TRUE(Has(events, "analytics:Start_game"));
    EXPECT_TRUE(Has(events, "appevents:Start_game"));
    EXPECT_EQ(FileLines(sdk::LocalAnalytics::kFile).back()["name"], "Start_game");
    // Back from the background right after that ad: none again.
    Resume();
    // The game-over ad left the flag set, and this resume used it up instead of showing another
    // ad.
    EXPECT_FALSE(State()["interstitial"].get<bool>());
    EXPECT_FALSE(Ads().IsShowInter);
}

TEST_F(AdsScenario, TheConfiguredIdsReachTheNetwork) {
    // Fetched anew on each call, so the checks after the second launch read that launch's network.
    // The cast gives null for any other kind of network.
    auto network = [&] {
        return std::dynamic_pointer_cast<sdk::HouseAdNetwork>(sdk::Find(*rt_)->ads);
    };
    LaunchReturning();
    using sdk::Settings;
    const auto& table = Settings::Declared();
    EXPECT_EQ(network()->appId(), table.at(sdk::setting::ADS_APP_ID).defaultValue);
    EXPECT_EQ(network()->lastInterstitialUnit(),
              table.at(sdk::setting::ADS_INTERSTITIAL_ID).defaultValue);
    EXPECT_EQ(network()->lastBannerUnit(), table.at(sdk::setting::ADS_BANNER_ID).defaultValue);

    ::setenv("PLENOR_ADS_APP_ID", "app-from-env", 1);
    ::setenv("PLENOR_ADS_INTERSTITIAL_ID", "interstitial-from-env", 1);
    ::setenv("PLENOR_ADS_BANNER_ID", "banner-from-env", 1);
    // The overrides need to be in the environment only during the launch; unsetting them straight
    // after keeps them out of later tests in the same process.
    LaunchReturning();
    ::unsetenv("PLENOR_ADS_APP_ID");
    ::unsetenv("PLENOR_ADS_INTERSTITIAL_ID");
    ::unsetenv("PLENOR_ADS_BANNER_ID");
    EXPECT_EQ(network()->appId(), "app-from-env");
    EXPECT_EQ(network()->lastInterstitialUnit(), "interstitial-from-env");
    EXPECT_EQ(network()->lastBannerUnit(), "banner-from-env");
    EXPECT_TRUE(network()->initialized());
}

TEST_F(AdsScenario, TheMainMenuHidesTheBannerAndItsResumeClearsTheFlag) {
    LaunchReturning();
    Run("wait 1\n");
    ASSERT_EQ(State()["banner"], "shown");
    Run("click ButtonPause\nwait 0.5\nclick ButtonHome\nwait 1\n");
    auto s = State();
    ASSERT_EQ(s["stage"], "MAIN");
    EXPECT_EQ(s["banner"], "hidden");
    // Coming back to the menu clears the flag even without an ad shown.
    Ads().IsShowInter = true;
    // The flag was set by hand, as no ad has been shown here, so clearing it must be the menu's
    // own doing.
    Resume();
    EXPECT_FALSE(Ads().IsShowInter);
    EXPECT_FALSE(State()["interstitial"].get<bool>());  // the menu shows none itself
    Run("click ButtonPlay\nwait 1\n");
    s = State();
    ASSERT_EQ(s["stage"], "PLAY");
    EXPECT_EQ(s["banner"], "shown");  // loaded once: shown again, not asked for anew
}
