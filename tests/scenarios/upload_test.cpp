// The analytics files uploaded to a collector on the loopback interface that the test starts:
// batches of whole lines, retried after a backoff on a server error (or as Retry-After says), set
// aside when refused, and sent under the same key after a kill, so the collector stores every
// line exactly once. Game time only: the headless run's frames are simulated.
#include <fstream>

#include "../services/loopback_collector.h"
#include "game_fixture.h"
#include "sdk/event_log.h"
#include "sdk/local_analytics.h"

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
    // Frame by frame until `done` says so; the game time it took.
    template <class F>
    double Until(F done) {
        const double start = rt_->time();
        for (int i = 0; i < 20000 && !done(); ++i) Run("frames 1\n");
        EXPECT_TRUE(done());
        return rt_->time() - start;
    }
    std::vector<LoopbackCollector::Request> RequestsOf(const std::string& stream) {
        std::vector<LoopbackCollector::Request> out;
        for (auto& r : collector.requests())
            if (r.headers["x-plenor-log"] == stream) out.push_back(r);
        return out;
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
    ::testing::internal::CaptureStderr();
    Until([&] { return Log(events)->failures() == 1; });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("upload failed (the collector answered 500)"), std::string::npos) << err;
    EXPECT_TRUE(collector.stored("analytics").empty());
    auto first = collector.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/collect");
    EXPECT_EQ(first.headers["content-type"], "application/x-ndjson");

    // Within seconds, the same batch again, now taken.
    const double backoff = Until([&] { return Log(events)->uploading(); });
    EXPECT_GE(backoff, 1.0);
    EXPECT_LE(backoff, 2.0 + 1.0 / 30);
    Run("wait 1\n");
    auto analytics = RequestsOf("analytics");
    ASSERT_EQ(analytics.size(), 2u);
    EXPECT_EQ(analytics[1].body, analytics[0].body);
    EXPECT_EQ(analytics[1].headers["idempotency-key"], analytics[0].headers["idempotency-key"]);
    EXPECT_FALSE(collector.stored("analytics").empty());
    EXPECT_FALSE(collector.stored("app-events").empty());

    // A batch that the collector stores, and the process killed before the answer is handled.
    Run(EndTheGame());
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

TEST_F(UploadScenario, ARefusedBatchIsSetAsideAndEveryLaterLineArrives) {
    const std::string events = sdk::LocalAnalytics::kFile;
    collector.AnswerNext("analytics", {400});
    LaunchWithCollector();
    ::testing::internal::CaptureStderr();
    Until([&] { return Log(events)->failures() == 0 && !RequestsOf("analytics").empty() &&
                       !Log(events)->uploading(); });
    Run("wait 1\n" + EndTheGame() + "wait 2\npause\nwait 1\nresume\nwait 31\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto refused = RequestsOf("analytics").at(0).body;
    EXPECT_EQ(rt_->files().Read(Log(events)->rejectedPath(), 1 << 20).data, refused);
    EXPECT_NE(err.find("refused a batch of"), std::string::npos) << err;
    EXPECT_NE(err.find(Log(events)->rejectedPath()), std::string::npos) << err;
    // Everything after it arrived, the game's end among it.
    std::vector<std::string> after;
    for (auto& l : FileLines(events))
        if (refused.find(l) == std::string::npos) after.push_back(l);
    EXPECT_EQ(collector.stored("analytics"), after);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const std::string& l) {
        return l.find("\"Game_over\"") != std::string::npos;
    }));
    EXPECT_EQ(collector.stored("app-events"), FileLines(sdk::LocalAppEvents::kFile));
}

TEST_F(UploadScenario, RetryAfterHoldsTheRetryBackForAsLongAsItSays) {
    const std::string events = sdk::LocalAppEvents::kFile;
    collector.AnswerNext("app-events", {503, 503}, "Retry-After: 2\r\n");
    LaunchWithCollector();
    ::testing::internal::CaptureStderr();
    for (int failure = 1; failure <= 2; ++failure) {
        Until([&] { return Log(events)->failures() == failure; });
        const double waited = Until([&] { return Log(events)->uploading(); });
        EXPECT_GE(waited, 2.0) << failure;
        EXPECT_LE(waited, 2.0 + 1.0 / 30) << failure;
    }
    ::testing::internal::GetCapturedStderr();
    Run("wait 1\n");
    auto sent = RequestsOf("app-events");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].body, sent[0].body);
    Run("wait 31\n");
    EXPECT_EQ(collector.stored("app-events"), FileLines(events));
}

TEST_F(UploadScenario, ATableRenamedOrACredentialRotatedLosesNoLine) {
    // 404 while the table is away, 401 and 403 while the collector's password is being changed:
    // each batch waits and goes again until it is taken.
    collector.AnswerNext("analytics", {404, 404, 401, 403});
    LaunchWithCollector();
    ::testing::internal::CaptureStderr();
    Until([&] { return Log(sdk::LocalAnalytics::kFile)->failures() == 4; });
    Run(EndTheGame() + "wait 2\n");
    Until([&] { return Log(sdk::LocalAnalytics::kFile)->failures() == 0; });
    Run("wait 31\npause\nwait 1\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("refused"), std::string::npos) << err;
    EXPECT_FALSE(rt_->files().Size(Log(sdk::LocalAnalytics::kFile)->rejectedPath()));
    EXPECT_EQ(collector.stored("analytics"), FileLines(sdk::LocalAnalytics::kFile));
    EXPECT_EQ(collector.stored("app-events"), FileLines(sdk::LocalAppEvents::kFile));
}

TEST_F(UploadScenario, AtQuitTheLinesLoggedLastAreTakenBeforeTheRunEnds) {
    LaunchWithCollector();
    Run("wait 1\n");
    Until([&] {
        return !collector.stored("analytics").empty() &&
               !Log(sdk::LocalAnalytics::kFile)->uploading();
    });
    // The game ends within the batch interval: its lines would wait for a next start.
    Run(EndTheGame() + "wait 3\n");
    const auto lines = FileLines(sdk::LocalAnalytics::kFile);
    ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("\"Game_over\"") != std::string::npos;
    }));
    ASSERT_NE(collector.stored("analytics"), lines);
    rt_->SendApplicationQuit();
    // As the process does after its window has gone, with a bound no loaded machine reaches.
    EXPECT_TRUE(sdk::FinishWork(*rt_, 60));
    EXPECT_EQ(collector.stored("analytics"), lines);
    EXPECT_EQ(collector.stored("app-events"), FileLines(sdk::LocalAppEvents::kFile));
}

// A redirect that would turn the upload into a GET without its body is a failure: the batch
// goes again by POST until the collector takes it, and nothing is counted as sent before.
TEST_F(UploadScenario, ARedirectThatWouldDropTheBodyIsRetriedAndNeverAcknowledged) {
    const std::string events = sdk::LocalAnalytics::kFile;
    for (int status : {301, 302, 303})
        collector.AnswerNext("analytics", {status}, "Location: /moved\r\n");
    LaunchWithCollector();
    ::testing::internal::CaptureStderr();
    for (int failure = 1; failure <= 3; ++failure) {
        Until([&] { return Log(events)->failures() == failure; });
        // The state holds the batch as still in flight, nothing taken.
        const auto state = nlohmann::json::parse(rt_->files().Read(Log(events)->statePath(),
                                                                   1 << 16).data);
        EXPECT_EQ(state["acked"]["offset"], 0) << failure;
        EXPECT_TRUE(state.contains("pending")) << failure;
    }
    Until([&] { return Log(events)->failures() == 0; });
    Run("wait 1\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    for (int status : {301, 302, 303})
        EXPECT_NE(err.find("the collector answered " + std::to_string(status) +
                           " with Location: /moved"),
                  std::string::npos)
            << err;
    const auto sent = RequestsOf("analytics");
    ASSERT_EQ(sent.size(), 4u);
    for (const auto& r : sent) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/collect");
        EXPECT_EQ(r.body, sent[0].body);
    }
    Run("wait 31\n");  // and the lines written since, in the next batch
    for (const auto& r : RequestsOf("analytics")) EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(collector.stored("analytics"), FileLines(events));
}

// 307 and 308 repeat the request as it was, body and all: followed, they deliver.
TEST_F(UploadScenario, TemporaryAndPermanentRedirectsThatKeepTheBodyDeliver) {
    collector.AnswerNext("analytics", {307}, "Location: /moved\r\n");
    collector.AnswerNext("app-events", {308}, "Location: /moved\r\n");
    LaunchWithCollector();
    Run("wait 32\n");  // the first batches, which go once lines of the first frame are written
    for (const char* stream : {"analytics", "app-events"}) {
        SCOPED_TRACE(stream);
        const auto sent = RequestsOf(stream);
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[0].path, "/collect");
        EXPECT_EQ(sent[1].path, "/moved");
        EXPECT_EQ(sent[1].method, "POST");
        EXPECT_EQ(sent[1].body, sent[0].body);
    }
    EXPECT_EQ(Log(sdk::LocalAnalytics::kFile)->failures(), 0);
    Run("wait 31\n");
    EXPECT_EQ(collector.stored("analytics"), FileLines(sdk::LocalAnalytics::kFile));
    EXPECT_EQ(collector.stored("app-events"), FileLines(sdk::LocalAppEvents::kFile));
}

// A collector answering 429 with "Retry-After: 0" to everything is asked no more often than
// the first retry's wait allows (at least a second apart), not once a frame.
TEST_F(UploadScenario, RetryAfterZeroStillWaitsTheFirstRetrysTime) {
    collector.AnswerNext("app-events", std::vector<int>(100, 429), "Retry-After: 0\r\n");
    LaunchWithCollector();
    ::testing::internal::CaptureStderr();
    Until([&] { return Log(sdk::LocalAppEvents::kFile)->failures() == 1; });
    const std::size_t before = RequestsOf("app-events").size();
    Run("wait 20\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::size_t asked = RequestsOf("app-events").size() - before;
    EXPECT_GE(asked, 5u);
    EXPECT_LE(asked, 21u) << "20 s of game time, a second or more between tries";
    EXPECT_LE(static_cast<std::size_t>(std::count(err.begin(), err.end(), '\n')), asked + 2)
        << err;
}
