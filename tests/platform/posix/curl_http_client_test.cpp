/*
 * Drives CurlHttpClient against an HTTP server on the loopback interface and checks what its
 * callbacks receive. Route picks the server's reply by path, so a test chooses a scenario by
 * choosing a URL. Finished work is put into Inbox and runs on the test's thread inside RunUntil,
 * so callbacks can write to the test's locals without a lock. Fetch and Get wrap that cycle for a
 * single result; tests about overlap, destruction or the runtime's queue create their own client.
 */
#include "platform/posix/curl_http_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "../../support/frames.h"
#include "engine/runtime.h"
#include "loopback_http_server.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_http::LoopbackHttpServer;
using testing_http::Reply;
using testing_http::Request;

// Long enough for any transfer here; a test waits this long only when it is broken.
constexpr auto kPatience = std::chrono::seconds(60);

// What the client delivers, run on the test's thread when it waits.
class Inbox {
  public:
    // The returned function captures this, so the Inbox has to outlive the clients it was given
    // to. It takes the mutex and can be called from another thread.
    CurlHttpClient::Deliver Deliver() {
        return [this](std::function<void()> fn) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                work_.push_back(std::move(fn));
            }
            // Notifying after the lock is released lets the woken waiter take the mutex at once.
            arrived_.notify_all();
        };
    }
    // Runs what arrived until `done` holds; false if it never did.
    bool RunUntil(const std::function<bool()>& done) {
        // The deadline is set once for the whole call, so a delivery that does not satisfy done
        // does not start the wait afresh.
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        // A condition that already holds returns at once and leaves queued work unrun.
        while (!done()) {
            std::vector<std::function<void()>> work;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The predicate covers spurious wakeups and work that arrived before the wait
                // began. False means the deadline passed with the queue still empty.
                if (!arrived_.wait_until(lock, giveUp, [&] { return !work_.empty(); }))
                    return false;
                // Work is taken out under the lock and run outside it. A callback that caused
                // another delivery on this thread would otherwise lock mutex_ a second time.
                work.swap(work_);
            }
            for (auto& fn : work) fn();
        }
        return true;
    }
    // Unlike RunUntil this never waits for a delivery: it runs what is queued now, for a test that
    // expects nothing to be there.
    void RunArrived() {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            work.swap(work_);
        }
        for (auto& fn : work) fn();
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::function<void()>> work_;
};

// A reply held back until the test lets it go (or the gate goes).
class Gate {
  public:
    ~Gate() { Open(); }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second set_value on a promise throws, and Open can run three times for one gate: from
        // the test, from its exit guard and from the destructor.
        if (!open_) promise_.set_value();
        open_ = true;
    }
    void Wait() { future_.wait(); }

  private:
    std::mutex mutex_;
    bool open_ = false;
    std::promise<void> promise_;
    // Initialised from promise_, so it has to stay declared after it. Once the value is set, later
    // calls of Wait return at once.
    std::shared_future<void> future_ = promise_.get_future().share();
};

// Holds no state of its own, so the answer depends on the request alone. Paths that leave the
// status untouched rely on Reply's default, which the tests expect to be 200.
Reply Route(const Request& r) {
    Reply reply;
    if (r.path == "/ok") {
        reply.body = "hello";
    } else if (r.path == "/echo") {
        // A header that was not sent adds nothing between the two spaces, so a plain GET comes
        // back as "GET" followed by two spaces.
        reply.body = r.method + " " + r.Header("x-test") + " " + r.body;
    } else if (r.path == "/fail") {
        reply.status = 500;
        reply.body = "broken";
    } else if (r.path == "/silent") {
        reply.silent = true;
    } else if (r.path == "/big" || r.path == "/big-unsized") {
        // 102400 bytes, over the 65536 that Get allows by default. The two paths differ only in
        // noLength, so the limit is tested both ways.
        reply.body = std::string(100 * 1024, 'x');
        reply.noLength = r.path == "/big-unsized";
    } else if (r.path == "/exact") {
        // 65536 bytes, exactly the default limit of Get, to pin the limit as inclusive.
        reply.body = std::string(64 * 1024, 'y');
    } else if (r.path == "/loop") {
        reply.status = 302;
        reply.headers = {{"Location", "/loop"}};
    } else if (r.path == "/once") {
        reply.status = 301;
        reply.headers = {{"Location", "/ok"}};
    } else if (r.path == "/raw") {
        reply.body = r.body;
        // The request's headers come back as response headers, which leaves the body as exactly
        // the bytes received, for the gzip comparison.
        reply.headers = {{"X-Encoding", r.Header("content-encoding")},
                         {"X-Expect", r.Header("expect")}};
    } else if (r.path == "/headers") {
        reply.status = 503;
        reply.headers = {{"Retry-After", "7"}, {"ETag", "\"a\""}};
    } else if (r.path == "/to-headers") {
        reply.status = 302;
        // X-First is set on the redirect alone, so finding it in the final response would mean
        // that headers of two hops were mixed.
        reply.headers = {{"Location", "/headers"}, {"X-First", "1"}};
    } else if (r.path.rfind("/moved-", 0) == 0) {  // /moved-301 and the like, to /echo
        // The prefix has seven characters, so "/moved-308" leaves "308". std::stoi throws if what
        // follows does not start with a number.
        reply.status = std::stoi(r.path.substr(7));
        reply.headers = {{"Location", "/echo"}};
    } else if (r.path == "/to-file") {
        reply.status = 302;
        reply.headers = {{"Location", "file:///etc/hostname"}};
    } else {
        reply.status = 404;
    }
    return reply;
}

// Every test gets its own folder, inbox and server, so request counts start afresh. Members are
// destroyed in reverse order: the server goes before the inbox.
class CurlHttpClientTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "curl_test-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so pattern has to be a writable buffer and
        // holds the real path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Sends and waits for the one result.
    engine::HttpResponse Fetch(engine::HttpRequest request) {
        // The client lives for this one call and is gone before the result is checked, so no two
        // fetches share a client.
        CurlHttpClient client(inbox_.Deliver());
        std::optional<engine::HttpResponse> got;
        client.Send(std::move(request), [&](engine::HttpResponse r) { got = std::move(r); });
        EXPECT_TRUE(inbox_.RunUntil([&] { return got.has_value(); }));
        // If nothing arrived, the expectation above has already failed; a default response lets
        // the caller's checks go on instead of reading an empty optional.
        return got.value_or(engine::HttpResponse{});
    }
    // The default of 65536 bytes is the number the size tests look for in the error text.
    engine::HttpResponse Get(const std::string& url, std::size_t maxBody = 64 * 1024) {
        engine::HttpRequest r;
        r.url = url;
        r.maxBodyBytes = maxBody;
        return Fetch(r);
    }

    fs::path dir_;
    Inbox inbox_;
    LoopbackHttpServer server_{Route};
};

TEST_F(CurlHttpClientTest, SuccessCarriesStatusAndBody) {
    const engine::HttpResponse r = Get(server_.Url("/ok"));
    EXPECT_TRUE(r.completed) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
    EXPECT_TRUE(r.ok());
}

// The echo joins method, header and body with spaces, so one comparison covers all three.
TEST_F(CurlHttpClientTest, MethodHeadersAndBodyReachTheServer) {
    engine::HttpRequest request;
    request.method = "POST";
    request.url = server_.Url("/echo");
    request.headers = {{"X-Test", "yes"}};
    request.body = "a=1";
    const engine::HttpResponse r = Fetch(request);
    EXPECT_EQ(r.body, "POST yes a=1") << r.error;
}

// completed tells that an answer arrived, ok that its status was a good one. A 500 is therefore
// completed, keeps its body and is not ok.
TEST_F(CurlHttpClientTest, AServerErrorIsACompletedTransferThatIsNotOk) {
    const engine::HttpResponse r = Get(server_.Url("/fail"));
    EXPECT_TRUE(r.completed) << r.error;
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "broken");
    EXPECT_FALSE(r.ok());
}

TEST_F(CurlHttpClientTest, ASilentServerTimesOut) {
    engine::HttpRequest request;
    request.url = server_.Url("/silent");
    // Far below kPatience, so the client's own timeout ends the wait and not the inbox's.
    request.timeoutSeconds = 0.3;
    const engine::HttpResponse r = Fetch(request);
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
}

TEST_F(CurlHttpClientTest, ABodyOverTheLimitFailsTheTransfer) {
    for (const char* path : {"/big", "/big-unsized"}) {
        const engine::HttpResponse r = Get(server_.Url(path));
        EXPECT_FALSE(r.completed) << path;
        // The first 64 KiB must not be handed over either, or a caller could take a cut body for a
        // whole one.
        EXPECT_TRUE(r.body.empty()) << path;
        EXPECT_NE(r.error.find("larger than 65536 bytes"), std::string::npos) << r.error;
    }
    const engine::HttpResponse atLimit = Get(server_.Url("/exact"));
    EXPECT_TRUE(atLimit.ok()) << atLimit.error;
    EXPECT_EQ(atLimit.body.size(), 64u * 1024);
}

TEST_F(CurlHttpClientTest, RedirectsAreFollowedUpToTheLimitAndNeverToFiles) {
    const engine::HttpResponse once = Get(server_.Url("/once"));
    EXPECT_TRUE(once.ok()) << once.error;
    EXPECT_EQ(once.body, "hello");

    // Counted as a difference because /once has already cost two requests, itself and /ok.
    const int before = server_.requests();
    const engine::HttpResponse loop = Get(server_.Url("/loop"));
    EXPECT_FALSE(loop.completed);
    EXPECT_NE(loop.error.find("more than 5 redirects"), std::string::npos) << loop.error;
    EXPECT_EQ(server_.requests() - before, 6);  // the request and its five redirects

    // The client does read file addresses given to it directly, as a later test shows; a server
    // must not be able to send it to one.
    const engine::HttpResponse toFile = Get(server_.Url("/to-file"));
    EXPECT_FALSE(toFile.completed);
    EXPECT_TRUE(toFile.body.empty());
}

// A GET follows every redirect. A request with a body follows only those that repeat it whole
// (307, 308): the others would make it a GET without the body, so their answer is the result.
TEST_F(CurlHttpClientTest, ARequestWithABodyIsNeverFollowedThroughARedirectThatDropsIt) {
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        const std::string url = server_.Url("/moved-" + std::to_string(status));
        const engine::HttpResponse get = Get(url);
        EXPECT_TRUE(get.ok()) << get.error;
        // Two spaces: one before the absent header and one before the empty body.
        EXPECT_EQ(get.body, "GET  ");

        engine::HttpRequest post;
        post.method = "POST";
        post.url = url;
        post.body = "lines";
        const int before = server_.requests();
        const engine::HttpResponse r = Fetch(post);
        ASSERT_TRUE(r.completed) << r.error;
        if (status == 307 || status == 308) {
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, "POST  lines");
            // One request to the redirecting path and one to /echo, the second with the body
            // repeated.
            EXPECT_EQ(server_.requests() - before, 2);
        } else {
            // The redirect itself is the result here: completed, with its own status and its
            // location header left for the caller to act on.
            EXPECT_EQ(r.status, status);
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(r.Header("location"), "/echo");
            EXPECT_EQ(server_.requests() - before, 1) << "nothing went to the new address";
        }
    }
}

TEST_F(CurlHttpClientTest, FileAddressesAreReadWithTheSameLimits) {
    std::ofstream(dir_ / "remote config.json") << "{\"clone_prob\": \"false\"}";
    std::ofstream(dir_ / "big.json") << std::string(70000, ' ');
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so the
    // client has to notice the type instead of hanging.
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);

    // The %20 has to be decoded to find the file, whose name holds a space.
    const engine::HttpResponse r = Get("file://" + (dir_ / "remote%20config.json").string());
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"clone_prob\": \"false\"}");

    struct Case {
        std::string url, error;
    };
    // big.json has 70000 bytes against a limit of 65536. The last case names a host and has to
    // fail for that, although the path after it exists; its expected error is about the address,
    // not the size.
    for (const Case& c : std::vector<Case>{
             {"file://" + (dir_ / "missing.json").string(), "no such file"},
             {"file://" + (dir_ / "big.json").string(), "larger than 65536 bytes"},
             {"file://" + (dir_ / "pipe").string(), "not a regular file"},
             {"file://" + dir_.string(), "not a regular file"},
             {"file://elsewhere" + (dir_ / "big.json").string(), "file address"},
         }) {
        const engine::HttpResponse bad = Get(c.url);
        EXPECT_FALSE(bad.completed) << c.url;
        EXPECT_NE(bad.error.find(c.error), std::string::npos) << c.url << ": " << bad.error;
    }
}

TEST_F(CurlHttpClientTest, BadRequestsFailWithoutReachingTheServer) {
    engine::HttpRequest scheme;
    scheme.url = "ftp://127.0.0.1/x";
    engine::HttpRequest header;
    header.url = server_.Url("/ok");
    // The line break inside the value would start a second header if it were sent as it stands;
    // the method below carries one too.
    header.headers = {{"X-Test", "a\r\nInjected: yes"}};
    engine::HttpRequest method;
    method.url = server_.Url("/ok");
    method.method = "GET /x HTTP/1.1\r\n";
    for (const engine::HttpRequest& request : {scheme, header, method}) {
        const engine::HttpResponse r = Fetch(request);
        EXPECT_FALSE(r.completed);
        EXPECT_FALSE(r.error.empty());
    }
    // The server is new for this test, so zero shows that the requests to /ok were refused before
    // anything was sent.
    EXPECT_EQ(server_.requests(), 0);
}

TEST_F(CurlHttpClientTest, RequestsRunSideBySideAndEachCallbackRunsOnce) {
    CurlHttpClient client(inbox_.Deliver());
    std::vector<std::string> bodies;
    engine::HttpRequest slow;
    slow.url = server_.Url("/silent");
    slow.timeoutSeconds = 0.5;
    // Sent first but expected last: bodies records the order of completion. A timeout has no body,
    // so its entry is just "timeout:".
    client.Send(slow, [&](engine::HttpResponse r) { bodies.push_back("timeout:" + r.body); });
    for (int i = 0; i < 3; ++i) {
        engine::HttpRequest ok;
        ok.url = server_.Url("/ok");
        client.Send(ok, [&](engine::HttpResponse r) { bodies.push_back(r.body); });
    }
    ASSERT_TRUE(inbox_.RunUntil([&] { return bodies.size() == 4; }));
    // The silent one does not hold the others up.
    EXPECT_EQ(bodies, (std::vector<std::string>{"hello", "hello", "hello", "timeout:"}));
}

TEST_F(CurlHttpClientTest, DestroyingTheClientAbortsTransfersAndRunsNoCallback) {
    int calls = 0;
    {
        CurlHttpClient client(inbox_.Deliver());
        engine::HttpRequest request;
        request.url = server_.Url("/silent");
        request.timeoutSeconds = 600;  // a client that waited for it would outlast the test
        client.Send(request, [&](engine::HttpResponse) { ++calls; });
        client.Send(request, [&](engine::HttpResponse) { ++calls; });
        // Both requests must have reached the server before the client is destroyed, otherwise the
        // test could end up cancelling transfers that never started.
        ASSERT_TRUE(server_.WaitForRequests(2));
    }
    // A result delivered in spite of the destruction would be waiting in the inbox; running it
    // makes it show up in calls.
    inbox_.RunArrived();
    EXPECT_EQ(calls, 0);
}

TEST_F(CurlHttpClientTest, ResultsGoToTheRuntimesQueueAndStopWithTheRuntime) {
    Gate gate;
    // The handler blocks until the gate opens, which keeps the transfer in flight for as long as
    // the test needs.
    LoopbackHttpServer held([&](const Request&) {
        gate.Wait();
        return testing_http::Answer(200, "late");
    });
    // Locals are destroyed in reverse order. The gate outlives the server, so its own destructor
    // would open it too late; this guard is declared after the server and runs first.
    struct OpenOnExit {
        Gate& gate;
        ~OpenOnExit() { gate.Open(); }
    } openOnExit{gate};  // before the server joins its threads, whatever fails
    auto rt = std::make_unique<engine::Runtime>();
    // A shared pointer of the test's own keeps the queue alive after the runtime is gone, so it
    // can still be drained and counted below.
    const std::shared_ptr<engine::MainThreadQueue> queue = rt->mainQueue();
    CurlHttpClient client(queue);
    engine::HttpRequest request;
    request.url = server_.Url("/ok");
    std::optional<engine::HttpResponse> first;
    client.Send(request, [&](engine::HttpResponse r) { first = std::move(r); });
    ASSERT_TRUE(testsupport::FramesUntil(
        *rt, [&] { return first.has_value(); }, kPatience));
    EXPECT_EQ(first->body, "hello");

    // Runtime gone while a transfer is in flight: its result finds the queue closed.
    int late = 0;
    request.url = held.Url("/held");
    client.Send(request, [&](engine::HttpResponse) { ++late; });
    // The request has to be at the server before the runtime goes, or the transfer would not be in
    // flight at that moment.
    ASSERT_TRUE(held.WaitForRequests(1));
    rt.reset();
    gate.Open();
    // Also sends once the runtime is already gone, while the client still holds the queue.
    engine::HttpRequest after = request;
    after.url = server_.Url("/ok");
    client.Send(after, [&](engine::HttpResponse) { ++late; });
    queue->Drain();
    EXPECT_EQ(queue->Pending(), 0u);
    EXPECT_EQ(late, 0);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Failures come back as marker texts instead of exceptions, so the caller's comparison fails with
// a readable reason.
std::string Gunzip(const std::string& in) {
    z_stream z{};
    // 15 is zlib's largest window and adding 16 makes it accept the gzip wrapper only, so a bare
    // zlib stream would fail.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return "(not gzip)";
    // inflate is called once with Z_FINISH, so the whole output has to fit here. If it does not,
    // the result is not Z_STREAM_END and the marker for a cut stream is returned.
    std::string out(in.size() * 20 + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    // total_out is the number of bytes written; the rest of the buffer is unused space.
    out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "(cut short)";
}

TEST_F(CurlHttpClientTest, AGzipBodyArrivesWholeUnderItsEncodingAndPlainOnesUntouched) {
    std::string lines;
    // Repetitive lines that compress well. They add up to 46890 bytes: 20 fixed characters a line
    // plus 6890 digits.
    for (int i = 0; i < 2000; ++i)
        lines += R"({"seq":)" + std::to_string(i) +
                 R"(,"name":"e"})"
                 "\n";
    for (bool gzip : {true, false}) {
        SCOPED_TRACE(gzip);
        engine::HttpRequest request;
        request.method = "POST";
        request.url = server_.Url("/raw");
        request.body = lines;
        request.gzip = gzip;
        request.maxBodyBytes = 1 << 20;
        const engine::HttpResponse r = Fetch(request);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.Header("x-encoding"), gzip ? "gzip" : "");
        EXPECT_EQ(r.Header("x-expect"), "");  // no round trip waiting for 100 Continue
        if (gzip) {
            // A quarter of 46890 is 11722, so a body sent uncompressed under a gzip header would
            // fail here.
            EXPECT_LT(r.body.size(), lines.size() / 4);
            EXPECT_EQ(Gunzip(r.body), lines);
        } else {
            EXPECT_EQ(r.body, lines);
        }
    }
}

// Two hops: a 302 from /to-headers, then a 503 from /headers. Status and headers have to come from
// the second.
TEST_F(CurlHttpClientTest, TheFinalResponsesHeadersComeBackInLowerCase) {
    const engine::HttpResponse r = Get(server_.Url("/to-headers"));
    ASSERT_TRUE(r.completed) << r.error;
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.Header("retry-after"), "7");
    EXPECT_EQ(r.Header("etag"), "\"a\"");
    EXPECT_EQ(r.Header("x-first"), "");  // the redirect's own are gone
    EXPECT_EQ(r.Header("location"), "");
}

}  // namespace
}  // namespace platform
