// What analytics cost: one analytics call to its line on disk, and the upload per 1,000 lines,
// in process (the answer at once) and over the loopback through libcurl, plain and gzip.
//
// fsync is left out: the data files here are real files in a temporary folder whose appends and
// writes skip it (the game's own files sync every append), so the figures are the game's work
// and the system calls, not the disk's flush.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/runtime.h"
#include "platform/posix/curl_http_client.h"
#include "platform/posix/posix_data_files.h"
#include "sdk/event_log.h"
#include "sdk/local_analytics.h"
#include "tests/platform/posix/loopback_http_server.h"

namespace {

namespace fs = std::filesystem;

// The data files of the desktop, but no append or write waits for the disk.
class UnsyncedDataFiles final : public engine::DataFiles {
  public:
    explicit UnsyncedDataFiles(fs::path folder) : folder_(folder), files_(folder) {}
    ReadResult Read(const std::string& name, std::size_t maxBytes) const override {
        return files_.Read(name, maxBytes);
    }
    bool Write(const std::string& name, const std::string& data) override {
        const std::string temp = name + ".tmp";
        return Put(temp, data, O_TRUNC) && files_.Rename(temp, name);
    }
    bool Append(const std::string& name, const std::string& data) override {
        return Put(name, data, O_APPEND);
    }
    std::optional<std::uint64_t> Size(const std::string& name) const override {
        return files_.Size(name);
    }
    bool Rename(const std::string& from, const std::string& to) override {
        return files_.Rename(from, to);
    }
    bool Remove(const std::string& name) override { return files_.Remove(name); }
    std::string KeepAside(const std::string& name) override { return files_.KeepAside(name); }

  private:
    bool Put(const std::string& name, const std::string& data, int mode) {
        const fs::path path = folder_ / name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0600);
        if (fd < 0) {
            std::error_code ec;
            fs::create_directories(path.parent_path(), ec);
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0600);
        }
        if (fd < 0) return false;
        const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
        ::close(fd);
        return ok;
    }

    fs::path folder_;
    platform::PosixDataFiles files_;
};

// Answers every request 200 at once, on the main thread.
struct InstantHttp : engine::HttpClient {
    std::shared_ptr<engine::MainThreadQueue> queue;
    std::size_t bytes = 0;
    void Send(engine::HttpRequest r, Done done) override {
        bytes += r.body.size();
        engine::HttpResponse ok;
        ok.completed = true;
        ok.status = 200;
        queue->Post([done = std::move(done), ok] { done(ok); });
    }
};

struct BenchPlatform : engine::Platform {
    engine::HttpClient* client = nullptr;
    engine::HttpClient* http() override { return client; }
};

// A runtime over a temporary data folder, with the two analytics services of the game.
struct Analytics {
    fs::path dir;
    engine::Runtime rt;
    BenchPlatform platform;
    std::shared_ptr<sdk::Settings> settings;
    std::shared_ptr<sdk::EventLog> log;
    std::unique_ptr<sdk::LocalAnalytics> service;

    explicit Analytics(engine::HttpClient* http = nullptr, const std::string& url = "") {
        std::string pattern = (fs::temp_directory_path() / "plenor-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data()) ? fs::path(pattern)
                                        : fs::temp_directory_path() / "plenor-bench";
        platform.client = http;
        rt.SetPlatform(&platform);
        rt.SetDataFiles(std::make_unique<UnsyncedDataFiles>(dir));
        settings =
            std::make_shared<sdk::Settings>([](const char*) -> const char* { return nullptr; });
        if (!url.empty()) settings->Override(sdk::setting::ANALYTICS_URL, url);
        auto identity = std::make_shared<sdk::Identity>("1.0.0", sdk::Identity::kDesktop);
        log = std::make_shared<sdk::EventLog>(rt, settings, sdk::LocalAnalytics::kFile, "analytics",
                                              identity);
        service = std::make_unique<sdk::LocalAnalytics>(rt, log);
    }
    ~Analytics() {
        service.reset();
        log.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Lines(int n) {
        for (int i = 0; i < n; ++i) service->LogEvent("Game_over", "Score", i);
    }
    // One batch after another until nothing waits; frames carry the answers.
    void UploadAll() {
        log->OnApplicationPause(true);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((log->uploading() || log->pendingBytes() > 0) &&
               std::chrono::steady_clock::now() < giveUp) {
            rt.Frame(0);
            log->OnFrame(rt.time());
        }
    }
};

void BM_EventAppend(benchmark::State& state) {
    Analytics a;
    std::int64_t score = 0;
    for (auto _ : state) a.service->LogEvent("Game_over", "Score", score++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventAppend)->Unit(benchmark::kMicrosecond);

// The upload's own work per 1,000 lines: reading the batch, recording it, taking the answer,
// moving the position on; the collector answers at once.
void BM_UploadThousandLines(benchmark::State& state) {
    InstantHttp http;
    Analytics a(&http, "http://127.0.0.1:9/collect");
    http.queue = a.rt.mainQueue();
    for (auto _ : state) {
        state.PauseTiming();
        a.Lines(1000);
        state.ResumeTiming();
        a.UploadAll();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["bytes/1000 lines"] =
        benchmark::Counter(static_cast<double>(http.bytes) / state.iterations());
}
BENCHMARK(BM_UploadThousandLines)->Unit(benchmark::kMicrosecond);

// The same through libcurl to a loopback server that takes the body and answers 204; Arg(1)
// compresses the bodies.
void BM_UploadThousandLinesOverLoopback(benchmark::State& state) {
    std::atomic<std::size_t> wire{0};
    testing_http::LoopbackHttpServer server([&wire](const testing_http::Request& r) {
        wire += r.body.size();
        return testing_http::Answer(204, "");
    });
    Analytics a(nullptr, server.Url("/collect"));
    auto curl = std::make_unique<platform::CurlHttpClient>(a.rt.mainQueue());
    a.platform.client = curl.get();
    a.settings->Override(sdk::setting::ANALYTICS_GZIP, state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        a.Lines(1000);
        state.ResumeTiming();
        a.UploadAll();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["sent bytes/1000 lines"] =
        benchmark::Counter(static_cast<double>(wire.load()) / state.iterations());
    a.platform.client = nullptr;
    curl.reset();
}
BENCHMARK(BM_UploadThousandLinesOverLoopback)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
