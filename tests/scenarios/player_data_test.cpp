// The player's data from the main menu: analytics switched off and on again, the publisher's
// setting that keeps it off, and the question before everything is deleted where the platform
// can delete it.
#include "../services/loopback_collector.h"
#include "engine/text.h"
#include "game_fixture.h"
#include "sdk/analytics_consent.h"
#include "sdk/identity.h"
#include "sdk/local_analytics.h"
#include "shell/dialog_manager.h"
#include "shell/main_controller.h"

namespace {

class PlayerDataScenario : public GameFixture {
protected:
    void LaunchToMenu(const nlohmann::json& settings = nlohmann::json::object()) {
        std::filesystem::create_directories(dir_ / "data");
        std::ofstream(dir_ / "data" / "settings.json") << settings.dump();
        DataGame d = ReturningPlayer();
        Launch(&d);
        Run("wait 1\n");
        OpenMenu();
    }
    void OpenMenu() { Run("click ButtonPause\nwait 0.5\nclick ButtonHome\nwait 0.5\n"); }
    MainController* Menu() { return rt_->Find<MainController>(); }
    std::string Label() { return Menu()->TextAnalytics->text; }
    bool Exists(const std::string& name) { return rt_->files().Size(name).has_value(); }
    std::string InstallId() { return rt_->files().Read(sdk::Identity::kInstallFile, 4096).data; }
    // A game played to its end from the menu: events of every kind, were analytics on.
    void PlayAGame() { Run("click ButtonPlay\nwait 1\n" + EndTheGame() + "wait 5\n"); }
    // The next start on the same folders and settings.
    void LaunchAgain() {
        DataGame d = ReturningPlayer();
        Launch(&d);
        Run("wait 1\n");
    }

    LoopbackCollector collector_;
};

TEST_F(PlayerDataScenario, SwitchedOffNothingIsLoggedOrSentAndTheInstallIdGoes) {
    LaunchToMenu({{"analytics", {{"url", collector_.url()}}}});
    ASSERT_TRUE(Exists(sdk::Identity::kInstallFile));
    ASSERT_TRUE(Exists(sdk::LocalAnalytics::kFile));
    const std::string before = InstallId();
    EXPECT_EQ(Label(), "Analytics: on");

    Run("click ButtonAnalytics\nwait 0.5\n");
    EXPECT_EQ(Label(), "Analytics: off");
    EXPECT_EQ(rt_->prefs().GetString(sdk::AnalyticsConsent::kPrefKey), "off");
    for (const std::string& gone :
         {std::string(sdk::Identity::kInstallFile), std::string(sdk::LocalAnalytics::kFile),
          std::string(sdk::LocalAppEvents::kFile), std::string(sdk::LocalAnalytics::kFile) +
                                                       ".state.json"})
        EXPECT_FALSE(Exists(gone)) << gone;

    // A whole game, a pause and a restart: not one line, not one request.
    State();  // the journal so far
    const std::size_t asked = collector_.requests().size();
    PlayAGame();
    Run("pause\nresume\nwait 31\n");
    EXPECT_TRUE(State()["events"].empty()) << State()["events"];
    LaunchAgain();
    Run("wait 31\n");
    EXPECT_TRUE(State()["events"].empty());
    EXPECT_FALSE(Exists(sdk::LocalAnalytics::kFile));
    EXPECT_FALSE(Exists(sdk::LocalAppEvents::kFile));
    EXPECT_FALSE(Exists(sdk::Identity::kInstallFile));
    EXPECT_EQ(collector_.requests().size(), asked);

    // On again: a new installation from the next line on, and the lines go out again.
    OpenMenu();
    EXPECT_EQ(Label(), "Analytics: off");
    Run("click ButtonAnalytics\nwait 0.5\n");
    EXPECT_EQ(Label(), "Analytics: on");
    PlayAGame();
    Run("wait 31\n");
    ASSERT_TRUE(Exists(sdk::Identity::kInstallFile));
    EXPECT_NE(InstallId(), before);
    EXPECT_GT(collector_.requests().size(), asked);
    const auto stored = collector_.stored("analytics");
    ASSERT_FALSE(stored.empty());
    EXPECT_NE(stored.back().find(engine::TrimSpace(InstallId())), std::string::npos);
}

TEST_F(PlayerDataScenario, ThePublishersSettingKeepsAnalyticsOffWhateverTheSwitch) {
    LaunchToMenu({{"analytics", {{"enabled", false}}}});
    EXPECT_EQ(Label(), "Analytics: off");
    EXPECT_FALSE(Menu()->ButtonAnalytics->interactable);
    EXPECT_FALSE(Exists(sdk::Identity::kInstallFile));
    EXPECT_FALSE(Exists(sdk::LocalAnalytics::kFile));
    PlayAGame();
    EXPECT_TRUE(State()["events"].empty());
    EXPECT_FALSE(Exists(sdk::LocalAppEvents::kFile));
}

TEST_F(PlayerDataScenario, DeletingAsksFirstAndOnlyWhereThePlatformCanDelete) {
    LaunchToMenu();
    EXPECT_FALSE(Menu()->ButtonDeleteData->gameObject()->activeSelf()) << "no such button here";

    platform_->offersDataDeletion = true;  // as the browser does
    Run("click ButtonPlay\nwait 1\n");
    OpenMenu();
    ASSERT_TRUE(Menu()->ButtonDeleteData->gameObject()->activeInHierarchy());
    Run("click ButtonDeleteData\nwait 0.5\n");
    EXPECT_EQ(State()["dialogs"], nlohmann::json::array({"DialogDeleteData"}));
    // Keep: the dialog goes, nothing is deleted; Esc does the same.
    Run("click ButtonKeep\nwait 0.5\n");
    EXPECT_TRUE(State()["dialogs"].empty());
    Run("click ButtonDeleteData\nwait 0.5\nkey Escape\nwait 0.5\n");
    EXPECT_TRUE(State()["dialogs"].empty());
    EXPECT_EQ(platform_->dataDeletions, 0);
    Run("click ButtonDeleteData\nwait 0.5\nclick ButtonDelete\nwait 0.5\n");
    EXPECT_EQ(platform_->dataDeletions, 1);
}

}  // namespace
