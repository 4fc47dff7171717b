// The JSON-lines event files: rotation, repair after a crash, and the batch upload with its
// saved position.
#include "services/sdk/event_log.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "engine/runtime.h"

namespace {

using Json = nlohmann::json;
const std::string kPath = "analytics/events.jsonl";

struct FakeHttp : engine::HttpClient {
    struct Sent {
        engine::HttpRequest request;
        Done done;
    };
    std::vector<Sent> sent;
    void Send(engine::HttpRequest r, Done done) override {
        sent.push_back({std::move(r), std::move(done)});
    }
    void Answer(std::size_t i, int status) {
        engine::HttpResponse r;
        r.completed = status != 0;
        r.status = status;
        if (!status) r.error = "connection refused";
        sent.at(i).done(r);
    }
    std::string Header(std::size_t i, const std::string& name) const {
        for (auto& [k, v] : sent.at(i).request.headers)
            if (k == name) return v;
        return {};
    }
};

struct HttpPlatform : engine::Platform {
    FakeHttp fake;
    engine::HttpClient* http() override { return &fake; }
};

// A collector that honours the idempotency key: a batch it has seen is acknowledged, not stored.
struct Collector {
    std::set<std::string> keys;
    std::vector<std::string> lines;
    int Take(const FakeHttp::Sent& s, const std::string& key) {
        if (keys.insert(key).second) {
            std::istringstream in(s.request.body);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
        }
        return 200;
    }
};

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt.SetPlatform(&platform);
        auto owned = std::make_unique<engine::MemoryDataFiles>();
        files = owned.get();
        rt.SetDataFiles(std::move(owned));
        settings =
            std::make_shared<sdk::Settings>([](const char*) -> const char* { return nullptr; });
        Restart();
    }
    // A new process over the same files.
    void Restart() { log = std::make_shared<sdk::EventLog>(rt, settings, kPath, "analytics"); }
    void Upload(const std::string& url = "http://127.0.0.1:8125/collect") {
        settings->Override(sdk::setting::ANALYTICS_URL, url);
    }
    void Append(int n) {
        log->Append({{"name", "e" + std::to_string(n)}, {"params", Json::object()}});
    }
    void Advance(double seconds) { rt.Frame(seconds); }
    std::string File(const std::string& name) {
        auto it = files->files().find(name);
        return it == files->files().end() ? std::string() : it->second;
    }
    FakeHttp& http() { return platform.fake; }
    static std::vector<std::string> Names(const std::string& body) {
        std::vector<std::string> out;
        std::istringstream in(body);
        for (std::string l; std::getline(in, l);) out.push_back(Json::parse(l)["name"]);
        return out;
    }

    engine::Runtime rt;
    HttpPlatform platform;
    engine::MemoryDataFiles* files = nullptr;
    std::shared_ptr<sdk::Settings> settings;
    std::shared_ptr<sdk::EventLog> log;
};

}  // namespace

TEST_F(EventLogTest, FilesRotateAtOneMegabyteKeepingOneOldCopy) {
    const std::string pad(900, 'x');
    int n = 0;
    for (; n < 3000; ++n) log->Append({{"name", "e" + std::to_string(n)}, {"pad", pad}});
    std::string cur = File(kPath), old = File(kPath + ".1");
    EXPECT_LE(cur.size(), sdk::EventLog::kRotateBytes);
    EXPECT_LE(old.size(), sdk::EventLog::kRotateBytes);
    EXPECT_GT(old.size(), sdk::EventLog::kRotateBytes - 1000);
    EXPECT_EQ(File(kPath + ".2"), "");
    // The newest events, whole and in order, across the two files.
    std::vector<std::string> names = Names(old);
    for (auto& s : Names(cur)) names.push_back(s);
    ASSERT_FALSE(names.empty());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], "e" + std::to_string(n - names.size() + i));
}

TEST_F(EventLogTest, AnIncompleteLastLineIsDroppedAtTheNextStart) {
    files->Write(kPath, "{\"name\":\"whole\"}\n{\"name\":\"cut sh");
    Append(1);
    EXPECT_EQ(File(kPath), "{\"name\":\"whole\"}\n{\"name\":\"e1\",\"params\":{}}\n");
}

TEST_F(EventLogTest, ARotationCutShortIsFinishedAtTheNextStart) {
    // Killed after the new generation was recorded, before the file was renamed.
    files->Write(kPath, "{\"name\":\"old\"}\n");
    files->Write(
        kPath + ".state.json",
        R"({"install":"abc","generation":2,"rotating":true,"acked":{"generation":1,"offset":0}})");
    Append(1);
    EXPECT_EQ(File(kPath + ".1"), "{\"name\":\"old\"}\n");
    EXPECT_EQ(Names(File(kPath)), std::vector<std::string>{"e1"});
    EXPECT_FALSE(Json::parse(File(kPath + ".state.json")).contains("rotating"));
}

TEST_F(EventLogTest, NothingIsSentWithoutACollector) {
    Append(1);
    log->OnFrame(rt.time());
    log->OnApplicationPause(true);
    EXPECT_TRUE(http().sent.empty());
    Upload("file:///tmp/collect");  // not a place to post to
    ::testing::internal::CaptureStderr();
    log->OnFrame(rt.time());
    log->OnFrame(rt.time());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(http().sent.empty());
    EXPECT_NE(err.find("analytics.url"), std::string::npos);
}

TEST_F(EventLogTest, WholeLinesGoInBatchesAtMostEveryThirtySecondsAndAtPause) {
    Upload();
    Append(1);
    Append(2);
    files->Append(kPath, "{\"name\":\"half");  // a line still being written is not sent
    log->OnFrame(rt.time());
    ASSERT_EQ(http().sent.size(), 1u);
    const auto& req = http().sent[0].request;
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.url, "http://127.0.0.1:8125/collect");
    EXPECT_EQ(http().Header(0, "Content-Type"), "application/x-ndjson");
    EXPECT_EQ(http().Header(0, "X-Plenor-Log"), "analytics");
    EXPECT_FALSE(http().Header(0, "Idempotency-Key").empty());
    EXPECT_EQ(Names(req.body), (std::vector<std::string>{"e1", "e2"}));
    http().Answer(0, 204);

    files->Write(kPath, File(kPath).substr(0, File(kPath).rfind('\n') + 1));
    Append(3);
    Advance(10);
    log->OnFrame(rt.time());
    EXPECT_EQ(http().sent.size(), 1u);  // too soon
    Advance(20);
    log->OnFrame(rt.time());
    ASSERT_EQ(http().sent.size(), 2u);
    EXPECT_EQ(Names(http().sent[1].request.body), std::vector<std::string>{"e3"});
    http().Answer(1, 200);

    Append(4);
    log->OnApplicationPause(true);  // going to the background: now, whatever the clock says
    ASSERT_EQ(http().sent.size(), 3u);
    EXPECT_EQ(Names(http().sent[2].request.body), std::vector<std::string>{"e4"});
}

TEST_F(EventLogTest, AFailedUploadSendsTheSameBatchAgain) {
    Upload();
    Append(1);
    log->OnFrame(rt.time());
    const std::string key = http().Header(0, "Idempotency-Key");
    // A server error, no connection, a status that is no success: the lines stay.
    for (int status : {500, 0, 404}) {
        http().Answer(http().sent.size() - 1, status);
        Append(10 + status);
        std::size_t before = http().sent.size();
        Advance(30);
        log->OnFrame(rt.time());
        ASSERT_EQ(http().sent.size(), before + 1) << status;
        EXPECT_EQ(http().sent.back().request.body, http().sent[0].request.body) << status;
        EXPECT_EQ(http().Header(before, "Idempotency-Key"), key) << status;
    }
    http().Answer(http().sent.size() - 1, 200);
    Advance(30);
    log->OnFrame(rt.time());
    EXPECT_EQ(Names(http().sent.back().request.body),
              (std::vector<std::string>{"e510", "e10", "e414"}));
    EXPECT_NE(http().Header(http().sent.size() - 1, "Idempotency-Key"), key);
}

TEST_F(EventLogTest, AKillBetweenSendAndAcknowledgementSendsNoLineTwice) {
    Collector collector;
    Upload();
    for (int i = 0; i < 3; ++i) Append(i);
    log->OnFrame(rt.time());
    ASSERT_EQ(http().sent.size(), 1u);
    // The collector stores the batch, and the process dies before its answer is handled.
    collector.Take(http().sent[0], http().Header(0, "Idempotency-Key"));
    http().sent.clear();
    Restart();
    Append(3);
    log->OnFrame(rt.time());
    ASSERT_EQ(http().sent.size(), 1u);
    // The same bytes under the same key, not merged with what came after the restart.
    EXPECT_EQ(Names(http().sent[0].request.body), (std::vector<std::string>{"e0", "e1", "e2"}));
    http().Answer(0, collector.Take(http().sent[0], http().Header(0, "Idempotency-Key")));
    Advance(30);
    log->OnFrame(rt.time());
    ASSERT_EQ(http().sent.size(), 2u);
    http().Answer(1, collector.Take(http().sent[1], http().Header(1, "Idempotency-Key")));
    std::vector<std::string> stored;
    for (auto& l : collector.lines) stored.push_back(Json::parse(l)["name"]);
    EXPECT_EQ(stored, (std::vector<std::string>{"e0", "e1", "e2", "e3"}));
    // Acknowledged: a further restart sends nothing old.
    Restart();
    Advance(30);
    log->OnFrame(rt.time());
    EXPECT_EQ(http().sent.size(), 2u);
}

TEST_F(EventLogTest, LinesLeftInTheOldCopyGoBeforeTheNewFile) {
    Upload();
    Append(0);
    log->OnFrame(rt.time());
    http().Answer(0, 200);
    const std::string pad(1000, 'y');
    int n = 1;
    while (File(kPath + ".1").empty())
        log->Append({{"name", "e" + std::to_string(n++)}, {"pad", pad}});
    std::vector<std::string> got;
    for (int round = 0; round < 20; ++round) {
        Advance(30);
        log->OnFrame(rt.time());
        auto& last = http().sent.back();
        if (last.done) {
            for (auto& s : Names(last.request.body)) got.push_back(s);
            http().Answer(http().sent.size() - 1, 200);
            last.done = nullptr;
        }
    }
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n - 1));
    for (int i = 1; i < n; ++i) EXPECT_EQ(got[i - 1], "e" + std::to_string(i));
    for (auto& s : http().sent) EXPECT_LE(s.request.body.size(), sdk::EventLog::kMaxBatchBytes);
}
