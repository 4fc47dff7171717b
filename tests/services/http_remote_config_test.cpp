// The remote-configuration service over HTTP and files, against a loopback server the test
// starts: what a fetch takes, what makes it fail, and that a failure changes no value.
#include "sdk/http_remote_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "../platform/posix/loopback_http_server.h"
#include "../support/frames.h"
#include "platform/posix/curl_http_client.h"

namespace sdk {
namespace {

using testing_http::Answer;
using testing_http::LoopbackHttpServer;
using testing_http::Reply;
using testing_http::Request;
using testsupport::Frames;
using testsupport::FramesUntil;

// Long enough for any transfer here; a test waits this long only when it is broken.
constexpr auto kPatience = std::chrono::seconds(60);

class NetPlatform final : public engine::Platform {
  public:
    explicit NetPlatform(std::shared_ptr<engine::MainThreadQueue> queue)
        : http_(std::move(queue)) {}
    engine::Clock* clock() override { return &clock_; }
    engine::HttpClient* http() override { return &http_; }
    engine::ManualClock clock_{1709294400000};

  private:
    platform::CurlHttpClient http_;
};

// Records what it is asked and answers as told, on the main thread.
class FakeHttp final : public engine::HttpClient {
  public:
    explicit FakeHttp(std::shared_ptr<engine::MainThreadQueue> queue) : queue_(std::move(queue)) {}
    void Send(engine::HttpRequest request, Done done) override {
        requests.push_back(request);
        queue_->Post([done, r = answer] { done(r); });
    }
    std::vector<engine::HttpRequest> requests;
    engine::HttpResponse answer;

  private:
    std::shared_ptr<engine::MainThreadQueue> queue_;
};

class FakePlatform final : public engine::Platform {
  public:
    explicit FakePlatform(std::shared_ptr<engine::MainThreadQueue> queue)
        : http_(std::move(queue)) {}
    engine::Clock* clock() override { return &clock_; }
    engine::HttpClient* http() override { return &http_; }
    engine::ManualClock clock_{1709294400000};
    FakeHttp http_;
};

std::string BigValue(std::size_t bodyBytes) {
    // {"k":"xxx…"} of exactly bodyBytes bytes.
    return "{\"k\":\"" + std::string(bodyBytes - 8, 'x') + "\"}";
}

Reply Serve(const Request& r) {
    if (r.path == "/ok")
        return Answer(200, R"({"clone_prob":"false","show_ad_resume_game":" Yes ",)"
                           R"("show_ad_click_pause":"1"})");
    if (r.path == "/other") return Answer(200, R"({"clone_prob":"true"})");
    if (r.path == "/500") return Answer(500, R"({"clone_prob":"true"})");
    if (r.path == "/404") return Answer(404, "");
    if (r.path == "/big") return Answer(200, BigValue(HttpRemoteConfig::kMaxBodyBytes + 1));
    if (r.path == "/exact") return Answer(200, BigValue(HttpRemoteConfig::kMaxBodyBytes));
    if (r.path == "/array") return Answer(200, R"(["clone_prob","true"])");
    if (r.path == "/bool")
        return Answer(200, R"({"clone_prob":"true","show_ad_click_pause":true})");
    if (r.path == "/nested") return Answer(200, R"({"clone_prob":{"value":"true"}})");
    if (r.path == "/null") return Answer(200, R"({"clone_prob":null})");
    if (r.path == "/cut") return Answer(200, R"({"clone_prob":"tr)");
    if (r.path == "/form") return Answer(200, "clone_prob=true");
    if (r.path == "/empty") return Answer(200, "");
    if (r.path == "/loop") {
        Reply loop = Answer(302, "");
        loop.headers = {{"Location", "/loop"}};
        return loop;
    }
    if (r.path == "/silent") {
        Reply silent;
        silent.silent = true;
        return silent;
    }
    return Answer(404, "");
}

class RemoteConfigTest : public testing::Test {
  protected:
    RemoteConfigTest() { rt_.SetPlatform(std::make_unique<NetPlatform>(rt_.mainQueue())); }

    // Runs frames until the task has ended and what it continued with has run.
    template <class T>
    void Finish(const Task<T>& task) {
        ASSERT_TRUE(FramesUntil(
            rt_, [&] { return task.IsCompleted(); }, kPatience));
        Frames(rt_);
    }

    std::unique_ptr<HttpRemoteConfig> Service(double timeout = HttpRemoteConfig::kTimeoutSeconds) {
        return std::make_unique<HttpRemoteConfig>(
            rt_, [this] { return url_; }, timeout);
    }

    void Fetch(HttpRemoteConfig& config, const std::string& url) {
        url_ = url;
        Finish(config.FetchAsync(0));
    }

    engine::Runtime rt_;
    LoopbackHttpServer server_{Serve};
    std::string url_;
};

TEST_F(RemoteConfigTest, ASuccessfulFetchBecomesTheValuesOnceActivated) {
    auto config = Service();
    EXPECT_EQ(config->Info().lastFetchStatus, LastFetchStatus::Pending);
    auto task = config->FetchAsync(0);
    Finish(task);
    EXPECT_EQ(config->Info().lastFetchStatus, LastFetchStatus::Failure);  // no address yet
    EXPECT_TRUE(task.IsFaulted());
    EXPECT_EQ(server_.requests(), 0);

    url_ = server_.Url("/ok");
    task = config->FetchAsync(0);
    Finish(task);
    EXPECT_EQ(task.Status(), TaskStatus::Completed);
    EXPECT_EQ(config->Info().lastFetchStatus, LastFetchStatus::Success);
    EXPECT_EQ(config->Info().fetchTimeUtcMillis, 1709294400000);
    // Fetched is not yet current.
    EXPECT_FALSE(config->GetValue("clone_prob").HasValue);
    EXPECT_TRUE(config->ActivateFetched());
    EXPECT_FALSE(config->ActivateFetched());
    EXPECT_EQ(config->GetValue("clone_prob").StringValue, "false");
    EXPECT_FALSE(config->GetValue("clone_prob").BooleanValue());
    EXPECT_TRUE(config->GetValue("show_ad_resume_game").BooleanValue());
    EXPECT_TRUE(config->GetValue("show_ad_click_pause").BooleanValue());
    EXPECT_FALSE(config->GetValue("missing").HasValue);
    EXPECT_FALSE(config->GetValue("missing").BooleanValue());
}

TEST_F(RemoteConfigTest, EveryFailedFetchLeavesTheValuesAsTheyWere) {
    auto config = Service(0.5);
    Fetch(*config, server_.Url("/ok"));
    ASSERT_TRUE(config->ActivateFetched());
    struct Case {
        const char* path;
        const char* why;  // part of the failure's reason
    };
    const Case cases[] = {
        {"/500", "500"},
        {"/404", "404"},
        {"/big", "larger than 65536"},
        {"/array", "not a JSON object"},
        {"/bool", "\"show_ad_click_pause\" is not a text"},
        {"/nested", "is not a text"},
        {"/null", "is not a text"},
        {"/cut", "not a JSON object"},
        {"/form", "not a JSON object"},
        {"/empty", "not a JSON object"},
        {"/loop", "redirects"},
        {"/silent", "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        Fetch(*config, server_.Url(c.path));
        const std::string err = testing::internal::GetCapturedStderr();
        const ConfigInfo info = config->Info();
        EXPECT_EQ(info.lastFetchStatus, LastFetchStatus::Failure);
        EXPECT_NE(info.lastFetchFailure.find(c.why), std::string::npos) << info.lastFetchFailure;
        EXPECT_NE(err.find(c.path), std::string::npos) << err;
        EXPECT_FALSE(config->ActivateFetched());
        EXPECT_EQ(config->GetValue("clone_prob").StringValue, "false");
        EXPECT_TRUE(config->GetValue("show_ad_click_pause").BooleanValue());
    }
    // A body of exactly the limit is taken.
    Fetch(*config, server_.Url("/exact"));
    EXPECT_EQ(config->Info().lastFetchStatus, LastFetchStatus::Success);
}

TEST_F(RemoteConfigTest, AFileAddressIsReadLikeAServer) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("remote-config-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "values.json") << R"({"clone_prob": "FALSE", "show_ad_resume_game": "on"})";
    auto config = Service();
    Fetch(*config, "file://" + (dir / "values.json").string());
    EXPECT_EQ(config->Info().lastFetchStatus, LastFetchStatus::Success);
    config->ActivateFetched();
    EXPECT_FALSE(config->GetValue("clone_prob").BooleanValue());
    EXPECT_TRUE(config->GetValue("show_ad_resume_game").BooleanValue());
    Fetch(*config, "file://" + (dir / "missing.json").string());
    EXPECT_EQ(config->Info().lastFetchStatus, LastFetchStatus::Failure);
    std::filesystem::remove_all(dir);
}

TEST_F(RemoteConfigTest, ZeroCacheExpirationAsksTheServerEveryTime) {
    auto config = Service();
    Fetch(*config, server_.Url("/ok"));
    Fetch(*config, server_.Url("/ok"));
    EXPECT_EQ(server_.requests(), 2);
    // A positive expiration takes a fetch younger than it.
    url_ = server_.Url("/other");
    Finish(config->FetchAsync(60));
    EXPECT_EQ(server_.requests(), 2);
    EXPECT_EQ(config->Info().lastFetchStatus, LastFetchStatus::Success);
    config->ActivateFetched();
    EXPECT_EQ(config->GetValue("clone_prob").StringValue, "false");
}

TEST_F(RemoteConfigTest, ABooleanIsOneOfSixWordsInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"true", true},     {"TRUE", true},  {" True\t", true}, {"1", true},       {"yes", true},
        {"On", true},       {"y", true},     {"T", true},       {"false", false},  {"0", false},
        {"no", false},      {"off", false},  {"", false},       {"truthy", false}, {"2", false},
        {"t r u e", false}, {"yes!", false},
    };
    for (auto [text, expected] : cases) {
        ConfigValue v{text, true};
        EXPECT_EQ(v.BooleanValue(), expected) << '"' << text << '"';
    }
    EXPECT_FALSE((ConfigValue{"true", false}.BooleanValue()));
}

TEST(RemoteConfigCheck, AvailableExactlyWhenAnAddressItCanFetchIsSetAtTheNextFrame) {
    const std::pair<const char*, DependencyStatus> cases[] = {
        {"", DependencyStatus::UnavailableMissing},
        {"ftp://127.0.0.1/values.json", DependencyStatus::UnavailableInvalid},
        {"127.0.0.1/values.json", DependencyStatus::UnavailableInvalid},
        {"http://127.0.0.1/values.json", DependencyStatus::Available},
        {"HTTPS://127.0.0.1/values.json", DependencyStatus::Available},
        {"file:///tmp/values.json", DependencyStatus::Available},
    };
    for (auto [url, expected] : cases) {
        SCOPED_TRACE(url);
        engine::Runtime rt;
        std::string address;
        HttpRemoteConfig config(rt, [&] { return address; });
        auto check = config.CheckAndFixDependenciesAsync();
        bool continued = false;
        check.ContinueWithOnMainThread([&](const Task<DependencyStatus>& t) {
            continued = true;
            EXPECT_EQ(t.Result(), expected);
        });
        EXPECT_FALSE(check.IsCompleted());
        address = url;  // still in time
        rt.Frame(1.0 / 60);
        ASSERT_TRUE(check.IsCompleted());
        EXPECT_EQ(check.Result(), expected);
        EXPECT_FALSE(continued);  // continuations run at a later frame, never inline
        rt.Frame(1.0 / 60);
        EXPECT_TRUE(continued);
    }
}

TEST(RemoteConfigRequest, AsksWithinFiveSecondsAndSixtyFourKilobytesPastAnyCache) {
    engine::Runtime rt;
    auto platform = std::make_unique<FakePlatform>(rt.mainQueue());
    FakePlatform* p = platform.get();
    rt.SetPlatform(std::move(platform));
    p->http_.answer.completed = true;
    p->http_.answer.status = 200;
    p->http_.answer.body = "{}";
    HttpRemoteConfig config(rt, [] { return std::string("https://config.invalid/values"); });
    auto first = config.FetchAsync(0);
    // A second fetch while one is out joins it.
    auto second = config.FetchAsync(0);
    ASSERT_EQ(p->http_.requests.size(), 1u);
    const engine::HttpRequest& r = p->http_.requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, "https://config.invalid/values");
    EXPECT_EQ(r.timeoutSeconds, 5);
    EXPECT_EQ(r.maxBodyBytes, 64u * 1024);
    EXPECT_LE(r.maxRedirects, 10);
    EXPECT_NE(std::find(r.headers.begin(), r.headers.end(),
                        std::pair<std::string, std::string>{"Cache-Control", "no-cache"}),
              r.headers.end());
    rt.Frame(1.0 / 60);
    EXPECT_TRUE(first.IsCompleted());
    EXPECT_TRUE(second.IsCompleted());
    EXPECT_EQ(config.Info().lastFetchStatus, LastFetchStatus::Success);
    // An empty object is a success that sets nothing.
    EXPECT_TRUE(config.ActivateFetched());
    EXPECT_FALSE(config.GetValue("clone_prob").HasValue);
}

TEST(RemoteConfigRequest, AFailureMessageShowsNoCredentialsOfTheAddress) {
    engine::Runtime rt;
    auto platform = std::make_unique<FakePlatform>(rt.mainQueue());
    platform->http_.answer.error = "refused";
    rt.SetPlatform(std::move(platform));
    HttpRemoteConfig config(
        rt, [] { return std::string("https://user:secret@config.invalid/values?token=hidden"); });
    testing::internal::CaptureStderr();
    config.FetchAsync(0);
    rt.Frame(1.0 / 60);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("https://config.invalid/values"), std::string::npos) << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    EXPECT_EQ(err.find("hidden"), std::string::npos) << err;
}

TEST(RemoteConfigLifetime, AServiceGoneBeforeItsResultIsNeverTouched) {
    engine::Runtime rt;
    auto platform = std::make_unique<FakePlatform>(rt.mainQueue());
    platform->http_.answer.completed = true;
    platform->http_.answer.status = 200;
    platform->http_.answer.body = R"({"clone_prob":"false"})";
    rt.SetPlatform(std::move(platform));
    Task<void> task;
    {
        HttpRemoteConfig config(rt, [] { return std::string("http://127.0.0.1/values"); });
        task = config.FetchAsync(0);
    }
    rt.Frame(1.0 / 60);
    rt.Frame(1.0 / 60);
    EXPECT_FALSE(task.IsCompleted());
}

}  // namespace
}  // namespace sdk

namespace sdk {
namespace {

// A static host's conditional GET: validators on every 200, 304 when the client's match.
struct StaticHost {
    std::mutex mutex;
    std::vector<Request> seen;
    std::string etag = "\"v1\"", lastModified = "Wed, 01 May 2024 12:00:00 GMT";
    std::string body = R"({"clone_prob":"false","show_ad_click_pause":"true"})";
    bool validators = true;

    Reply Serve(const Request& r) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(r);
        if (validators && r.Header("if-none-match") == etag) return Answer(304, "");
        Reply reply = Answer(200, body);
        if (validators) reply.headers = {{"ETag", etag}, {"Last-Modified", lastModified}};
        return reply;
    }
    Request Last() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.back();
    }
};

TEST(RemoteConfigConditional, TheDesktopAsksWithTheLastValidatorsAndA304KeepsTheLastValues) {
    StaticHost host;
    LoopbackHttpServer server([&](const Request& r) { return host.Serve(r); });
    engine::Runtime rt;
    rt.SetPlatform(std::make_unique<NetPlatform>(rt.mainQueue()));
    std::string url = server.Url("/switches.json");
    auto fetch = [&] {
        // A new start each time: only the data files remember.
        HttpRemoteConfig config(rt, [&] { return url; });
        auto task = config.FetchAsync(0);
        EXPECT_TRUE(FramesUntil(
            rt, [&] { return task.IsCompleted(); }, kPatience));
        config.ActivateFetched();
        return std::make_pair(config.Info().lastFetchStatus,
                              config.GetValue("clone_prob").StringValue +
                                  config.GetValue("show_ad_click_pause").StringValue);
    };
    EXPECT_EQ(fetch(), std::make_pair(LastFetchStatus::Success, std::string("falsetrue")));
    EXPECT_EQ(host.Last().Header("if-none-match"), "");
    EXPECT_EQ(host.Last().Header("cache-control"), "no-cache");

    // Unchanged: a 304, and the values of the success before.
    EXPECT_EQ(fetch(), std::make_pair(LastFetchStatus::Success, std::string("falsetrue")));
    EXPECT_EQ(host.Last().Header("if-none-match"), "\"v1\"");
    EXPECT_EQ(host.Last().Header("if-modified-since"), "Wed, 01 May 2024 12:00:00 GMT");

    // Changed: the new values and validators.
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        host.etag = "\"v2\"";
        host.body = R"({"clone_prob":"true"})";
    }
    EXPECT_EQ(fetch(), std::make_pair(LastFetchStatus::Success, std::string("true")));
    EXPECT_EQ(host.Last().Header("if-none-match"), "\"v1\"");
    EXPECT_EQ(fetch(), std::make_pair(LastFetchStatus::Success, std::string("true")));
    EXPECT_EQ(host.Last().Header("if-none-match"), "\"v2\"");

    // What was kept for one address says nothing of another.
    url = server.Url("/other.json");
    fetch();
    EXPECT_EQ(host.Last().Header("if-none-match"), "");

    // A 200 without validators leaves nothing to ask with.
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        host.validators = false;
    }
    fetch();
    fetch();
    EXPECT_EQ(host.Last().Header("if-none-match"), "");
    EXPECT_FALSE(rt.files().Size(HttpRemoteConfig::kLastFile).has_value());
}

TEST(RemoteConfigRequest, ABrowserPageAsksWithNoHeaderOfItsOwn) {
    engine::Runtime rt;
    auto platform = std::make_unique<FakePlatform>(rt.mainQueue());
    FakePlatform* p = platform.get();
    rt.SetPlatform(std::move(platform));
    p->http_.answer.completed = true;
    p->http_.answer.status = 200;
    p->http_.answer.body = R"({"clone_prob":"false"})";
    p->http_.answer.headers = {{"etag", "\"v1\""}};
    // Even with validators kept from before, no conditional header: it would cost a preflight.
    rt.files().Write(HttpRemoteConfig::kLastFile,
                     R"({"url":"https://cdn.invalid/s.json","etag":"\"v1\"","values":{}})");
    HttpRemoteConfig config(
        rt, [] { return std::string("https://cdn.invalid/s.json"); }, 5, /*simpleRequests=*/true);
    config.FetchAsync(0);
    ASSERT_EQ(p->http_.requests.size(), 1u);
    EXPECT_TRUE(p->http_.requests[0].headers.empty());
    EXPECT_EQ(p->http_.requests[0].method, "GET");
    rt.Frame(1.0 / 60);
    EXPECT_EQ(config.Info().lastFetchStatus, LastFetchStatus::Success);
}

}  // namespace
}  // namespace sdk
