// The three remote switches through the real layouts: fetched at start from a loopback server
// the test starts, or from the driver's `remote` values, and kept as they were by every fetch
// that fails.
#include <fstream>
#include <map>

#include "../platform/posix/loopback_http_server.h"
#include "game_fixture.h"

namespace {

using testing_http::Answer;
using testing_http::Reply;
using testing_http::Request;

Reply Serve(const Request& r) {
    if (r.path == "/clone") return Answer(200, R"({"clone_prob":"false"})");
    if (r.path == "/all")
        return Answer(200, R"({"show_ad_resume_game":"true","show_ad_click_pause":"TRUE",)"
                           R"("clone_prob":"true"})");
    if (r.path == "/500") return Answer(500, R"({"clone_prob":"true"})");
    if (r.path == "/big")
        return Answer(200, R"({"clone_prob":"true","pad":")" + std::string(64 * 1024, 'x') + "\"}");
    if (r.path == "/malformed") return Answer(200, R"({"clone_prob": true})");
    if (r.path == "/silent") {
        Reply silent;
        silent.silent = true;
        return silent;
    }
    return Answer(404, "");
}

// None of the three at its default, so that keeping them is told from resetting them.
DataGame WithSwitches() {
    DataGame d;
    d.FirstOpen = false;
    d.GameConfig.ShowAdResumeGame = false;
    d.GameConfig.ShowAdClickPause = true;
    d.GameConfig.IsTorvelProb = false;
    return d;
}

}  // namespace

class RemoteScenario : public GameFixture {
protected:
    void ServeFrom(const std::string& path) {
        std::filesystem::create_directories(dir_ / "data");
        std::ofstream(dir_ / "data" / "settings.json")
            << nlohmann::json{{"remote", {{"url", server.Url(path)}}}}.dump();
    }
    GameConfig& Switches() { return Data().GameConfig; }
    // How often each piece id comes in `deals` new games.
    std::map<int, int> DealtIds(int deals) {
        std::map<int, int> ids;
        for (int i = 0; i < deals; ++i) {
            Play()->RePlay();
            for (auto& piece : Play()->TempBlocks) ++ids[piece->Id];
        }
        return ids;
    }

    testing_http::LoopbackHttpServer server{Serve};
};

TEST_F(RemoteScenario, ASuccessfulFetchOverwritesAllThreeAndAKeyTheServerLacksReadsFalse) {
    ServeFrom("/clone");
    DataGame d = ReturningPlayer();  // the defaults: true, false, true
    Launch(&d);
    Run("wait 1\n");
    EXPECT_FALSE(Switches().ShowAdResumeGame);
    EXPECT_FALSE(Switches().ShowAdClickPause);
    EXPECT_FALSE(Switches().IsTorvelProb);
    // Once per run.
    Run("wait 5\n");
    EXPECT_EQ(server.requests(), 1);
    // Not saved by the fetch: the next save of the document carries them.
    DataGame stored;
    ASSERT_TRUE(ReadDocument(rt_->prefs().GetString("PlenorHexaTorvel"), stored));
    EXPECT_TRUE(stored.GameConfig.ShowAdResumeGame);
    Run("pause\n");
    ASSERT_TRUE(ReadDocument(rt_->prefs().GetString("PlenorHexaTorvel"), stored));
    EXPECT_EQ(stored.GameConfig, Switches());
}

TEST_F(RemoteScenario, EveryFailedFetchKeepsTheDocumentsSwitches) {
    // A silent server holds the start until the 5 s timeout: the game goes on after it.
    for (const char* path : {"/500", "/big", "/malformed", "/missing", "/silent", ""}) {
        SCOPED_TRACE(path);
        Stop();
        std::filesystem::remove_all(dir_ / "data");
        if (*path) ServeFrom(path);
        DataGame d = WithSwitches();
        const int asked = server.requests();
        testing::internal::CaptureStderr();
        Launch(&d);
        Run("wait 1\n");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Switches(), WithSwitches().GameConfig);
        EXPECT_EQ(State()["status"], "PLAY");
        if (*path)
            EXPECT_NE(err.find("remote configuration: fetch from"), std::string::npos) << err;
        else
            EXPECT_EQ(server.requests(), asked);
    }
}

TEST_F(RemoteScenario, ValuesFetchedAndSavedHoldAtTheNextStartBeforeItsOwnFetch) {
    ServeFrom("/clone");
    DataGame d = ReturningPlayer();
    Launch(&d);
    Run("wait 1\npause\n");
    Stop();

    ServeFrom("/all");
    Launch();  // the document the last run saved
    // Headless, the check ends in frame 1, the fetch goes out in frame 2 and its result is
    // applied in frame 9, whatever the server's speed.
    Run("frames 8\n");
    EXPECT_FALSE(Switches().IsTorvelProb);
    EXPECT_FALSE(Switches().ShowAdResumeGame);
    Run("frames 1\n");
    EXPECT_TRUE(Switches().IsTorvelProb);
    EXPECT_TRUE(Switches().ShowAdResumeGame);
    EXPECT_TRUE(Switches().ShowAdClickPause);
}

TEST_F(RemoteScenario, CloneProbFalseDealsFromTheUniformTable) {
    DataGame d = ReturningPlayer();
    Launch(&d, 3);
    Run("remote clone_prob=false\nwait 1\n");
    ASSERT_FALSE(Switches().IsTorvelProb);
    std::map<int, int> uniform = DealtIds(400);
    // 1200 pieces, each id a tenth of them: id 6, which the weighted table never gives, too.
    for (int id = 0; id < 10; ++id) {
        EXPECT_GT(uniform[id], 80) << id;
        EXPECT_LT(uniform[id], 160) << id;
    }

    // The same seed with the weighted table: no id 6, id 1 at 17 %.
    Launch(&d, 3);
    Run("remote clone_prob=true\nwait 1\n");
    ASSERT_TRUE(Switches().IsTorvelProb);
    std::map<int, int> weighted = DealtIds(400);
    EXPECT_EQ(weighted[6], 0);
    EXPECT_GT(weighted[1], 160);
    EXPECT_LT(weighted[1], 250);
}

TEST_F(RemoteScenario, RemoteValuesAddUpAndGoToAFileTheRealFetchReads) {
    DataGame d = ReturningPlayer();
    Launch(&d);
    Run("remote clone_prob=false show_ad_click_pause=yes\nremote show_ad_resume_game=0\n"
        "wait 1\n");
    EXPECT_FALSE(Switches().IsTorvelProb);
    EXPECT_TRUE(Switches().ShowAdClickPause);
    EXPECT_FALSE(Switches().ShowAdResumeGame);
    auto served = nlohmann::json::parse(rt_->files().Read("remote-config.json", 1 << 16).data);
    EXPECT_EQ(served, (nlohmann::json{{"clone_prob", "false"},
                                      {"show_ad_click_pause", "yes"},
                                      {"show_ad_resume_game", "0"}}));
    // An empty set is served too: every key then reads false.
    Launch(&d);
    Run("remote\nwait 1\n");
    EXPECT_EQ(Switches(), (GameConfig{false, false, false}));
}

TEST_F(RemoteScenario, RemoteLinesAfterTheFirstFrameOrWithoutKeyAreErrors) {
    DataGame d = ReturningPlayer();
    const std::pair<const char*, const char*> cases[] = {
        {"frames 1\nremote clone_prob=false\n", "before the first frame"},
        {"remote clone_prob\n", "expects KEY=VALUE"},
        {"remote =false\n", "expects KEY=VALUE"},
    };
    for (auto [script, message] : cases) {
        SCOPED_TRACE(script);
        Launch(&d);
        std::istringstream in(script);
        std::ostringstream err;
        EXPECT_EQ(driver_->Run(in, err), 2);
        EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
        Run("wait 1\n");
        EXPECT_TRUE(Switches().IsTorvelProb);
    }
}
