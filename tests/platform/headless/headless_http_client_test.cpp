/*
 * Checks that a headless run gets an HTTP result K frames after the request was sent, however fast
 * the transfer was. Requests go from the runtime through the platform to a loopback server with
 * the test's own handler; a result that is early is held back, and a frame whose result is late
 * waits for it. The tests step the runtime by hand, so the frame count seen by a callback can be
 * compared exactly. The clock tests at the end check the start time and how game time moves it.
 */
#include "platform/headless/headless_http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "../../support/frames.h"
#include "../posix/loopback_http_server.h"
#include "engine/runtime.h"
#include "platform/headless/headless_platform.h"

namespace platform {
namespace {

using testing_http::LoopbackHttpServer;
using testing_http::Reply;
using testing_http::Request;
using testsupport::Frames;

constexpr std::uint64_t K = HeadlessHttpClient::kDelayFrames;

// A headless runtime whose requests go through the backend; records the frame each result
// arrives in.
class HeadlessHttpTest : public testing::Test {
  protected:
    HeadlessHttpTest() : platform_(&rt_, 0) { rt_.SetPlatform(&platform_); }
    // The platform is declared after the runtime and so destroyed before it; taking it out here
    // keeps the runtime from pointing at a platform that is gone.
    ~HeadlessHttpTest() override { rt_.SetPlatform(nullptr); }

    struct Arrival {
        std::uint64_t frame = 0;
        engine::HttpResponse response;
    };
    // The optional stays empty until the callback runs, which is how a test asks whether the
    // result is in. Callback and test share it, so neither depends on the other's lifetime.
    std::shared_ptr<std::optional<Arrival>> Send(const std::string& url, double timeout = 5) {
        auto got = std::make_shared<std::optional<Arrival>>();
        engine::HttpRequest r;
        r.url = url;
        r.timeoutSeconds = timeout;
        rt_.http().Send(r, [this, got](engine::HttpResponse response) {
            *got = Arrival{rt_.frameCount(), std::move(response)};
        });
        return got;
    }

    engine::Runtime rt_;
    HeadlessPlatform platform_;
};

Reply Route(const Request& r) {
    if (r.path == "/silent") {
        Reply reply;
        reply.silent = true;
        return reply;
    }
    return testing_http::Answer(200, "body of " + r.path);
}

TEST_F(HeadlessHttpTest, AResultArrivesAtTheSameFrameHoweverFastTheTransfer) {
    LoopbackHttpServer server(Route);
    const std::string file =
        (std::filesystem::temp_directory_path() / ("headless-http-" + std::to_string(getpid())))
            .string();
    std::ofstream(file) << "{}";
    // Sending in frame 3 shows that the delay counts from the request and not from frame 0: K - 1
    // more frames bring nothing, one more brings both results, at 3 + K.
    Frames(rt_, 3);
    auto fromServer = Send(server.Url("/a"));
    auto fromFile = Send("file://" + file);
    ASSERT_TRUE(server.WaitForRequests(1));
    Frames(rt_, static_cast<int>(K) - 1);
    EXPECT_FALSE(*fromServer);  // done by now, most likely, yet held back
    EXPECT_FALSE(*fromFile);
    Frames(rt_, 1);
    ASSERT_TRUE(*fromServer);
    ASSERT_TRUE(*fromFile);
    EXPECT_EQ((*fromServer)->frame, 3 + K);
    EXPECT_EQ((*fromFile)->frame, 3 + K);
    EXPECT_EQ((*fromServer)->response.body, "body of /a");
    EXPECT_EQ((*fromFile)->response.body, "{}");
    std::filesystem::remove(file);
}

TEST_F(HeadlessHttpTest, TheFrameWaitsForATransferThatIsLate) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LoopbackHttpServer server([&](const Request&) {
        released.wait();
        return testing_http::Answer(200, "late");
    });
    // Lets the server's handler go when an assertion leaves the test early. Declared after the
    // server, it is destroyed before it; the flag keeps it from setting the promise twice, which
    // would throw.
    struct ReleaseOnExit {
        std::promise<void>& p;
        bool done = false;
        ~ReleaseOnExit() {
            if (!done) p.set_value();
        }
    } guard{release};
    auto got = Send(server.Url("/late"));
    ASSERT_TRUE(server.WaitForRequests(1));
    Frames(rt_, static_cast<int>(K) - 1);
    EXPECT_FALSE(*got);
    release.set_value();
    guard.done = true;
    Frames(rt_, 1);  // blocks at its start until the answer is in
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->frame, K);
    EXPECT_EQ((*got)->response.body, "late");
}

TEST_F(HeadlessHttpTest, ASilentServerFailsAtTheSameFrameAfterItsTimeout) {
    LoopbackHttpServer server(Route);
    auto got = Send(server.Url("/silent"), 0.2);
    // The request is due in the last of these frames, which has to wait out whatever is left of
    // the 0.2 s before it can deliver the failure.
    Frames(rt_, static_cast<int>(K));
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->frame, K);
    EXPECT_FALSE((*got)->response.completed);
    EXPECT_NE((*got)->response.error.find("timed out"), std::string::npos);
}

// A run told to stop no longer waits for a transfer: the frame goes on at once, without the
// result, whatever the request's timeout.
TEST_F(HeadlessHttpTest, AStopEndsTheWaitForATransferAndDeliversNothing) {
    LoopbackHttpServer server(Route);
    auto queue = std::make_shared<engine::MainThreadQueue>();
    std::atomic<bool> stop{false};
    // Built directly, to control both inputs: the frame stays 0, so the request is due at K, and
    // the stop flag is atomic because another thread sets it.
    HeadlessHttpClient client(queue, [] { return std::uint64_t{0}; }, [&] { return stop.load(); });
    engine::HttpRequest r;
    r.url = server.Url("/silent");
    r.timeoutSeconds = 600;
    bool called = false;
    client.Send(r, [&](engine::HttpResponse) { called = true; });
    ASSERT_TRUE(server.WaitForRequests(1));
    std::thread signal([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop = true;
    });
    client.BeginFrame(K);  // would wait ten minutes for the silent server
    signal.join();
    queue->Drain();
    EXPECT_FALSE(called);
    EXPECT_EQ(client.InFlight(), 1u);
}

TEST_F(HeadlessHttpTest, ResultsComeInTheOrderSentAndARequestFromACallbackWaitsItsOwnFrames) {
    LoopbackHttpServer server(Route);
    std::vector<std::string> order;
    auto record = [&](const std::string& path) {
        engine::HttpRequest r;
        r.url = server.Url(path);
        // The path is copied because record has returned by the time the callback runs; the server
        // and the list belong to the test and can be captured by reference.
        rt_.http().Send(r, [&, path](engine::HttpResponse) {
            order.push_back(path + "@" + std::to_string(rt_.frameCount()));
            if (path == "/1") {
                engine::HttpRequest next;
                next.url = server.Url("/3");
                rt_.http().Send(next, [&](engine::HttpResponse) {
                    order.push_back("/3@" + std::to_string(rt_.frameCount()));
                });
            }
        });
    };
    record("/1");
    record("/2");
    // The callback of /1 runs in frame K, so its own request is due at K + K. /2 follows /1 within
    // frame K, whichever transfer ends first.
    Frames(rt_, static_cast<int>(2 * K) + 1);
    EXPECT_EQ(order, (std::vector<std::string>{"/1@" + std::to_string(K), "/2@" + std::to_string(K),
                                               "/3@" + std::to_string(2 * K)}));
}

TEST_F(HeadlessHttpTest, NoCallbackRunsAfterThePlatformOrTheRuntimeEnds) {
    LoopbackHttpServer server(Route);
    int calls = 0;
    {
        engine::Runtime rt;
        HeadlessPlatform platform(&rt, 0);
        rt.SetPlatform(&platform);
        engine::HttpRequest r;
        r.url = server.Url("/silent");
        r.timeoutSeconds = 600;
        rt.http().Send(r, [&](engine::HttpResponse) { ++calls; });
        r.url = server.Url("/fast");
        rt.http().Send(r, [&](engine::HttpResponse) { ++calls; });
        ASSERT_TRUE(server.WaitForRequests(2));
        rt.SetPlatform(nullptr);
    }  // the platform goes first, the silent transfer still in flight
    EXPECT_EQ(calls, 0);

    {
        // Now the runtime goes first, and the platform is still given the frame in which the
        // result would be due. The count has to stay at 0.
        auto rt = std::make_unique<engine::Runtime>();
        HeadlessPlatform platform(rt.get(), 0);
        rt->SetPlatform(&platform);
        engine::HttpRequest r;
        r.url = server.Url("/fast");
        rt->http().Send(r, [&](engine::HttpResponse) { ++calls; });
        rt.reset();
        platform.BeginFrame(K);  // as the next frame would have
    }
    EXPECT_EQ(calls, 0);
}

TEST(HeadlessClock, GameTimeMovesTheCalendar) {
    engine::Runtime rt;
    HeadlessPlatform platform(&rt, 1'700'000'000'000);
    rt.SetPlatform(&platform);
    EXPECT_EQ(rt.clock().UtcMillis(), 1'700'000'000'000);
    Frames(rt, 90);
    // 90 frames at 60 a second are 1.5 s, so the calendar is 1500 ms further on, whatever real
    // time they took.
    EXPECT_EQ(rt.clock().UtcMillis(), 1'700'000'001'500);
    rt.SetPlatform(nullptr);
}

TEST(HeadlessClock, TheStartComesFromTheEnvironment) {
    struct Case {
        const char* value;
        std::optional<std::int64_t> millis;
    };
    // The variable holds whole seconds, the result milliseconds. 253402300799 is accepted and one
    // more is refused, as are a minus sign, an exponent, a trailing space, a date and a number too
    // large for 64 bits. An error text has to come with a refusal and stay empty otherwise.
    for (const Case& c : {Case{"0", 0}, Case{"1700000000", 1'700'000'000'000},
                          Case{"253402300799", 253'402'300'799'000}, Case{"253402300800", {}},
                          Case{"-5", {}}, Case{"1e9", {}}, Case{"12 ", {}}, Case{"2024-01-01", {}},
                          Case{"99999999999999999999", {}}}) {
        ::setenv("PLENOR_CLOCK_START", c.value, 1);
        std::string error;
        EXPECT_EQ(HeadlessClock::StartFromEnvironment(error), c.millis) << c.value;
        EXPECT_EQ(error.empty(), c.millis.has_value()) << c.value;
    }
    ::unsetenv("PLENOR_CLOCK_START");
    std::string error;
    const auto now = HeadlessClock::StartFromEnvironment(error);
    ASSERT_TRUE(now);
    EXPECT_GT(*now, 1'700'000'000'000);  // the real time, not an epoch
}

}  // namespace
}  // namespace platform
