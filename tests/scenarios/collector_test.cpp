// The collector as a publisher deploys it: Debian's nginx with deploy/nginx in front of Debian's
// clickhouse-server with deploy/clickhouse/schema.sql, started by deploy/clickhouse/cluster's
// script on loopback ports of their own. The collector takes the game's lines and nothing else;
// and no line is lost where one used to be: a state folder lost between two runs, a quit or a stop
// signal right after an event, the table away for a while, a table that lacks a column the game
// sends.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "../support/collector_stack.h"
#include "event_lines.h"
#include "game_fixture.h"
#include "sdk/event_log.h"
#include "sdk/local_analytics.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using eventlines::EndAnyGame;
using eventlines::KeyOf;
using eventlines::LinesOf;
using eventlines::ReadAll;
using testsupport::CollectorStack;

// One line as the game writes it.
std::string Line(const std::string& install, int seq) {
    return Json{{"install", install},      {"session", "s1"},
                {"stream", "analytics"},   {"seq", seq},
                {"ts", 1714564800250},     {"name", "Start_game"},
                {"params", "{\"Gem\":3}"}, {"value", nullptr},
                {"app", "1.0.0"},          {"platform", "web"}}
               .dump() +
           "\n";
}

// The real binary, headless, its script read from a pipe and its output read line by line.
class GameProcess {
  public:
    GameProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const fs::path& errFile) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) ::dup2(err, 2);
            ::close(in[1]);
            ::close(out[0]);
            for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv{const_cast<char*>(PLENOR_BINARY)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(PLENOR_BINARY, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toGame_ = in[1];
        fromGame_ = ::fdopen(out[0], "r");
    }
    ~GameProcess() {
        if (toGame_ >= 0) ::close(toGame_);
        if (fromGame_) std::fclose(fromGame_);
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void Write(const std::string& script) const {
        for (std::size_t at = 0; at < script.size();) {
            const ssize_t n = ::write(toGame_, script.data() + at, script.size() - at);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }
    // Writes a script that ends in `state` and reads up to its answer: all of it has run.
    Json Run(const std::string& script) {
        Write(script + "state\n");
        char buf[1 << 16];
        while (std::fgets(buf, sizeof buf, fromGame_)) {
            Json j = Json::parse(buf, nullptr, false);
            if (j.is_object() && j.contains("stage")) return j;
        }
        return nullptr;
    }
    void CloseScript() {
        ::close(toGame_);
        toGame_ = -1;
    }
    void Signal(int signal) const { ::kill(pid_, signal); }
    // How it ended.
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        return status;
    }

  private:
    pid_t pid_ = -1;
    int toGame_ = -1;
    std::FILE* fromGame_ = nullptr;
    bool ended_ = false;
};

}  // namespace

class CollectorScenario : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        ASSERT_TRUE(stack_.ready()) << stack_.error();
    }

    void WriteSettings(const fs::path& folder) {
        fs::create_directories(folder);
        std::ofstream(folder / "settings.json") << Json{
            {"analytics", {{"url", stack_.collectorUrl()}}},
            {"remote", {{"url", stack_.Env("SWITCHES_URL")}}},
            {"ads", {{"enabled", false}}}}.dump();
    }
    std::string Query(const std::string& sql) {
        std::string error;
        auto answer = stack_.Query(sql, &error);
        EXPECT_TRUE(answer) << sql << ": " << error;
        return answer.value_or("");
    }
    // What the Buffer holds goes into the table first.
    void Flush() { Query("OPTIMIZE TABLE plenor.events_buffer"); }
    std::vector<Json> Rows(const std::string& sql) {
        std::string error;
        auto text = stack_.Query(sql + " FORMAT JSONEachRow", &error, 1,
                                 "output_format_json_quote_64bit_integers=0");
        EXPECT_TRUE(text) << error;
        std::vector<Json> out;
        std::istringstream in(text.value_or(""));
        for (std::string l; std::getline(in, l);) out.push_back(Json::parse(l));
        return out;
    }
    std::uint64_t Count(const std::string& sql) {
        return std::strtoull(Query(sql).c_str(), nullptr, 10);
    }
    // Every line of `lines` is one row of the store, and the store holds no other.
    void ExpectStoredOnce(const std::vector<std::string>& lines) {
        Flush();
        std::map<std::string, Json> want;
        for (auto& l : lines) {
            Json j = Json::parse(l);
            want[KeyOf(j)] = j;
        }
        ASSERT_EQ(want.size(), lines.size()) << "two lines under one name";
        EXPECT_EQ(Count("SELECT count() FROM plenor.events FINAL"), want.size());
        std::set<std::string> seen;
        for (const Json& row : Rows("SELECT * FROM plenor.events FINAL")) {
            auto it = want.find(KeyOf(row));
            ASSERT_NE(it, want.end()) << "a row no line wrote: " << row;
            EXPECT_EQ(row, it->second);
            seen.insert(it->first);
        }
        for (auto& [key, line] : want) EXPECT_TRUE(seen.count(key)) << "missing: " << line;
    }
    std::shared_ptr<sdk::EventLog> Log(const std::string& path) {
        for (auto& l : sdk::Find(*rt_)->listeners)
            if (auto log = std::dynamic_pointer_cast<sdk::EventLog>(l); log && log->path() == path)
                return log;
        return nullptr;
    }
    // A returning player's document, for the real binary.
    std::string DocPref() {
        const fs::path doc = dir_ / "doc.xml";
        std::ofstream(doc) << WriteDocument(ReturningPlayer());
        return "PlenorHexaTorvel=" + doc.string();
    }

    CollectorStack stack_{CollectorStack::Kind::Single};
};

TEST_F(CollectorScenario, TakesTheGamesLinesAndNothingElse) {
    const std::string url = stack_.collectorUrl();
    // The browser's upload: a simple request from another site.
    auto taken = CollectorStack::Send("POST", url, Line("a1", 1),
                                      {"Content-Type: text/plain", "Origin: https://game.example"});
    EXPECT_EQ(taken.status, 200) << taken.body;
    EXPECT_EQ(taken.headers["access-control-allow-origin"], "*");
    EXPECT_EQ(taken.headers.count("x-clickhouse-server-display-name"), 0u);
    // A preflight is not needed, and not answered.
    auto preflight =
        CollectorStack::Send("OPTIONS", url, "",
                             {"Origin: https://game.example", "Access-Control-Request-Method: POST",
                              "Access-Control-Request-Headers: x-plenor-log"});
    EXPECT_EQ(preflight.status, 405);
    EXPECT_EQ(preflight.headers.count("access-control-allow-methods"), 0u);

    // Statements, in the body or in the address, in the client's own credentials and settings,
    // run nowhere: the body is lines for the one insert, whatever it holds.
    Query("CREATE TABLE plenor.keep (x UInt8) ENGINE = Memory");
    Query("INSERT INTO plenor.keep VALUES (7)");
    const std::pair<std::string, std::string> attempts[] = {
        {url, "SELECT x FROM plenor.keep"},
        {url, "DROP TABLE plenor.keep"},
        {url + "?query=DROP%20TABLE%20plenor.keep", ""},
        {url + "?query=SELECT%20x%20FROM%20plenor.keep", ""},
        {url + "?user=default&password=&database=plenor&readonly=0", "DROP TABLE plenor.keep"},
    };
    for (const auto& [address, body] : attempts) {
        SCOPED_TRACE(address + " " + body);
        auto a = CollectorStack::Send("POST", address, body,
                                      {"X-ClickHouse-User: default", "Authorization: Basic Og=="});
        // A statement in the body is no line: refused.
        if (!body.empty()) {
            EXPECT_NE(a.status / 100, 2) << a.body;
        }
        EXPECT_NE(a.body, "7\n");
    }
    EXPECT_EQ(Query("SELECT x FROM plenor.keep"), "7\n");
    // What a line of the game looks like goes in, even with the address's query.
    EXPECT_EQ(CollectorStack::Send("POST", url + "?query=DROP%20TABLE%20plenor.keep", Line("a2", 1))
                  .status,
              200);
    EXPECT_EQ(Query("SELECT x FROM plenor.keep"), "7\n");

    // Other methods, other paths, a body larger than any batch.
    for (const std::string method : {"GET", "HEAD", "PUT", "DELETE", "PATCH"})
        EXPECT_EQ(CollectorStack::Send(method, url, method == "GET" || method == "HEAD" ? "" : "x")
                      .status,
                  405)
            << method;
    for (const std::string path : {"/", "/?query=SELECT%201", "/v1/events/more", "/v1/event",
                                   "/play", "/v1/switches.json/.."})
        EXPECT_EQ(CollectorStack::Send("POST", stack_.Url(path), "SELECT 1").status, 404) << path;
    std::string big;
    while (big.size() <= 512 * 1024) big += Line("big", static_cast<int>(big.size()));
    auto tooLarge = CollectorStack::Send("POST", url, big);
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.headers["access-control-allow-origin"], "*");

    // The remote switches, revalidated at each use.
    std::ofstream(stack_.Env("SWITCHES_FILE")) << R"({"clone_prob": "false"})";
    auto switches = CollectorStack::Send("GET", stack_.Env("SWITCHES_URL"), "");
    EXPECT_EQ(switches.status, 200);
    EXPECT_EQ(switches.body, R"({"clone_prob": "false"})");
    EXPECT_EQ(switches.headers["access-control-allow-origin"], "*");
    EXPECT_EQ(switches.headers["cache-control"], "no-cache");
    ASSERT_FALSE(switches.headers["etag"].empty());
    EXPECT_EQ(CollectorStack::Send("GET", stack_.Env("SWITCHES_URL"), "",
                                   {"If-None-Match: " + switches.headers["etag"]})
                  .status,
              304);
    EXPECT_EQ(CollectorStack::Send("POST", stack_.Env("SWITCHES_URL"), "x").status, 403);

    // Only the lines landed, each once.
    Flush();
    EXPECT_EQ(Query("SELECT install, count() FROM plenor.events FINAL GROUP BY install ORDER BY "
                    "install FORMAT TSV"),
              "a1\t1\na2\t1\n");
}

TEST_F(CollectorScenario, AFastPlayerIsSlowedAndStillLosesNoLine) {
    // One address past its rate: 429, which the game backs off from.
    constexpr int kSent = 300;
    int limited = 0, taken = 0;
    for (int i = 1; i <= kSent; ++i) {
        const long status =
            CollectorStack::Send("POST", stack_.collectorUrl(), Line("fast", i)).status;
        limited += status == 429;
        taken += status == 200;
    }
    EXPECT_GT(limited, 0);
    EXPECT_GE(taken, 40);
    EXPECT_EQ(limited + taken, kSent);
    Flush();
    EXPECT_EQ(Count("SELECT count() FROM plenor.events FINAL"), static_cast<std::uint64_t>(taken));
}

TEST_F(CollectorScenario, AScriptedGamesLinesLandThroughItWithNoCredentialInThePlayersFiles) {
    const fs::path data = dir_ / "data";
    WriteSettings(data);
    std::ofstream(stack_.Env("SWITCHES_FILE")) << R"({"clone_prob": "false"})";
    DataGame d = ReturningPlayer();
    Launch(&d);
    Run("wait 1\n" + EndAnyGame() + "wait 3\nclick ButtonPlay\nwait 1\npause\nwait 1\nresume\n");
    EXPECT_FALSE(Data().GameConfig.IsTorvelProb) << "the switches came through the collector";
    Run("wait 31\npause\nwait 1\n");
    Stop();
    const auto lines = LinesOf(data);
    ASSERT_GE(lines.size(), 6u);
    ExpectStoredOnce(lines);
    // The desktop's own headers went through and changed nothing; no file of the player's holds
    // a credential of the store.
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (!entry.is_regular_file()) continue;
        const std::string text = ReadAll(entry.path());
        EXPECT_EQ(text.find(stack_.Env("COLLECTOR_PASSWORD")), std::string::npos) << entry.path();
        EXPECT_EQ(text.find(stack_.Env("ADMIN_PASSWORD")), std::string::npos) << entry.path();
    }
    const auto log = stack_.AccessLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find(" POST /v1/events 200 ") != std::string::npos &&
               l.find("\"application/x-ndjson\"") != std::string::npos;
    }));
}

TEST_F(CollectorScenario, AStateFolderLostBetweenTwoRunsReplacesNoRow) {
    // The player's own folders: the state folder (the event files and their upload state) may
    // be lost without harm, the installation id lives on in the data folder.
    const fs::path config = dir_ / "config", state = dir_ / "state", home = dir_ / "home";
    WriteSettings(config / "plenor-block-puzzle");
    fs::create_directories(home);
    const std::vector<std::string> env{
        "XDG_CONFIG_HOME=" + config.string(), "XDG_STATE_HOME=" + state.string(),
        "XDG_DATA_HOME=" + (dir_ / "share").string(), "HOME=" + home.string()};
    const fs::path folder = state / "plenor-block-puzzle";
    auto play = [&](std::uint64_t seed) {
        GameProcess game({"--headless", "--seed", std::to_string(seed), "--set-pref", DocPref(),
                          "--script", "-"},
                         env, dir_ / "stderr.txt");
        EXPECT_TRUE(
            game.Run("wait 1\n" + EndAnyGame() + "wait 3\nclick ButtonPlay\nwait 1\n").is_object())
            << ReadAll(dir_ / "stderr.txt");
        game.Write("quit\n");
        game.CloseScript();
        const int status = game.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(dir_ / "stderr.txt");
        return LinesOf(folder);
    };
    auto first = play(11);
    ASSERT_GE(first.size(), 4u);
    fs::remove_all(folder);
    auto second = play(12);
    ASSERT_GE(second.size(), 4u);
    // The numbering started over under the same installation...
    EXPECT_EQ(Json::parse(second[0])["seq"], Json::parse(first[0])["seq"]);
    EXPECT_EQ(Json::parse(second[0])["install"], Json::parse(first[0])["install"]);
    // ...and every line of both runs is a row of its own.
    std::vector<std::string> all = first;
    all.insert(all.end(), second.begin(), second.end());
    ExpectStoredOnce(all);
}

TEST_F(CollectorScenario, AQuitOrAStopSignalRightAfterAnEventStoresItsLineBeforeTheProcessEnds) {
    const std::pair<std::string, int> endings[] = {
        {"quit", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& [how, signal] : endings) {
        SCOPED_TRACE(how);
        const fs::path data = dir_ / ("data-" + how);
        WriteSettings(data);
        GameProcess game(
            {"--headless", "--data-dir", data.string(), "--set-pref", DocPref(), "--script", "-"},
            {}, data / "stderr.txt");
        // The start's lines go at once; the game's end comes seconds later, within the 30 s
        // until the next batch.
        ASSERT_TRUE(game.Run("wait 1\n").is_object());
        ASSERT_TRUE(game.Run(EndAnyGame() + "wait 3\n").is_object());
        const auto lines = LinesOf(data);
        ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("\"Game_over\"") != std::string::npos;
        }));
        if (signal) {
            game.Signal(signal);
        } else {
            game.Write("quit\n");
            game.CloseScript();
        }
        const int status = game.Wait();
        if (signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // By the time the process has ended, its last line is in the store.
        Flush();
        const Json over = Json::parse(*std::find_if(lines.begin(), lines.end(), [](auto& l) {
            return l.find("\"Game_over\"") != std::string::npos;
        }));
        EXPECT_EQ(Count("SELECT count() FROM plenor.events FINAL WHERE install = '" +
                        over["install"].get<std::string>() + "' AND session = '" +
                        over["session"].get<std::string>() + "' AND name = 'Game_over'"),
                  2u)
            << ReadAll(data / "stderr.txt");
        EXPECT_EQ(LinesOf(data), lines) << "no line was written after the test looked";
    }
}

TEST_F(CollectorScenario, TheTableAwayForMaintenanceLosesNoLine) {
    const fs::path data = dir_ / "data";
    WriteSettings(data);
    Query("RENAME TABLE plenor.events_buffer TO plenor.events_buffer_away");
    DataGame d = ReturningPlayer();
    Launch(&d);
    ::testing::internal::CaptureStderr();
    Run("wait 1\n" + EndAnyGame() + "wait 3\npause\nwait 1\nresume\nwait 5\n");
    auto* log = Log(sdk::LocalAnalytics::kFile).get();
    EXPECT_GT(log->failures(), 0);
    const auto answered = stack_.AccessLog();
    EXPECT_TRUE(std::any_of(answered.begin(), answered.end(), [](const std::string& l) {
        return l.find(" POST /v1/events 404 ") != std::string::npos;
    }));
    Query("RENAME TABLE plenor.events_buffer_away TO plenor.events_buffer");
    for (int i = 0; i < 200 && (log->failures() > 0 || log->pendingBytes() > 0); ++i)
        Run("wait 10\n");
    Run("wait 31\npause\nwait 1\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("refused"), std::string::npos) << err;
    Stop();
    EXPECT_FALSE(fs::exists(data / "analytics/events.jsonl.rejected"));
    ExpectStoredOnce(LinesOf(data));
}

TEST_F(CollectorScenario, ATableWithoutAColumnTheGameSendsStillTakesItsLines) {
    // A store made before a column came, or one that keeps less.
    Query("DROP TABLE plenor.events_buffer");
    Query("DROP TABLE plenor.events");
    Query(
        "CREATE TABLE plenor.events (install String, session String, stream String, seq UInt64, "
        "ts UInt64, name String, params String, value Nullable(Float64)) "
        "ENGINE = ReplacingMergeTree() PARTITION BY toYYYYMM(toDateTime(intDiv(ts, 1000))) "
        "ORDER BY (install, session, stream, seq)");
    Query(
        "CREATE TABLE plenor.events_buffer AS plenor.events ENGINE = Buffer(plenor, events, 16, "
        "1, 10, 10000, 1000000, 10000000, 100000000)");
    const fs::path data = dir_ / "data";
    WriteSettings(data);
    DataGame d = ReturningPlayer();
    Launch(&d);
    Run("wait 1\n" + EndAnyGame() + "wait 3\npause\nwait 1\nresume\nwait 31\npause\nwait 1\n");
    Stop();
    const auto lines = LinesOf(data);
    ASSERT_GE(lines.size(), 4u);
    Flush();
    EXPECT_EQ(Count("SELECT count() FROM plenor.events FINAL"), lines.size());
    EXPECT_EQ(Count("SELECT countIf(name = 'Game_over') FROM plenor.events FINAL"), 2u);
}

TEST_F(CollectorScenario, TheDocumentedQueriesRunAsWritten) {
    const std::string readme = ReadAll(fs::path(PLENOR_SOURCE_DIR) / "docs/publishing.md");
    const auto section = readme.find("## Collecting analytics");
    ASSERT_NE(section, std::string::npos);
    const auto begin = readme.find("```sql\n", section);
    ASSERT_NE(begin, std::string::npos);
    const auto end = readme.find("```", begin + 7);
    std::string text;
    std::istringstream in(readme.substr(begin + 7, end - begin - 7));
    for (std::string l; std::getline(in, l);) text += l.substr(0, l.find("--")) + "\n";
    CollectorStack::Send("POST", stack_.collectorUrl(), Line("r1", 1) + Line("r1", 2));
    Flush();
    int statements = 0;
    std::stringstream all(text);
    for (std::string statement; std::getline(all, statement, ';');) {
        if (statement.find_first_not_of(" \t\n") == std::string::npos) continue;
        std::string error;
        EXPECT_TRUE(stack_.Query(statement, &error)) << statement << ": " << error;
        ++statements;
    }
    EXPECT_GE(statements, 3);
}
