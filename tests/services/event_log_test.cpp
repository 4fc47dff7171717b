// The JSON-lines event files: the envelope of every line, rotation, repair after a crash, and the
// batch upload with its saved position, its answers, its backoff and its bound.
#include "sdk/event_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "engine/runtime.h"
#include "sdk/http_policy.h"

namespace {

using Json = nlohmann::json;
using Params = nlohmann::ordered_json;
// The log's other files are named by adding to this path: ".1" and up for old copies,
// ".state.json" for the bookkeeping and ".rejected" for batches set aside. The tests reach them by
// the same suffixes.
const std::string kPath = "analytics/events.jsonl";
constexpr std::int64_t kStartMillis = 1714564800250;  // 2024-05-01T12:00:00.250Z
// Past the first retry's wait, whatever its jitter.
constexpr double kPastFirstRetry = 2.1;

// Keeps each request with its callback and answers nothing by itself. An upload therefore stays
// open until a test calls Answer, which lets a test append, pause or restart while a batch is
// under way.
struct FakeHttp : engine::HttpClient {
    struct Sent {
        engine::HttpRequest request;
        Done done;
    };
    // Grows with each request, retries included, so an index keeps meaning the same request until
    // a test clears the list.
    std::vector<Sent> sent;
    // Returns without calling done: the answer comes later and from outside, as it would from a
    // network.
    void Send(engine::HttpRequest r, Done done) override {
        sent.push_back({std::move(r), std::move(done)});
    }
    // Status 0: no answer at all.
    void Answer(std::size_t i, int status,
                std::vector<std::pair<std::string, std::string>> headers = {},
                std::string body = {}) {
        engine::HttpResponse r;
        r.completed = status != 0;
        r.status = status;
        r.headers = std::move(headers);
        r.body = std::move(body);
        if (!status) r.error = "connection refused";
        // The callback is moved out and its slot cleared before it runs. It may send the next
        // batch, and the push_back in Send can then move the elements of the vector. The empty
        // slot also marks the request as answered, which AnswerAll relies on; moving alone need
        // not leave it empty.
        Done done = std::move(sent.at(i).done);
        sent.at(i).done = nullptr;
        done(r);
    }
    // Needs at least one request: with none, the index wraps round to a huge value and at()
    // throws, which fails the test.
    void AnswerLast(int status, std::vector<std::pair<std::string, std::string>> headers = {},
                    std::string body = {}) {
        Answer(sent.size() - 1, status, std::move(headers), std::move(body));
    }
    // Compares names exactly, case included, and returns the first match. A missing header and an
    // empty one both give an empty string.
    std::string Header(std::size_t i, const std::string& name) const {
        for (auto& [k, v] : sent.at(i).request.headers)
            if (k == name) return v;
        return {};
    }
};

// The wall clock starts at kStartMillis and gives the lines their "ts" and Retry-After dates their
// reference. The waits between uploads are measured in rt.time() instead, which the tests move
// with Frame.
struct HttpPlatform : engine::Platform {
    FakeHttp fake;
    engine::ManualClock manual{kStartMillis};
    engine::HttpClient* http() override { return &fake; }
    engine::Clock* clock() override { return &manual; }
};

// A collector that honours the idempotency key: a batch it has seen is acknowledged, not stored.
struct Collector {
    std::set<std::string> keys;
    std::vector<std::string> lines;
    // Answers 200 for a repeated key too, so the sender can count the batch as delivered and go on
    // to the next one.
    int Take(const FakeHttp::Sent& s, const std::string& key) {
        if (keys.insert(key).second) {
            std::istringstream in(s.request.body);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
        }
        return 200;
    }
};

// Also works as a check: getline hands over a last piece that has no newline, and Json::parse
// throws on a cut or empty line. Text with a torn line in it therefore fails the test that reads
// it.
std::vector<Json> Parsed(const std::string& text) {
    std::vector<Json> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(Json::parse(l));
    return out;
}

// Data files, settings and game time belong to the fixture, while identity and log are replaced by
// Restart. What a new log knows of an earlier one must therefore come from the files.
class EventLogTest : public ::testing::Test {
protected:
    // The framework runs this once before each test, and table-driven tests call it again to give
    // each case empty files and a new log. Game time is not set back, so tests that do this
    // compare retryAt with rt.time() rather than with fixed times.
    void SetUp() override {
        platform.fake.sent.clear();
        rt.SetPlatform(&platform);
        auto owned = std::make_unique<engine::MemoryDataFiles>();
        // The plain pointer is taken before ownership moves to rt, and is replaced together with
        // the files at the next SetUp.
        files = owned.get();
        rt.SetDataFiles(std::move(owned));
        // The lookup finds nothing under any name, so the machine running the tests adds no values
        // through it. Tests set what they need with Override, and those values survive a Restart.
        settings =
            std::make_shared<sdk::Settings>([](const char*) -> const char* { return nullptr; });
        Restart();
    }
    // A new process over the same files.
    void Restart(const std::string& platformName = sdk::Identity::kHeadless) {
        // The identity comes first because the log is built with it. The new log is constructed
        // before the assignment lets go of the old one, so for a moment both exist over the same
        // files.
        identity = std::make_shared<sdk::Identity>("1.2.3", platformName);
        log = std::make_shared<sdk::EventLog>(rt, settings, kPath, "analytics", identity);
    }
    void Upload(const std::string& url = "http://127.0.0.1:8125/collect") {
        settings->Override(sdk::setting::ANALYTICS_URL, url);
    }
    void Append(int n) { log->Append("e" + std::to_string(n), Params::object()); }
    void Advance(double seconds) { rt.Frame(seconds); }
    // Game time on by `seconds`, then one look at the upload.
    void Tick(double seconds = 0) {
        // With 0 seconds the game time stays put and the log just gets another look. Otherwise the
        // frame has to run first, so that OnFrame is given the new time.
        if (seconds > 0) Advance(seconds);
        log->OnFrame(rt.time());
    }
    // A missing file reads as empty, so comparing with "" passes both for a file that is absent
    // and for one with nothing in it.
    std::string File(const std::string& name) {
        auto it = files->files().find(name);
        return it == files->files().end() ? std::string() : it->second;
    }
    FakeHttp& http() { return platform.fake; }
    // A line whose name is missing or not text makes the conversion throw, so a malformed line is
    // not skipped quietly.
    static std::vector<std::string> Names(const std::string& body) {
        std::vector<std::string> out;
        for (auto& j : Parsed(body)) out.push_back(j["name"]);
        return out;
    }
    static std::vector<std::uint64_t> Seqs(const std::string& body) {
        std::vector<std::uint64_t> out;
        for (auto& j : Parsed(body)) out.push_back(j["seq"]);
        return out;
    }
    // Answers every request still open with `status`, as often as new ones come, for a while.
    void AnswerAll(int status) {
        // The limit on rounds keeps an upload that does not come to rest from hanging the test.
        // Callers then notice the trouble in what was delivered.
        for (int round = 0; round < 200; ++round) {
            bool any = false;
            // Goes by index and reads the size anew each time, because answering one request may
            // send another and so grow the list during the loop.
            for (std::size_t i = 0; i < http().sent.size(); ++i)
                if (http().sent[i].done) {
                    http().Answer(i, status);
                    any = true;
                }
            Tick(1);
            if (!any && !log->uploading()) {
                // Quiet after one second may just mean that the next batch is not due yet. A jump
                // beyond the thirty-second interval tells that apart from having nothing left to
                // send.
                Tick(31);
                if (!log->uploading()) return;
            }
        }
    }
    // Goes through the requests whatever their answer was, so a batch sent twice shows its names
    // twice. That makes it fit for checking that nothing is repeated.
    std::vector<std::string> Delivered() {
        std::vector<std::string> out;
        for (auto& s : http().sent)
            for (auto& n : Names(s.request.body)) out.push_back(n);
        return out;
    }

    engine::Runtime rt;
    HttpPlatform platform;
    // Not owned: it is there so that tests can read, write and damage the files behind the log's
    // back.
    engine::MemoryDataFiles* files = nullptr;
    std::shared_ptr<sdk::Settings> settings;
    std::shared_ptr<sdk::Identity> identity;
    // Declared last and so released first, while the settings, the files and the runtime it was
    // built with still exist.
    std::shared_ptr<sdk::EventLog> log;
};

}  // namespace

TEST_F(EventLogTest, EveryLineIsOneEnvelopeOfTheSameFieldsInBothStreams) {
    // Shares the identity with the first log but has its own path, so install and session must
    // agree between the two while the seq must not.
    auto appLog = std::make_shared<sdk::EventLog>(rt, settings, "analytics/app-events.jsonl",
                                                  "app-events", identity);
    log->Append("Game_over", Params::object({{"Score", 120}}));
    appLog->Append("Game_over", Params::object({{"Score", "Score"}}), 120.0);
    appLog->Append("activate_app", Params::object(), 0.0);
    const auto a = Parsed(File(kPath)), b = Parsed(File("analytics/app-events.jsonl"));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 2u);
    const std::vector<std::string> fields{"install", "session", "stream", "seq", "ts",
                                          "name",    "params",  "value",  "app", "platform"};
    for (const Json& line : {a[0], b[0], b[1]}) {
        // Both lists are sorted before comparing, so the order of the fields is free but a missing
        // or an additional one fails.
        std::vector<std::string> keys;
        for (auto it = line.begin(); it != line.end(); ++it) keys.push_back(it.key());
        std::sort(keys.begin(), keys.end());
        std::vector<std::string> want = fields;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(keys, want) << line;
        EXPECT_EQ(line["install"], a[0]["install"]);
        EXPECT_EQ(line["session"], identity->session());
        EXPECT_EQ(line["ts"], kStartMillis);
        EXPECT_EQ(line["app"], "1.2.3");
        EXPECT_EQ(line["platform"], "headless");
        EXPECT_TRUE(line["params"].is_string()) << "a column store takes text, not an object";
    }
    EXPECT_EQ(a[0]["stream"], "analytics");
    EXPECT_EQ(b[0]["stream"], "app-events");
    // The params are JSON inside a JSON string, hence the second parse before comparing contents.
    EXPECT_EQ(Json::parse(a[0]["params"].get<std::string>()), Json({{"Score", 120}}));
    EXPECT_EQ(Json::parse(b[0]["params"].get<std::string>()), Json({{"Score", "Score"}}));
    // A value that was not given is written as null and not left out, which keeps the set of
    // fields the same on each line.
    EXPECT_TRUE(a[0]["value"].is_null());
    EXPECT_EQ(b[0]["value"], 120.0);
    // Each stream counts on its own.
    EXPECT_EQ(a[0]["seq"], 1);
    EXPECT_EQ(b[0]["seq"], 1);
    EXPECT_EQ(b[1]["seq"], 2);
    // One id per installation, kept at the top of the data files, not per stream.
    const std::string install = a[0]["install"];
    EXPECT_EQ(install.size(), 32u);
    EXPECT_EQ(File(sdk::Identity::kInstallFile), install + "\n");

    // The next start: the same installation, a session of its own, and the seq goes on.
    const std::string firstSession = identity->session();
    Restart("desktop");
    Append(2);
    const auto after = Parsed(File(kPath));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1]["install"], install);
    EXPECT_NE(after[1]["session"], firstSession);
    // The new log has appended just one line, yet its number is 2: the count was picked up from
    // what the earlier log left in the files.
    EXPECT_EQ(after[1]["seq"], 2);
    EXPECT_EQ(after[1]["platform"], "desktop");
}

TEST_F(EventLogTest, AnUnreadableInstallationIdIsReplacedOnce) {
    // The bad id is put in place after SetUp has built the identity and the log, and the warning
    // is expected during Append. The file is thus read when the first line needs the id, not at
    // construction.
    files->Write(sdk::Identity::kInstallFile, "not an id\n");
    ::testing::internal::CaptureStderr();
    Append(1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(sdk::Identity::kInstallFile), std::string::npos) << err;
    const std::string install = Parsed(File(kPath))[0]["install"];
    EXPECT_EQ(File(sdk::Identity::kInstallFile), install + "\n");
    // The replacement must have been saved, or this start would make up yet another id and the two
    // lines would disagree.
    Restart();
    Append(2);
    EXPECT_EQ(Parsed(File(kPath))[1]["install"], install);
}

TEST_F(EventLogTest, TheSeqGoesUpByOnePerLineAcrossRotationsAndRestarts) {
    // 2500 lines of more than 900 bytes come to over two megabytes, enough for more than one
    // rotation. The oldest lines are gone by the end, so the check below looks for a run without
    // gaps that ends at 2500, not for one that begins at 1.
    const std::string pad(900, 'x');
    for (int n = 0; n < 2500; ++n) {
        // Restarts at 0, 700, 1400 and 2100, so the count is picked up from files at different
        // stages of filling.
        if (n % 700 == 0) Restart();
        log->Append("e", Params::object({{"pad", pad}}));
    }
    // The state file is behind the lines; the newest line tells.
    std::vector<std::uint64_t> seqs = Seqs(File(kPath + ".1"));
    for (auto s : Seqs(File(kPath))) seqs.push_back(s);
    ASSERT_GT(seqs.size(), 1000u);
    for (std::size_t i = 1; i < seqs.size(); ++i) ASSERT_EQ(seqs[i], seqs[i - 1] + 1) << i;
    EXPECT_EQ(seqs.back(), 2500u);
    // Without its bookkeeping, right after a rotation: only the old copy knows.
    files->Write(kPath, "");
    // With the current file empty and the state gone, the last line of the old copy is the
    // remaining source for the count. Starting again at 1 would reuse numbers that a store
    // de-duplicates on.
    files->Remove(kPath + ".state.json");
    Restart();
    Append(1);
    EXPECT_EQ(Seqs(File(kPath)), std::vector<std::uint64_t>{Seqs(File(kPath + ".1")).back() + 1});
}

TEST_F(EventLogTest, FilesRotateAtOneMegabyteKeepingOneOldCopy) {
    const std::string pad(900, 'x');
    int n = 0;
    for (; n < 3000; ++n) log->Append("e" + std::to_string(n), Params::object({{"pad", pad}}));
    std::string cur = File(kPath), old = File(kPath + ".1");
    EXPECT_LE(cur.size(), sdk::EventLog::kRotateBytes);
    EXPECT_LE(old.size(), sdk::EventLog::kRotateBytes);
    // A line here is longer than 900 bytes but well under 2000. An old copy within 2000 bytes of
    // the limit shows that rotation waits until the next line would not fit.
    EXPECT_GT(old.size(), sdk::EventLog::kRotateBytes - 2000);
    EXPECT_EQ(File(kPath + ".2"), "");  // without a collector nothing waits in older copies
    // The newest events, whole and in order, across the two files.
    std::vector<std::string> names = Names(old);
    for (auto& s : Names(cur)) names.push_back(s);
    ASSERT_FALSE(names.empty());
    // The kept lines must be the last ones written. With n = 3000 and 1800 names kept, the first
    // has to be e1200 and the last e2999.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], "e" + std::to_string(n - names.size() + i));
}

TEST_F(EventLogTest, AnIncompleteLastLineIsDroppedAtTheNextStart) {
    Append(0);
    const std::string whole = File(kPath);
    // Written straight to the file and without a newline, as if the process had died in the middle
    // of a write.
    files->Append(kPath, "{\"name\":\"cut sh");
    Restart();
    Append(1);
    EXPECT_EQ(File(kPath).substr(0, whole.size()), whole);
    EXPECT_EQ(Names(File(kPath)), (std::vector<std::string>{"e0", "e1"}));
    // The torn piece used up no number: the line after it gets 2.
    EXPECT_EQ(Seqs(File(kPath)), (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(EventLogTest, ARotationCutShortIsFinishedAtTheNextStart) {
    // Killed after the new generation (4) was recorded, at each point of the files' move: the
    // current file and the old copies go one place on, oldest first. Or killed once all had
    // moved and lines of the new generation were written, before the state said so.
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        // What the current file must hold after one more Append. Only the case that already has a
        // line of the new generation expects that line in front of e4.
        std::vector<std::string> current = {"e4"};
    };
    const std::string g1 = "{\"name\":\"g1\",\"seq\":1}\n", g2 = "{\"name\":\"g2\",\"seq\":2}\n",
                      g3 = "{\"name\":\"g3\",\"seq\":3}\n", g4 = "{\"name\":\"g4\",\"seq\":4}\n";
    // The copies move oldest first, so each stage leaves a gap in the numbering just where the
    // next move goes. The gap tells how far the rotation had got.
    const Case cases[] = {
        {"nothing moved", {{kPath, g3}, {kPath + ".1", g2}, {kPath + ".2", g1}}},
        {"the oldest moved", {{kPath, g3}, {kPath + ".1", g2}, {kPath + ".3", g1}}},
        {"all old copies moved", {{kPath, g3}, {kPath + ".2", g2}, {kPath + ".3", g1}}},
        {"everything moved", {{kPath + ".1", g3}, {kPath + ".2", g2}, {kPath + ".3", g1}}},
        {"new lines written",
         {{kPath, g4}, {kPath + ".1", g3}, {kPath + ".2", g2}, {kPath + ".3", g1}},
         {"g4", "e4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears away the files and requests of the case before; leftovers would look like another
        // stage of the move.
        SetUp();
        Upload();
        for (auto& [name, text] : c.files) files->Write(name, text);
        // Generation 4 is the current file, which makes ".1" generation 3, ".2" generation 2 and
        // ".3" generation 1. The acknowledged position stands at the start of generation 1, so all
        // of it still waits.
        files->Write(
            kPath + ".state.json",
            R"({"generation":4,"seq":4,"rotating":true,"acked":{"generation":1,"offset":0}})");
        Restart();
        Append(4);
        EXPECT_EQ(File(kPath + ".3"), g1);
        EXPECT_EQ(File(kPath + ".2"), g2);
        EXPECT_EQ(File(kPath + ".1"), g3);
        // A copy here would mean that the files were moved once too often. The last case is the
        // one at risk, since its move was complete although the state still said "rotating".
        EXPECT_EQ(File(kPath + ".4"), "");
        EXPECT_EQ(Names(File(kPath)), c.current);
        // e4 follows the newest line found: 3 + 1 = 4 after g3, and 3 + 2 = 5 where g4 was already
        // written.
        EXPECT_EQ(Seqs(File(kPath)).back(), 3 + c.current.size());
        EXPECT_FALSE(Json::parse(File(kPath + ".state.json")).contains("rotating"));
        // Nothing was acknowledged: every line goes, oldest first.
        Tick();
        ASSERT_EQ(http().sent.size(), 1u);
        // The batch holds g1 alone although g2 and g3 wait too, so a batch ends where its file
        // ends.
        EXPECT_EQ(Names(http().sent[0].request.body), std::vector<std::string>{"g1"});
    }
}

TEST_F(EventLogTest, NothingIsSentWithoutACollector) {
    Append(1);
    Tick();
    log->OnApplicationPause(true);
    EXPECT_TRUE(http().sent.empty());
    Upload("file:///tmp/collect?password=hidden");  // not a place to post to
    ::testing::internal::CaptureStderr();
    // The complaint has to name the setting so that it can be corrected, but must not repeat the
    // address, whose query may carry a password.
    Tick();
    Tick();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(http().sent.empty());
    EXPECT_NE(err.find("analytics.url"), std::string::npos);
    EXPECT_EQ(err.find("hidden"), std::string::npos) << err;
}

TEST_F(EventLogTest, WholeLinesGoInBatchesAtMostEveryThirtySecondsAndAtPause) {
    Upload();
    Append(1);
    Append(2);
    files->Append(kPath, "{\"name\":\"half");  // a line still being written is not sent
    Tick();
    ASSERT_EQ(http().sent.size(), 1u);
    // A reference into the list of requests, good only until the next one is sent, because that
    // may move the elements.
    const auto& req = http().sent[0].request;
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.url, "http://127.0.0.1:8125/collect");
    EXPECT_EQ(http().Header(0, "Content-Type"), "application/x-ndjson");
    EXPECT_EQ(http().Header(0, "X-Plenor-Log"), "analytics");
    EXPECT_FALSE(http().Header(0, "Idempotency-Key").empty());
    EXPECT_FALSE(req.gzip);
    EXPECT_EQ(Names(req.body), (std::vector<std::string>{"e1", "e2"}));
    // The bytes on disk are the body.
    EXPECT_EQ(File(kPath).substr(0, req.body.size()), req.body);
    http().Answer(0, 204);

    // Cuts the half line off again, up to and including the last newline. Otherwise e3 would be
    // written onto its end and the two would make one broken line.
    files->Write(kPath, File(kPath).substr(0, File(kPath).rfind('\n') + 1));
    Append(3);
    Tick(10);
    EXPECT_EQ(http().sent.size(), 1u);  // too soon
    // 10 + 20 seconds since the first batch: the interval of thirty is reached just here.
    Tick(20);
    ASSERT_EQ(http().sent.size(), 2u);
    EXPECT_EQ(Names(http().sent[1].request.body), std::vector<std::string>{"e3"});
    http().Answer(1, 200);

    Append(4);
    log->OnApplicationPause(true);  // going to the background: now, whatever the clock says
    ASSERT_EQ(http().sent.size(), 3u);
    EXPECT_EQ(Names(http().sent[2].request.body), std::vector<std::string>{"e4"});
}

// A start's first frame writes nothing: what is logged meanwhile waits, with the time it was
// logged, and goes to the file in order when released, or at a pause or the quit.
TEST_F(EventLogTest, LinesLoggedWhileHeldAreWrittenInOrderWithTheirOwnTimes) {
    struct Case {
        const char* what;
        std::function<void(sdk::EventLog&)> release;
    };
    const Case cases[] = {
        {"released", [](sdk::EventLog& l) { l.Release(); }},
        {"a pause", [](sdk::EventLog& l) { l.OnApplicationPause(true); }},
        {"the quit", [](sdk::EventLog& l) { l.OnApplicationQuit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();  // a new start over the same files
        const std::string before = File(kPath);
        const std::size_t had = Parsed(before).size();
        platform.manual.Set(kStartMillis);
        log->Hold();
        EXPECT_TRUE(log->Append("first", Params::object()));
        platform.manual.Set(kStartMillis + 1000);
        EXPECT_TRUE(log->Append("second", Params::object()));
        EXPECT_EQ(File(kPath), before) << "nothing written while held";
        platform.manual.Set(kStartMillis + 5000);
        c.release(*log);
        const std::vector<Json> lines = Parsed(File(kPath));
        ASSERT_EQ(lines.size(), had + 2);
        EXPECT_EQ(lines[had]["name"], "first");
        EXPECT_EQ(lines[had + 1]["name"], "second");
        EXPECT_EQ(lines[had]["ts"], kStartMillis);
        EXPECT_EQ(lines[had + 1]["ts"], kStartMillis + 1000);
        EXPECT_EQ(lines[had + 1]["seq"].get<std::uint64_t>(),
                  lines[had]["seq"].get<std::uint64_t>() + 1);
        log->Append("third", Params::object());
        EXPECT_EQ(Parsed(File(kPath)).size(), had + 3) << "released for good";
    }
}

// What a sleeping game wakes for: the next batch's time while lines wait, the retry's after a
// failure; nothing while an answer is on its way, nothing waits, or there is no collector.
TEST_F(EventLogTest, ItsNextWorkIsTheNextBatchOrRetryAndNothingWithoutLinesToSend) {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    auto due = [this] { return log->DueAt(rt.time()); };
    Append(1);
    Tick();
    EXPECT_EQ(due(), kNever) << "no collector";
    Upload();
    EXPECT_LE(due(), rt.time()) << "a line waits and no batch went yet";
    Tick();
    ASSERT_EQ(http().sent.size(), 1u);
    EXPECT_EQ(due(), kNever) << "the answer comes as work of its own";
    http().AnswerLast(204);
    EXPECT_EQ(due(), kNever) << "everything taken";
    Tick(5);
    Append(2);
    EXPECT_NEAR(due(), rt.time() + 25, 1e-9) << "thirty seconds after the last batch";
    Tick(25);
    ASSERT_EQ(http().sent.size(), 2u);
    http().AnswerLast(503);
    ASSERT_EQ(log->failures(), 1);
    EXPECT_EQ(due(), log->retryAt());
}

TEST_F(EventLogTest, EachAnswerTakesRetriesOrSetsTheBatchAside) {
    enum Then { Taken, Again, SetAside };
    // Only what the batch itself causes sets it aside; a credential rotated, a table renamed or
    // a store down heal by an operator's hand, and the lines wait for it.
    const std::pair<int, Then> cases[] = {
        {200, Taken},    {204, Taken},    {0, Again},      {408, Again}, {429, Again},
        {500, Again},    {502, Again},    {503, Again},    {302, Again}, {401, Again},
        {403, Again},    {404, Again},    {405, Again},    {409, Again}, {400, SetAside},
        {413, SetAside}, {415, SetAside}, {422, SetAside},
    };
    for (auto [status, then] : cases) {
        SCOPED_TRACE(status);
        SetUp();
        Upload();
        Append(1);
        Append(2);
        Tick();
        ASSERT_EQ(http().sent.size(), 1u);
        const std::string body = http().sent[0].request.body;
        const std::string key = http().Header(0, "Idempotency-Key");
        ::testing::internal::CaptureStderr();
        http().Answer(0, status, {}, status == 400 ? "Cannot parse input\n at row 1" : "");
        const std::string err = ::testing::internal::GetCapturedStderr();
        Append(3);
        Tick(kPastFirstRetry);
        if (then == Again) {
            // The same bytes under the same key, before anything newer.
            ASSERT_EQ(http().sent.size(), 2u);
            EXPECT_EQ(http().sent[1].request.body, body);
            EXPECT_EQ(http().Header(1, "Idempotency-Key"), key);
            EXPECT_NE(err.find("goes again"), std::string::npos) << err;
            EXPECT_EQ(File(kPath + ".rejected"), "");
            continue;
        }
        if (then == SetAside) {
            // One line says so; the lines wait beside the files, and the upload goes on at once.
            EXPECT_EQ(File(kPath + ".rejected"), body);
            EXPECT_NE(err.find("refused a batch of 2 lines with " + std::to_string(status)),
                      std::string::npos)
                << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            // The collector's reason, on the same line.
            if (status == 400) {
                EXPECT_NE(err.find("(Cannot parse input"), std::string::npos) << err;
            }
            ASSERT_EQ(http().sent.size(), 2u);
        } else {
            EXPECT_TRUE(err.empty()) << err;
            Tick(30);
            ASSERT_EQ(http().sent.size(), 2u);
        }
        EXPECT_EQ(Names(http().sent[1].request.body), std::vector<std::string>{"e3"});
        EXPECT_NE(http().Header(1, "Idempotency-Key"), key);
    }
}

TEST_F(EventLogTest, RetriesBackOffExponentiallyWithJitterUpToTenMinutes) {
    for (double jitter : {0.0, 0.5, 0.999}) {
        SCOPED_TRACE(jitter);
        SetUp();
        // Set after SetUp, which builds a new log and would lose it.
        log->SetJitter([jitter] { return jitter; });
        Upload();
        Append(1);
        Tick();
        std::vector<double> waits;
        for (int attempt = 1; attempt <= 14; ++attempt) {
            ASSERT_EQ(http().sent.size(), static_cast<std::size_t>(attempt));
            http().AnswerLast(503);
            const double wait = log->retryAt() - rt.time();
            waits.push_back(wait);
            // Nothing before its time, not even at a pause; then at once.
            Tick(wait - 0.05);
            log->OnApplicationPause(true);
            ASSERT_EQ(http().sent.size(), static_cast<std::size_t>(attempt));
            // Ends 0.05 seconds past the wait. The size check of the next round confirms that one
            // request went out, and after the last round a fifteenth is left open for the success
            // that follows.
            Tick(0.1);
        }
        for (std::size_t i = 0; i < waits.size(); ++i) {
            // The ceilings run 2, 4, 8 and so on up to 512, and stay at 600 from the tenth wait.
            // The jitter picks a point in the upper half: with 0.5 the third wait is 8 * 0.75 = 6
            // seconds. Fourteen attempts are enough to see the cap hold.
            const double ceiling = std::min(600.0, 2.0 * std::pow(2.0, static_cast<double>(i)));
            EXPECT_NEAR(waits[i], ceiling * (0.5 + 0.5 * jitter), 1e-6) << i;
        }
        EXPECT_LE(waits[0], 2.0);  // the first retry within seconds
        EXPECT_NEAR(waits.back(), 600.0 * (0.5 + 0.5 * jitter), 1e-6);
        // A success starts the count over.
        http().AnswerLast(200);
        Append(2);
        Tick(30);
        http().AnswerLast(503);
        EXPECT_NEAR(log->retryAt() - rt.time(), 2.0 * (0.5 + 0.5 * jitter), 1e-6);
    }
}

TEST_F(EventLogTest, ABatchSetAsideAfterFailedTriesStartsTheNextOnesCountOver) {
    for (double jitter : {0.0, 0.999}) {
        SCOPED_TRACE(jitter);
        SetUp();
        log->SetJitter([jitter] { return jitter; });
        Upload();
        Append(1);
        Tick();
        ::testing::internal::CaptureStderr();
        for (int attempt = 1; attempt <= 4; ++attempt) {
            ASSERT_EQ(http().sent.size(), static_cast<std::size_t>(attempt));
            http().AnswerLast(503);
            Tick(log->retryAt() - rt.time() + 0.01);
        }
        ASSERT_EQ(log->failures(), 4);
        // The fifth try is refused: the batch goes aside and the next one goes at once.
        http().AnswerLast(400);
        ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(File(kPath + ".rejected"), http().sent[0].request.body);
        EXPECT_EQ(log->failures(), 0);
        Append(2);
        Tick();
        ASSERT_EQ(http().sent.size(), 6u);
        EXPECT_EQ(Names(http().sent[5].request.body), std::vector<std::string>{"e2"});
        ::testing::internal::CaptureStderr();
        http().AnswerLast(503);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log->failures(), 1);
        EXPECT_NEAR(log->retryAt() - rt.time(), 2.0 * (0.5 + 0.5 * jitter), 1e-6);
    }
}

TEST_F(EventLogTest, RetryAfterDecidesTheWait) {
    const std::pair<std::string, double> cases[] = {
        {"2", 2.0},
        {"120", 120.0},
        {"Wed, 01 May 2024 12:00:10 GMT", 9.75},  // ten seconds past the minute, from .250
        {"99999999", 3600.0},                     // a broken server stops nothing for good
        {"soon", 1.0},                            // unreadable: the backoff's
        // Never sooner than the first retry would come (1 s at this jitter): no tight loop.
        {"0", 1.0},
        {"0.5", 1.0},
        {"Wed, 01 May 2024 11:00:00 GMT", 1.0},  // a time already past
    };
    for (const auto& [header, wait] : cases) {
        SCOPED_TRACE(header);
        SetUp();
        log->SetJitter([] { return 0.0; });
        Upload();
        Append(1);
        Tick();
        http().AnswerLast(503, {{"retry-after", header}});
        EXPECT_NEAR(log->retryAt() - rt.time(), wait, 1e-6);
        Tick(wait - 0.01);
        EXPECT_EQ(http().sent.size(), 1u);
        Tick(0.02);
        EXPECT_EQ(http().sent.size(), 2u);
    }
}

// A redirect the upload does not follow says where it pointed, without what its query holds.
TEST_F(EventLogTest, ARedirectIsAFailureThatNamesItsStatusAndLocation) {
    Upload();
    Append(1);
    Tick();
    ::testing::internal::CaptureStderr();
    http().AnswerLast(301, {{"location", "https://collector.example/v2?key=secret"}});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("upload failed (the collector answered 301 with Location: "
                       "https://collector.example/v2; an upload follows only 307 and 308)"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(log->failures(), 1);
    Tick(kPastFirstRetry);
    ASSERT_EQ(http().sent.size(), 2u);
    ::testing::internal::CaptureStderr();
    http().AnswerLast(303);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("answered 303 without a Location"), std::string::npos) << err;
    EXPECT_EQ(log->failures(), 2);
}

TEST_F(EventLogTest, TheRejectedFileKeepsTheNewestMegabyteOfWholeLines) {
    Upload();
    // 12 batches of 60 lines make 720 lines of over 2000 bytes, about 1.4 megabytes, so the oldest
    // refused lines have to give way.
    const std::string pad(2000, 'r');
    int n = 0;
    ::testing::internal::CaptureStderr();
    for (int batch = 0; batch < 12; ++batch) {
        for (int i = 0; i < 60; ++i)
            log->Append("e" + std::to_string(n++), Params::object({{"pad", pad}}));
        // Refuses each request as it comes and ticks on until no further one is sent, because 60
        // such lines may take more than one batch.
        for (Tick(30); log->uploading(); Tick(1)) http().AnswerLast(400);
    }
    ::testing::internal::GetCapturedStderr();
    const std::string kept = File(kPath + ".rejected");
    EXPECT_LE(kept.size(), sdk::EventLog::kMaxRejectedBytes);
    // Trimming goes by whole lines, so the file may fall short of its limit, but by no more than
    // about one line.
    EXPECT_GT(kept.size(), sdk::EventLog::kMaxRejectedBytes - 3000);
    const auto names = Names(kept);  // whole lines only
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "e" + std::to_string(n - 1));
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], "e" + std::to_string(n - names.size() + i));
}

TEST_F(EventLogTest, ACollectorDownForAnHourKeepsWhatWaitsWithinItsBound) {
    Upload();
    const double bound = 1024 * 1024;
    // 36000 events of more than 150 bytes each come to over five megabytes, several times this
    // bound, so lines are certain to be dropped.
    settings->Override(sdk::setting::ANALYTICS_MAX_PENDING_BYTES, bound);
    const std::string pad(150, 'w');
    int n = 0, attempts = 0;
    ::testing::internal::CaptureStderr();
    // Ten events a second of game time; every request finds nobody.
    for (int second = 0; second < 3600; ++second) {
        for (int i = 0; i < 10; ++i)
            log->Append("e" + std::to_string(n++), Params::object({{"pad", pad}}));
        Tick(1);
        // Status 0 stands for a connection that was not made, so the batch stays pending and the
        // backoff grows.
        if (log->uploading()) {
            ++attempts;
            http().AnswerLast(0);
        }
        ASSERT_LE(log->pendingBytes(), bound) << second;
        // Adds up the files that carry lines and leaves the state file out. The total may exceed
        // the bound on waiting lines by the size of one file, since dropping and rotating work on
        // files.
        std::uint64_t onDisk = 0;
        for (auto& [name, text] : files->files())
            if (name.rfind(kPath, 0) == 0 && name.find(".state") == std::string::npos)
                onDisk += text.size();
        ASSERT_LE(onDisk, bound + sdk::EventLog::kRotateBytes) << second;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Capped at ten minutes, the retries came a few times an hour, not every frame.
    EXPECT_GE(attempts, 10);
    // Doubling from 2 to 512 seconds uses up 511 to 1022 seconds for the first ten attempts; after
    // that one comes every 300 to 600 seconds. Over an hour this makes about 14 to 20.
    EXPECT_LE(attempts, 25);
    EXPECT_GT(log->droppedLines(), 0u);
    EXPECT_NE(err.find("lines not yet uploaded were dropped"), std::string::npos);

    // Back: the newest lines arrive, in order, none twice, the dropped ones first of all.
    const auto dropped = log->droppedLines();
    // Forgets the failed attempts, whose bodies Delivered would otherwise count as arrived.
    http().sent.clear();
    // Longer than the ten-minute cap, so whatever wait was running is over.
    Tick(700);
    AnswerAll(200);
    const auto got = Delivered();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "e" + std::to_string(n - 1));
    // Each event is either delivered or counted as dropped. If 30000 were dropped, the first to
    // arrive must be e30000 and 6000 must follow in all.
    EXPECT_EQ(got.size() + dropped, static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], "e" + std::to_string(dropped + i)) << i;
    EXPECT_EQ(log->pendingBytes(), 0u);
}

TEST_F(EventLogTest, WhileTheCollectorIsAwayOldCopiesWaitAndGoOldestFirst) {
    Upload();
    const std::string pad(1000, 'y');
    int n = 0;
    // No Tick in this loop, so nothing is sent while the files fill. With a collector set,
    // rotation has to keep copies beyond ".1", because their lines still wait.
    while (File(kPath + ".3").empty())
        log->Append("e" + std::to_string(n++), Params::object({{"pad", pad}}));
    Restart();  // and a restart on top
    for (int i = 0; i < 5; ++i)
        log->Append("e" + std::to_string(n++), Params::object({{"pad", pad}}));
    AnswerAll(200);
    const auto got = Delivered();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(got[i], "e" + std::to_string(i));
    for (auto& s : http().sent) EXPECT_LE(s.request.body.size(), sdk::EventLog::kMaxBatchBytes);
    // A backlog drains batch after batch, not one per thirty seconds.
    EXPECT_LT(rt.time(), 200);
    // Taken: the old copies beyond the newest go.
    Append(n);
    EXPECT_EQ(File(kPath + ".2"), "");
}

TEST_F(EventLogTest, TheBrowserSendsASimpleRequestAndTheDesktopItsHeaders) {
    const std::string url = "http://127.0.0.1:8123/?query=INSERT%20INTO%20t%20FORMAT%20JSONEachRow";
    Upload(url);
    settings->Override(sdk::setting::ANALYTICS_GZIP, true);
    settings->Override(sdk::setting::ANALYTICS_HEADERS,
                       Json{{"Authorization", "Basic c2VjcmV0LXZhbHVl"}, {"X-Tenant", "t1"}});
    Append(1);
    Tick();
    ASSERT_EQ(http().sent.size(), 1u);
    const auto& desk = http().sent[0].request;
    EXPECT_EQ(desk.url, url);
    EXPECT_TRUE(desk.gzip);
    EXPECT_EQ(http().Header(0, "Authorization"), "Basic c2VjcmV0LXZhbHVl");
    EXPECT_EQ(http().Header(0, "X-Tenant"), "t1");
    // A refusal that echoes the secret shows it nowhere.
    ::testing::internal::CaptureStderr();
    http().AnswerLast(400, {}, "bad request from Basic c2VjcmV0LXZhbHVl");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("c2VjcmV0LXZhbHVl"), std::string::npos) << err;
    EXPECT_NE(err.find("400"), std::string::npos) << err;

    Restart(sdk::Identity::kWeb);
    Append(2);
    Tick();
    ASSERT_EQ(http().sent.size(), 2u);
    const auto& web = http().sent[1].request;
    EXPECT_EQ(web.url, url);  // exactly as configured
    EXPECT_EQ(web.headers, (std::vector<std::pair<std::string, std::string>>{
                               {"Content-Type", "text/plain"}}));
    EXPECT_FALSE(web.gzip);
    // What a store de-duplicates on is in every line.
    for (auto& line : Parsed(web.body)) {
        EXPECT_TRUE(line["install"].is_string());
        EXPECT_EQ(line["stream"], "analytics");
        EXPECT_TRUE(line["seq"].is_number_unsigned());
        EXPECT_EQ(line["platform"], "web");
    }
}

TEST_F(EventLogTest, AKillBetweenSendAndAcknowledgementSendsNoLineTwice) {
    Collector collector;
    Upload();
    for (int i = 0; i < 3; ++i) Append(i);
    Tick();
    ASSERT_EQ(http().sent.size(), 1u);
    // The collector stores the batch, and the process dies before its answer is handled.
    collector.Take(http().sent[0], http().Header(0, "Idempotency-Key"));
    // Drops the callback together with the request, so the log does not learn that the batch was
    // stored.
    http().sent.clear();
    Restart();
    // Lands in the same file right behind the unacknowledged lines. The end of the batch must have
    // been saved before the kill, or e3 would join it, the body would differ from what the key
    // stood for, and the collector would discard e3 with the repeat.
    Append(3);
    Tick();
    ASSERT_EQ(http().sent.size(), 1u);
    // The same bytes under the same key, not merged with what came after the restart.
    EXPECT_EQ(Names(http().sent[0].request.body), (std::vector<std::string>{"e0", "e1", "e2"}));
    // The key is already known, so Take stores nothing this time and still answers 200, which
    // moves the saved position past e2.
    http().Answer(0, collector.Take(http().sent[0], http().Header(0, "Idempotency-Key")));
    Tick(30);
    ASSERT_EQ(http().sent.size(), 2u);
    http().Answer(1, collector.Take(http().sent[1], http().Header(1, "Idempotency-Key")));
    std::vector<std::string> stored;
    for (auto& l : collector.lines) stored.push_back(Json::parse(l)["name"]);
    EXPECT_EQ(stored, (std::vector<std::string>{"e0", "e1", "e2", "e3"}));
    // Acknowledged: a further restart sends nothing old.
    Restart();
    Tick(30);
    EXPECT_EQ(http().sent.size(), 2u);
}

TEST_F(EventLogTest, AtTheEndTheLastLinesGoAtOnceAndTheRestAsEachBatchIsAnswered) {
    Upload();
    Append(1);
    Tick();
    ASSERT_EQ(http().sent.size(), 1u);
    Append(2);
    // A batch in flight: the last lines wait for its answer, then go without a frame.
    log->Finish();
    EXPECT_EQ(http().sent.size(), 1u);
    EXPECT_TRUE(log->Busy());
    http().Answer(0, 200);
    ASSERT_EQ(http().sent.size(), 2u);
    EXPECT_EQ(Names(http().sent[1].request.body), std::vector<std::string>{"e2"});
    EXPECT_TRUE(log->Busy());
    http().Answer(1, 200);
    EXPECT_FALSE(log->Busy());
    EXPECT_EQ(http().sent.size(), 2u);

    // Nothing in flight, the interval not over: the line logged just before the end goes now.
    Restart();
    Tick();  // a start's first look: nothing waits
    Append(3);
    Tick(1);
    EXPECT_EQ(http().sent.size(), 2u);
    log->Finish();
    ASSERT_EQ(http().sent.size(), 3u);
    EXPECT_EQ(Names(http().sent[2].request.body), std::vector<std::string>{"e3"});

    // A collector being backed off is not hurried by the end; the lines wait for the next start.
    ::testing::internal::CaptureStderr();
    http().Answer(2, 503);
    ::testing::internal::GetCapturedStderr();
    Restart();
    Append(4);
    Tick();
    ASSERT_EQ(http().sent.size(), 4u);
    ::testing::internal::CaptureStderr();
    http().Answer(3, 503);
    ::testing::internal::GetCapturedStderr();
    log->Finish();
    EXPECT_EQ(http().sent.size(), 4u);
    EXPECT_FALSE(log->Busy());
}

TEST_F(EventLogTest, LinesAndBatchesAfterALostUploadStateNameNothingStoredBefore) {
    Upload();
    for (int i = 1; i <= 3; ++i) Append(i);
    Tick();
    ASSERT_EQ(http().sent.size(), 1u);
    const std::string firstKey = http().Header(0, "Idempotency-Key");
    const auto before = Parsed(http().sent[0].request.body);
    http().Answer(0, 200);
    // The state folder goes (its files and the upload state with them); the installation stays.
    for (const std::string& name : {kPath, kPath + ".state.json"}) files->Remove(name);
    Restart();
    for (int i = 1; i <= 3; ++i) Append(i);
    Tick(30);
    ASSERT_EQ(http().sent.size(), 2u);
    const auto after = Parsed(http().sent[1].request.body);
    EXPECT_NE(http().Header(1, "Idempotency-Key"), firstKey);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // The numbering starts over under the same installation, in a session of its own.
        EXPECT_EQ(after[i]["seq"], before[i]["seq"]);
        EXPECT_EQ(after[i]["install"], before[i]["install"]);
        EXPECT_NE(after[i]["session"], before[i]["session"]);
    }
}

TEST_F(EventLogTest, LinesFromBeforeTheEnvelopeStayLocal) {
    // An earlier version's file and state: no store could tell its lines apart.
    files->Write(kPath, "{\"ts\":\"2024-05-01T12:00:00.250Z\",\"name\":\"old\",\"params\":{}}\n");
    files->Write(kPath + ".state.json",
                 R"({"install":"abc","generation":1,"acked":{"generation":1,"offset":0}})");
    Upload();
    Restart();
    ::testing::internal::CaptureStderr();
    Append(1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("not uploaded"), std::string::npos) << err;
    Tick();
    ASSERT_EQ(http().sent.size(), 1u);
    // Only the line written with the envelope goes out. It starts the count at 1, as the old line
    // has no number to go on from.
    EXPECT_EQ(Names(http().sent[0].request.body), std::vector<std::string>{"e1"});
    EXPECT_EQ(Seqs(http().sent[0].request.body), std::vector<std::uint64_t>{1});
}

TEST(UploadPolicy, RetryAfterReadsSecondsAndHttpDates) {
    const std::int64_t now = 1714564800000;  // Wed, 01 May 2024 12:00:00 GMT
    // An unreadable value gives no result rather than 0, because 0 means "at once" while no result
    // leaves the wait to the backoff. Results stay between 0 and 3600: a date a day ahead is 86400
    // seconds away and comes out as 3600.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"0", 0.0},
        {" 7 ", 7.0},
        {"Wed, 01 May 2024 12:01:00 GMT", 60.0},
        {"Wed, 01 May 2024 11:00:00 GMT", 0.0},  // past: at once
        {"Thu, 02 May 2024 12:00:00 GMT", 3600.0},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"Wed, 01 May 2024 12:01:00 UTC", std::nullopt},
        {"Wed, 01 Foo 2024 12:01:00 GMT", std::nullopt},
    };
    for (auto [text, want] : cases) EXPECT_EQ(sdk::RetryAfterSeconds(text, now), want) << text;
}

TEST(UploadPolicy, AnAddressShowsNoCredentialsOrQuery) {
    // Scheme, host, port and path remain, enough to recognise the collector. User, password, query
    // and fragment go, since the first three can hold secrets.
    EXPECT_EQ(sdk::ShownUrl("https://u:p@h.example:8123/?query=INSERT&password=x"),
              "https://h.example:8123/");
    EXPECT_EQ(sdk::ShownUrl("http://h/collect#frag"), "http://h/collect");
}
