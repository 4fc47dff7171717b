// The analytics files uploaded to a collector on the loopback interface that the test starts:
// batches of whole lines, kept on a server error, and sent under the same key after a kill, so
// the collector stores every line exactly once.
#include <fstream>

#include "../services/loopback_collector.h"
#include "game_fixture.h"
#include "services/sdk/event_log.h"
#include "services/sdk/local_analytics.h"

class UploadScenario : public GameFixture {
protected:
    void LaunchWithCollector() {
        std::filesystem::create_directories(dir_ / "data");
        std::ofstream(dir_ / "data" / "settings.json")
            << nlohmann::json{{"analytics", {{"url", collector.url()}}}}.dump();
        DataGame d = ReturningPlayer();
        Launch(&d);
    }
    std::shared_ptr<sdk::EventLog> Log(const std::string& path) {
        for (auto& l : sdk::Find(*rt_)->listeners)
            if (auto log = std::dynamic_pointer_cast<sdk::EventLog>(l); log && log->path() == path)
                return log;
        return nullptr;
    }
    // Runs frame by frame until the log has a batch in flight and the collector holds it.
    void UntilSent(const std::string& path, std::size_t requests) {
        for (int i = 0; i < 4000 && !Log(path)->uploading(); ++i) Run("frames 1\n");
        ASSERT_TRUE(Log(path)->uploading());
        ASSERT_TRUE(collector.WaitFor(requests));
    }
    std::vector<std::string> FileLines(const std::string& name) {
        std::vector<std::string> out;
        std::istringstream in(rt_->files().Read(name, 4 << 20).data);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }

    LoopbackCollector collector;
};

TEST_F(UploadScenario, EveryLineReachesTheCollectorOnceAcrossAServerErrorAndAKill) {
    const std::string events = sdk::LocalAnalytics::kFile;
    collector.AnswerNext("analytics", {500});  // its first batch meets a server error
    LaunchWithCollector();
    Run("wait 1\n");
    ASSERT_TRUE(collector.WaitFor(2));
    EXPECT_TRUE(collector.stored("analytics").empty());
    EXPECT_FALSE(collector.stored("app-events").empty());
    auto first = collector.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/collect");
    EXPECT_EQ(first.headers["content-type"], "application/x-ndjson");

    // Thirty seconds on, the same batch again, now taken; then the newer lines.
    Run("wait 30\n");
    auto sent = collector.requests();
    std::vector<LoopbackCollector::Request> analytics;
    for (auto& r : sent)
        if (r.headers["x-plenor-log"] == "analytics") analytics.push_back(r);
    ASSERT_GE(analytics.size(), 2u);
    EXPECT_EQ(analytics[1].body, analytics[0].body);
    EXPECT_EQ(analytics[1].headers["idempotency-key"], analytics[0].headers["idempotency-key"]);

    // A batch that the collector stores, and the process killed before the answer is handled.
    Run("offer 0:0\ndrag 0 0\n");
    std::size_t before = collector.requests().size();
    Run("pause\n");  // going to the background sends at once
    UntilSent(events, before + 1);
    std::vector<std::string> onDisk = FileLines(events);
    Stop();

    LaunchWithCollector();  // the same data folder and settings
    Run("wait 1\n");
    Run("wait 31\n");
    for (auto& l : FileLines(events))
        if (std::find(onDisk.begin(), onDisk.end(), l) == onDisk.end()) onDisk.push_back(l);
    EXPECT_EQ(collector.stored("analytics"), onDisk);
    EXPECT_EQ(collector.stored("app-events"), FileLines(sdk::LocalAppEvents::kFile));
    // The batch of the killed run went again, under its key, before anything newer.
    auto all = collector.requests();
    ASSERT_GT(all.size(), before + 1);
    std::vector<LoopbackCollector::Request> since;
    for (std::size_t i = before; i < all.size() && since.size() < 2; ++i)
        if (all[i].headers["x-plenor-log"] == "analytics") since.push_back(all[i]);
    ASSERT_EQ(since.size(), 2u) << "the batch of the killed run was not sent again";
    EXPECT_FALSE(since[0].headers["idempotency-key"].empty());
    EXPECT_EQ(since[1].headers["idempotency-key"], since[0].headers["idempotency-key"]);
    EXPECT_EQ(since[1].body, since[0].body);
}
