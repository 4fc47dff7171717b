// The cluster as a publisher runs it: deploy/clickhouse/cluster's ZooKeeper and ClickHouse as two
// shards of two replicas, behind deploy/nginx, started by its script on loopback ports of their
// own. Installations of the real binary play scripted games through the collector while one
// replica of a shard is stopped in the middle of their uploads and brought back: through the
// Distributed table every line is there exactly once with FINAL, each installation's lines on one
// shard, and both replicas of each shard hold the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "../scenarios/event_lines.h"
#include "../support/collector_stack.h"
#include "document/data_game.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using eventlines::EndAnyGame;
using eventlines::KeyOf;
using eventlines::kStreams;
using eventlines::LinesOf;
using eventlines::ReadAll;
using testsupport::CollectorStack;

class ClusterScenario : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("plenor-cluster-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_TRUE(stack_.ready()) << stack_.error();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Query(const std::string& sql, int node = 1) {
        std::string error;
        auto answer = stack_.Query(sql, &error, node);
        EXPECT_TRUE(answer) << "node " << node << ": " << sql << ": " << error;
        return answer.value_or("");
    }
    std::uint64_t Count(const std::string& sql, int node = 1) {
        return std::strtoull(Query(sql, node).c_str(), nullptr, 10);
    }
    // Inserts nginx has answered so far, read on from where the last look ended.
    std::size_t PostsAnswered() {
        std::ifstream in(stack_.Env("ACCESS_LOG"), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(logRead_));
        for (std::string l; std::getline(in, l);) {
            if (in.eof()) break;  // a line still being written: counted at the next look
            logRead_ += l.size() + 1;
            posts_ += l.find(" POST /v1/events ") != std::string::npos;
        }
        return posts_;
    }
    // One run of the binary over `data`, to its script's end.
    bool Play(const fs::path& data, const fs::path& script, std::uint64_t seed,
              std::string& problem) {
        const std::string doc = "PlenorHexaTorvel=" + (dir_ / "doc.xml").string();
        const std::string dataArg = data.string(), scriptArg = script.string(),
                          seedArg = std::to_string(seed), errFile = (data / "stderr.txt").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 1);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) ::dup2(err, 2);
            ::execl(PLENOR_BINARY, PLENOR_BINARY, "--headless", "--seed", seedArg.c_str(),
                    "--data-dir", dataArg.c_str(), "--set-pref", doc.c_str(), "--script",
                    scriptArg.c_str(), nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            problem = dataArg + " ended with " + std::to_string(status) + ": " + ReadAll(errFile);
            return false;
        }
        return true;
    }
    // Every line of both streams of `data` acknowledged by the collector.
    static bool AllTaken(const fs::path& data) {
        for (const std::string& stream : kStreams) {
            Json state = Json::parse(ReadAll(data / (stream + ".state.json")), nullptr, false);
            if (!state.is_object() || state.contains("pending") ||
                state["acked"]["generation"] != state["generation"] ||
                state["acked"]["offset"].get<std::uintmax_t>() != fs::file_size(data / stream))
                return false;
        }
        return true;
    }

    fs::path dir_;
    std::size_t logRead_ = 0, posts_ = 0;
    // All the games come from one address: nginx takes more from it than from a player's.
    CollectorStack stack_{CollectorStack::Kind::Cluster, "2000"};
};

}  // namespace

TEST_F(ClusterScenario, EveryLineLandsOnceAcrossTheShardsWhileAReplicaIsStoppedAndBroughtBack) {
    constexpr int kInstalls = 8, kMaxRuns = 2000;
    {
        DataGame d;
        d.FirstOpen = false;
        std::ofstream(dir_ / "doc.xml") << WriteDocument(d);
    }
    // Three games a run, a batch at each pause.
    std::string script = "wait 1\n";
    for (int game = 0; game < 3; ++game)
        script += EndAnyGame() + "wait 3\nclick ButtonPlay\nwait 0.5\npause\nframes 8\nresume\n";
    std::ofstream(dir_ / "play.txt") << script;
    // What is left goes, in as many batches and retries as it takes.
    std::string finish = "wait 1\npause\nframes 10\nresume\n";
    for (int i = 0; i < 4; ++i) finish += "wait 61\npause\nframes 10\nresume\n";
    std::ofstream(dir_ / "finish.txt") << finish;

    // The installations play run after run until told to stop, then finish.
    std::mutex mutex;
    std::vector<std::string> problems;
    std::atomic<bool> playing{true};
    std::vector<std::thread> games;
    for (int i = 0; i < kInstalls; ++i)
        games.emplace_back([&, i] {
            const fs::path data = dir_ / ("install-" + std::to_string(i));
            fs::create_directories(data);
            std::ofstream(data / "settings.json") << Json{
                {"analytics", {{"url", stack_.collectorUrl()}}},
                {"ads", {{"enabled", false}}}}.dump();
            std::string problem;
            bool ok = true;
            for (int run = 0; run < kMaxRuns && ok && playing; ++run)
                ok = Play(data, dir_ / "play.txt", 1000 * i + run, problem);
            for (int run = 0; ok && run < 20 && !AllTaken(data); ++run)
                ok = Play(data, dir_ / "finish.txt", 7000 + 100 * i + run, problem);
            if (ok && !AllTaken(data)) problem = data.string() + ": lines still not taken";
            if (!problem.empty()) {
                std::lock_guard<std::mutex> lock(mutex);
                problems.push_back(problem);
            }
        });

    // Shard 1's second replica stops in the middle of the uploads, as for maintenance (nginx
    // sends it nothing more, its Buffer is written out, then it ends), and comes back while they
    // go on.
    auto until = [&](auto done) {
        for (int i = 0; i < 6000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    };
    EXPECT_TRUE(until([&] { return PostsAnswered() >= 40; }));
    const bool stopped = stack_.StopNode(2);
    EXPECT_TRUE(stopped) << stack_.error();
    const std::size_t atStop = PostsAnswered();
    EXPECT_TRUE(until([&] { return PostsAnswered() >= atStop + 100; }));
    const std::size_t awayUntil = PostsAnswered();
    EXPECT_TRUE(stack_.StartNode(2)) << stack_.error();
    const std::size_t atStart = PostsAnswered();
    EXPECT_TRUE(until([&] { return PostsAnswered() >= atStart + 100; }));
    const bool stillPlaying = playing;
    playing = false;
    for (auto& g : games) g.join();
    for (auto& p : problems) ADD_FAILURE() << p;
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stillPlaying) << "the games ran out before the replica was back";
    // While it was away, its inserts went to the other nodes, and all were taken.
    const std::string away = "127.0.0.1:" + stack_.Env("NODE2_HTTP");
    std::size_t post = 0, whileAway = 0;
    for (const auto& l : stack_.AccessLog()) {
        if (l.find(" POST /v1/events ") == std::string::npos) continue;
        if (post >= atStop && post < awayUntil) {
            ++whileAway;
            EXPECT_NE(l.find(" POST /v1/events 200 "), std::string::npos) << l;
            // The upstream that answered is the last address named after the origin.
            std::istringstream after(l.substr(l.rfind('"') + 1));
            std::string last;
            for (std::string token; after >> token;)
                if (token.find(':') != std::string::npos) last = token.substr(0, token.find(','));
            EXPECT_NE(last, away) << l;
        }
        ++post;
    }
    EXPECT_GE(whileAway, 100u);

    std::map<std::string, Json> lines;
    std::set<std::string> installs;
    for (int i = 0; i < kInstalls; ++i)
        for (auto& l : LinesOf(dir_ / ("install-" + std::to_string(i)))) {
            Json j = Json::parse(l);
            lines[KeyOf(j)] = j;
            installs.insert(j["install"].get<std::string>());
        }
    ASSERT_EQ(installs.size(), static_cast<std::size_t>(kInstalls));
    ASSERT_GT(lines.size(), 300u);

    // Each node's Buffer written out, each node's queue for the shards sent: every line is there
    // within a bound no loaded machine reaches.
    auto flushed = [&] {
        for (int node = 1; node <= stack_.nodes(); ++node)
            Query("OPTIMIZE TABLE plenor.events_buffer", node);
        return Count("SELECT count() FROM plenor.events FINAL") >= lines.size();
    };
    for (int i = 0; i < 600 && !flushed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int node = 1; node <= stack_.nodes(); ++node)
        Query("SYSTEM SYNC REPLICA plenor.events_local", node);

    // Through the Distributed table, from any node: each line once, as it was written.
    for (int node : {1, 2, 4})
        EXPECT_EQ(Count("SELECT count() FROM plenor.events FINAL", node), lines.size())
            << "node " << node;
    std::string error;
    auto text = stack_.Query("SELECT * FROM plenor.events FINAL FORMAT JSONEachRow", &error, 3,
                             "output_format_json_quote_64bit_integers=0");
    ASSERT_TRUE(text) << error;
    std::set<std::string> inStore;
    std::istringstream rows(*text);
    for (std::string l; std::getline(rows, l);) {
        const Json row = Json::parse(l);
        auto it = lines.find(KeyOf(row));
        ASSERT_NE(it, lines.end()) << "a row no line wrote: " << row;
        EXPECT_EQ(row, it->second);
        EXPECT_TRUE(inStore.insert(it->first).second) << "twice: " << row;
    }
    for (auto& [key, line] : lines) EXPECT_TRUE(inStore.count(key)) << "missing: " << line;

    // Each installation on one shard, and both replicas of a shard alike.
    std::map<std::string, int> shardOf;
    for (int shard = 1; shard <= 2; ++shard) {
        const int first = 2 * shard - 1, second = 2 * shard;
        const std::string sql = "SELECT count() FROM plenor.events_local FINAL";
        EXPECT_EQ(Count(sql, first), Count(sql, second)) << "shard " << shard;
        std::istringstream in(Query("SELECT DISTINCT install FROM plenor.events_local", first));
        for (std::string install; std::getline(in, install);)
            EXPECT_TRUE(shardOf.emplace(install, shard).second) << install << " on both shards";
    }
    EXPECT_EQ(shardOf.size(), installs.size());
    std::set<int> shardsUsed;
    for (auto& [install, shard] : shardOf) shardsUsed.insert(shard);
    EXPECT_EQ(shardsUsed.size(), 2u) << "all installations on one shard";
    std::cout << lines.size() << " lines, " << PostsAnswered() << " posts answered\n";
}

TEST(ClusterExample, TheDocumentsClusterCommandsRunAsWritten) {
    const fs::path source = PLENOR_SOURCE_DIR;
    const std::string doc = ReadAll(source / "docs/publishing.md");
    const auto start = doc.find("deploy/clickhouse/cluster/cluster start store");
    ASSERT_NE(start, std::string::npos);
    const auto from = doc.rfind("```sh\n", start) + 6, to = doc.find("\n```", start);
    std::string block = doc.substr(from, to + 1 - from);
    // As a reader runs them from the source tree, here in a folder of the test's own.
    const std::string rel = "deploy/clickhouse/cluster/cluster", abs = (source / rel).string();
    for (auto at = block.find(rel); at != std::string::npos; at = block.find(rel, at + abs.size()))
        block.replace(at, rel.size(), abs);
    const fs::path dir =
        fs::temp_directory_path() / ("plenor-cluster-example-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "example.sh") << block;
    const auto r =
        testsupport::RunShell("cd " + testsupport::Quote(dir) + " && sh -e example.sh 2>" +
                                  testsupport::Quote(dir / "err.txt"),
                              dir / "err.txt");
    EXPECT_EQ(r.code, 0) << block << r.err;
    // The line went through the collector into the Buffer, and nothing is left running.
    EXPECT_NE(r.out.find("\n1\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "store" / "stack.env"));
    fs::remove_all(dir);
}
