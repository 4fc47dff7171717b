// The upload into a real column store: Debian's clickhouse-server, started by the test on a
// loopback port of its own, with deploy/clickhouse/schema.sql applied, takes the game's batches
// through its HTTP interface with nothing of ours in between. A scripted headless game's lines
// land one row per line, joinable across the streams by install; and over two hundred kills of
// the real binary in the middle of its uploads, each line is counted once with FINAL and none is
// missing.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "../support/clickhouse_server.h"
#include "event_lines.h"
#include "game_fixture.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using eventlines::EndAnyGame;
using eventlines::KeyOf;
using eventlines::kStreams;
using eventlines::LinesOf;
using eventlines::ReadAll;

// The game's own address for the store, with nothing in between: the query, URL-encoded.
const std::string kInsert =
    "/?query=INSERT%20INTO%20plenor.events%20FORMAT%20JSONEachRow"
    "&input_format_skip_unknown_fields=1";
}  // namespace

class ClickHouseScenario : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        ASSERT_TRUE(server_.ready()) << server_.error();
        std::string error;
        ASSERT_TRUE(
            server_.Apply(fs::path(PLENOR_SOURCE_DIR) / "deploy/clickhouse/schema.sql", &error))
            << error;
    }
    void WriteSettings(const fs::path& data, bool gzip = false) {
        fs::create_directories(data);
        std::ofstream(data / "settings.json") << Json{
            {"analytics", {{"url", server_.Url(kInsert)}, {"gzip", gzip}}},
            {"ads", {{"enabled", false}}}}.dump();
    }
    // Rows of a query, 64-bit numbers as numbers.
    std::vector<Json> Rows(const std::string& sql) {
        std::string error;
        auto text = server_.Query(sql + " FORMAT JSONEachRow", &error,
                                  "output_format_json_quote_64bit_integers=0");
        EXPECT_TRUE(text) << error;
        std::vector<Json> out;
        std::istringstream in(text.value_or(""));
        for (std::string l; std::getline(in, l);) out.push_back(Json::parse(l));
        return out;
    }
    std::uint64_t Count(const std::string& sql) {
        auto rows = Rows(sql);
        return rows.size() == 1 ? rows[0].begin()->get<std::uint64_t>() : 0;
    }

    testsupport::ClickHouseServer server_;
};

TEST_F(ClickHouseScenario, AScriptedGamesLinesLandOneRowEachJoinableAcrossTheStreams) {
    const fs::path data = dir_ / "data";
    WriteSettings(data);
    DataGame d = ReturningPlayer();
    Launch(&d);
    Run("wait 1\n" + EndTheGame() + "wait 3\n");
    const int score = State()["score"];
    ASSERT_GT(score, 0);
    Run("click ButtonPlay\nwait 1\npause\nwait 1\nresume\n");
    Stop();
    // A second start, its bodies gzip-compressed.
    WriteSettings(data, true);
    Launch(&d);
    Run("wait 1\npause\nwait 1\n");
    Stop();

    std::map<std::string, Json> lines;
    for (auto& l : LinesOf(data)) {
        Json j = Json::parse(l);
        lines[KeyOf(j)] = j;
    }
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(Count("SELECT count() FROM plenor.events FINAL"), lines.size());
    // Each row is its line, field for field.
    const auto rows = Rows("SELECT * FROM plenor.events FINAL");
    ASSERT_EQ(rows.size(), lines.size());
    for (const Json& row : rows) {
        auto it = lines.find(KeyOf(row));
        ASSERT_NE(it, lines.end()) << row;
        EXPECT_EQ(row, it->second);
    }
    // The two streams join on the installation.
    const auto joined = Rows(
        "SELECT install, a, b FROM "
        "(SELECT install, count() AS a FROM plenor.events FINAL WHERE stream = 'analytics' "
        "GROUP BY install) ALL INNER JOIN "
        "(SELECT install, count() AS b FROM plenor.events FINAL WHERE stream = 'app-events' "
        "GROUP BY install) USING install");
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0]["install"], ReadAll(data / "install-id").substr(0, 32));
    EXPECT_EQ(joined[0]["a"].get<std::uint64_t>() + joined[0]["b"].get<std::uint64_t>(),
              lines.size());
    EXPECT_EQ(Count("SELECT uniqExact(session) FROM plenor.events FINAL"), 2u);
    // A query reads the parameters and the values.
    const auto over = Rows(
        "SELECT stream, visitParamExtractInt(params, 'Score') AS score, "
        "visitParamExtractString(params, 'Score') AS text, value FROM plenor.events FINAL "
        "WHERE name = 'Game_over' ORDER BY stream");
    ASSERT_EQ(over.size(), 2u);
    EXPECT_EQ(over[0]["stream"], "analytics");
    EXPECT_EQ(over[0]["score"], score);
    EXPECT_TRUE(over[0]["value"].is_null());
    EXPECT_EQ(over[1]["text"], "Score");
    EXPECT_EQ(over[1]["value"], score);
    EXPECT_EQ(Count("SELECT countIf(platform != 'headless' OR app != '" PLENOR_VERSION
                    "') FROM plenor.events"),
              0u);
}

TEST_F(ClickHouseScenario, EveryLineLandsExactlyOnceAcrossTwoHundredKillsMidUpload) {
    constexpr int kInstalls = 8, kKillsEach = 25;
    constexpr std::size_t kLinesEach = 60;
    const fs::path doc = dir_ / "doc.xml";
    std::ofstream(doc) << WriteDocument(ReturningPlayer());
    const std::string pref = "PlenorHexaTorvel=" + doc.string();
    // Four games a run, a batch at each pause.
    std::string script = "wait 1\n";
    for (int game = 0; game < 4; ++game)
        script += EndAnyGame() + "wait 3\nclick ButtonPlay\nwait 0.5\npause\nframes 8\nresume\n";
    // The restart that finishes: everything left goes, in as many batches as it takes.
    const std::string finish =
        "wait 1\npause\nframes 10\nresume\nwait 31\npause\nframes 10\nresume\nwait 31\n";
    std::ofstream(dir_ / "play.txt") << script;
    std::ofstream(dir_ / "finish.txt") << finish;

    // How a run ends: at a moment of the run's time, or a little after a batch was recorded as
    // going out (its state file names it), or not killed at all.
    struct Kill {
        enum { AtMoment, AfterSend, Never } how = Never;
        std::chrono::microseconds after{0};
    };
    // One run of the binary. True when it was killed as asked (or, not to be killed, ended
    // cleanly).
    auto play = [&](const fs::path& data, const fs::path& scriptFile, std::uint64_t seed, Kill kill,
                    std::string& problem) {
        const std::string dataArg = data.string(), scriptArg = scriptFile.string(),
                          seedArg = std::to_string(seed), errFile = (data / "stderr.txt").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 1);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) ::dup2(err, 2);
            ::execl(PLENOR_BINARY, PLENOR_BINARY, "--headless", "--seed", seedArg.c_str(),
                    "--data-dir", dataArg.c_str(), "--set-pref", pref.c_str(), "--script",
                    scriptArg.c_str(), nullptr);
            ::_exit(127);
        }
        int status = 0;
        const auto start = std::chrono::steady_clock::now();
        auto exited = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
        if (kill.how == Kill::AfterSend) {
            auto sending = [&] {
                for (const std::string& stream : kStreams)
                    if (ReadAll(data / (stream + ".state.json")).find("pending") !=
                        std::string::npos)
                        return true;
                return false;
            };
            while (!sending() && !exited()) {
            }
        }
        // Busy until the moment: the kill lands wherever the run is by then.
        if (kill.how != Kill::Never) {
            const auto at =
                (kill.how == Kill::AtMoment ? start : std::chrono::steady_clock::now()) +
                kill.after;
            while (std::chrono::steady_clock::now() < at) {
            }
            if (exited()) return false;  // the script ended first
            ::kill(pid, SIGKILL);
        }
        ::waitpid(pid, &status, 0);
        if (kill.how != Kill::Never) return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            problem = "the finishing run of " + dataArg + " ended with " + std::to_string(status) +
                      ": " + ReadAll(errFile);
        return problem.empty();
    };

    std::atomic<int> kills{0};
    std::mutex mutex;
    std::vector<std::string> problems;
    std::vector<std::thread> workers;
    for (int i = 0; i < kInstalls; ++i)
        workers.emplace_back([&, i] {
            const fs::path data = dir_ / ("install-" + std::to_string(i));
            WriteSettings(data);
            std::mt19937 rng(7919 * (i + 1));
            std::string problem;
            // Kills land at moments of the clock, so a loaded machine writes fewer lines a run:
            // it plays on until the install has written its share, within a bound.
            auto shortOfItsShare = [&](int done) {
                return done < kKillsEach || LinesOf(data).size() < kLinesEach;
            };
            for (int done = 0, tries = 0; shortOfItsShare(done) && tries < 12 * kKillsEach;
                 ++tries) {
                Kill kill;
                if (rng() % 2) {
                    kill.how = Kill::AtMoment;
                    kill.after = std::chrono::microseconds(rng() % 400000);
                } else {
                    kill.how = Kill::AfterSend;
                    kill.after = std::chrono::microseconds(rng() % 20000);
                }
                if (play(data, dir_ / "play.txt", rng(), kill, problem)) ++done, ++kills;
            }
            if (!play(data, dir_ / "finish.txt", rng(), Kill{}, problem)) {
                std::lock_guard<std::mutex> lock(mutex);
                problems.push_back(problem);
            }
        });
    for (auto& w : workers) w.join();
    for (auto& p : problems) ADD_FAILURE() << p;
    EXPECT_GE(kills.load(), 200);

    // Every line written, each stream's seq one more per line across all those starts.
    std::map<std::string, Json> lines;
    for (int i = 0; i < kInstalls; ++i) {
        const fs::path data = dir_ / ("install-" + std::to_string(i));
        EXPECT_FALSE(fs::exists(data / "analytics/events.jsonl.rejected"));
        std::map<std::string, std::uint64_t> last;
        for (auto& l : LinesOf(data)) {
            Json j = Json::parse(l);
            std::uint64_t& prev = last[j["stream"].get<std::string>()];
            EXPECT_EQ(j["seq"].get<std::uint64_t>(), prev + 1) << data << " " << l;
            prev = j["seq"];
            lines[KeyOf(j)] = j;
        }
    }
    ASSERT_GT(lines.size(), 400u);
    // Re-sent lines were inserted again; FINAL counts each once.
    const std::uint64_t inserted = server_.RowsInserted("plenor.events");
    EXPECT_GT(inserted, lines.size()) << "no kill fell between an insert and its answer";
    EXPECT_EQ(Count("SELECT count() FROM plenor.events FINAL"), lines.size())
        << inserted << " rows inserted in all";
    const auto rows = Rows("SELECT * FROM plenor.events FINAL");
    std::set<std::string> inStore;
    for (const Json& row : rows) {
        inStore.insert(KeyOf(row));
        auto it = lines.find(KeyOf(row));
        ASSERT_NE(it, lines.end()) << "a row no line wrote: " << row;
        EXPECT_EQ(row, it->second);
    }
    for (auto& [key, line] : lines) EXPECT_TRUE(inStore.count(key)) << "missing: " << line;
    RecordProperty("kills", kills.load());
    RecordProperty("lines", static_cast<int>(lines.size()));
    RecordProperty("rowsInserted", static_cast<int>(inserted));
    std::cout << kills.load() << " kills, " << lines.size() << " lines, " << inserted
              << " rows inserted\n";
}
